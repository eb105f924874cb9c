// A stand-in for the environment library "QmCocoa.dylib": it answers the
// three numbers given in QM_FAKE_ENVIRONMENT ("language,processor,version").
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void getMacEnvironment(int* language,
                                                                        int* processor,
                                                                        int* version)
{
    int values[3] = {0, 0, 0};
    if (const char* text = std::getenv("QM_FAKE_ENVIRONMENT"))
        std::sscanf(text, "%d,%d,%d", &values[0], &values[1], &values[2]);
    *language = values[0];
    *processor = values[1];
    *version = values[2];
}
