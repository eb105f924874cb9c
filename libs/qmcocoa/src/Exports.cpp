// The library's entry point.
#include <sys/utsname.h>

#include "Environment.h"
#include "QmCocoa.h"

extern "C" QMCOCOA_API void getMacEnvironment(int* language, int* processor, int* version) {
  if (language != nullptr) *language = qmcocoa::languageFromLocaleName(qmcocoa::messagesLocaleName());
  struct utsname system {};
  // When uname fails, both outputs are still written, as an unknown processor and version 0. The
  // language does not depend on this call and is already stored.
  const bool known = ::uname(&system) == 0;
  if (processor != nullptr) *processor = known ? qmcocoa::processorFromMachine(system.machine) : QM_PROCESSOR_UNKNOWN;
  if (version != nullptr) *version = known ? qmcocoa::versionFromRelease(system.release) : 0;
}
