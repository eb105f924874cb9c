/*
 * Plays an image library whose answers a test chooses beforehand. The exported image functions are
 * stamped out by one macro and lead into record(), which logs the call, looks up the scripted
 * answer by function name, and then acts out that answer. The log, the script and the
 * initialisation result are shared by the whole process, so they carry over from test to test
 * until FakeImgRefine_Reset clears them.
 */
#include "FakeImgRefine.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<FakeImgRefineCall>& calls()
{
    static std::vector<FakeImgRefineCall> list;
    return list;
}

std::map<std::string, FakeImgRefineAnswer>& answers()
{
    static std::map<std::string, FakeImgRefineAnswer> map;
    return map;
}

int initResult = 0;

// Goes through memcpy because block offsets such as 157 are not aligned for a 32-bit load.
uint32_t field32(const unsigned char* block, int offset)
{
    uint32_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

void put32(unsigned char* block, int offset, uint32_t value)
{
    std::memcpy(block + offset, &value, sizeof value);
}

// An entry point without a script answers zeros, which record() takes as success with the input's
// own dimensions.
FakeImgRefineAnswer answerFor(const char* function)
{
    const auto found = answers().find(function);
    return found != answers().end() ? found->second : FakeImgRefineAnswer{0, 0, 0, 0, 0};
}

int record(const char* function, unsigned char* image, unsigned char** result, unsigned char* params,
           int* status)
{
    FakeImgRefineCall call = {};
    // Copies at most 31 characters, so the zeroed last byte still ends the name.
    std::strncpy(call.function, function, sizeof call.function - 1);
    // The copy is taken before put32 writes result sizes into the same block, so the log keeps
    // what the caller sent.
    std::memcpy(call.block, params, sizeof call.block);
    calls().push_back(call);
    const FakeImgRefineAnswer answer = answerFor(function);
    *status = answer.status;
    // A scripted failure leaves the result pointer and the block untouched; the log entry and the
    // status are already written.
    if (answer.result != 0)
        return answer.result;
    const uint32_t width = field32(params, 36);
    const uint32_t lines = field32(params, 40);
    const uint32_t bits = params[30];
    if (std::strcmp(function, "DeskewCrop") == 0) {
        const uint32_t w = answer.width != 0 ? answer.width : width;
        const uint32_t h = answer.lines != 0 ? answer.lines : lines;
        const size_t size = size_t{w} * (bits / 8) * h;
        *result = new unsigned char[size];
        std::memset(*result, answer.fill, size);
        put32(params, 157, w);
        put32(params, 161, h);
    } else if (std::strcmp(function, "lThreshold") == 0) {
        // An unscripted width of 1003 becomes 1003 / 8 * 8 = 1000.
        put32(params, 157, answer.width != 0 ? answer.width : (width & 0xFFFF) / 8 * 8);
        (void)image;
    } else if (result != nullptr) {
        *result = image;
    }
    return 0;
}

} // namespace

FAKE_EXPORT int InitializeLib(const char*)
{
    return initResult;
}

FAKE_EXPORT int TerminateLib()
{
    // There are no parameters here, so the logged block stays all zeros.
    FakeImgRefineCall call = {};
    std::strncpy(call.function, "TerminateLib", sizeof call.function - 1);
    calls().push_back(call);
    return 0;
}

#define FAKE_IMAGE_FUNCTION(name)                                                              \
    FAKE_EXPORT int name(unsigned char* image, unsigned char** result, unsigned char* params, \
                         int, int* status)                                                     \
    {                                                                                          \
        return record(#name, image, result, params, status);                                   \
    }

FAKE_IMAGE_FUNCTION(lThreshold)
FAKE_IMAGE_FUNCTION(DoDespeckle)
FAKE_IMAGE_FUNCTION(AdvColorDrop)
FAKE_IMAGE_FUNCTION(GrayQuality)
FAKE_IMAGE_FUNCTION(EdgeCleanup)
FAKE_IMAGE_FUNCTION(BlankPageDetection)
FAKE_IMAGE_FUNCTION(DeskewCrop)

FAKE_EXPORT int FakeImgRefine_Calls(const FakeImgRefineCall** list)
{
    *list = calls().data();
    // The list points into the vector's own storage: a further logged call or a reset can
    // invalidate it.
    return static_cast<int>(calls().size());
}

FAKE_EXPORT void FakeImgRefine_Script(const char* function, FakeImgRefineAnswer answer)
{
    answers()[function] = answer;
}

FAKE_EXPORT void FakeImgRefine_Reset()
{
    calls().clear();
    answers().clear();
    initResult = 0;
}

FAKE_EXPORT void FakeImgRefine_SetInitResult(int result)
{
    initResult = result;
}
