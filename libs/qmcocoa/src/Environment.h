// The pieces of getMacEnvironment, as functions of plain text.
#ifndef QMCOCOA_ENVIRONMENT_H
#define QMCOCOA_ENVIRONMENT_H

#include <string>

namespace qmcocoa {

// A locale name such as "zh_TW.UTF-8", "pt_BR", "de_DE@euro" or "zh-Hant".
int languageFromLocaleName(const std::string& name);
// The locale name that decides the language: the process's LC_MESSAGES
// locale, or the environment's while the process runs in "C".
std::string messagesLocaleName();
int processorFromMachine(const std::string& machine);  // uname's machine
int versionFromRelease(const std::string& release);    // uname's release

}  // namespace qmcocoa

#endif  // QMCOCOA_ENVIRONMENT_H
