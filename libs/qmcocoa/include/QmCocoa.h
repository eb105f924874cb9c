// The environment library "QmCocoa.dylib": the language of the process
// locale, the processor and the system version, for the application's choice
// of message table and its start-up log.
#ifndef QMCOCOA_H
#define QMCOCOA_H

#if defined(QMCOCOA_BUILD)
#define QMCOCOA_API __attribute__((visibility("default")))
#else
#define QMCOCOA_API
#endif

// Language numbers: the order of the application's message tables.
enum QmLanguage {
  QM_LANGUAGE_ENGLISH = 0,  // also every language without a table of its own
  QM_LANGUAGE_SIMPLIFIED_CHINESE = 1,
  QM_LANGUAGE_TRADITIONAL_CHINESE = 2,
  QM_LANGUAGE_CZECH = 3,
  QM_LANGUAGE_FRENCH = 4,
  QM_LANGUAGE_GERMAN = 5,
  QM_LANGUAGE_ITALIAN = 6,
  QM_LANGUAGE_JAPANESE = 7,
  QM_LANGUAGE_KOREAN = 8,
  QM_LANGUAGE_BRAZILIAN_PORTUGUESE = 9,
  QM_LANGUAGE_PORTUGUESE = 10,
  QM_LANGUAGE_RUSSIAN = 11,
  QM_LANGUAGE_SPANISH = 12
};

enum QmProcessor {
  QM_PROCESSOR_UNKNOWN = 0,
  QM_PROCESSOR_X86 = 1,
  QM_PROCESSOR_X86_64 = 2,
  QM_PROCESSOR_ARM = 3,
  QM_PROCESSOR_ARM64 = 4,
  QM_PROCESSOR_POWERPC = 5,
  QM_PROCESSOR_POWERPC64 = 6,
  QM_PROCESSOR_RISCV64 = 7
};

extern "C" {
// language: a QmLanguage from the process locale (LC_MESSAGES; the
// environment's LANGUAGE, LC_ALL, LC_MESSAGES, LANG while the process runs
// in the "C" locale). processor: a QmProcessor from uname. version: the
// system version from uname as (major << 16) | (minor << 8) | patch, patch
// at most 255 ("6.1.0-18-amd64" gives 0x60100). Null addresses are skipped.
QMCOCOA_API void getMacEnvironment(int* language, int* processor, int* version);
}

using GetMacEnvironmentFunc = void (*)(int*, int*, int*);

#endif  // QMCOCOA_H
