/*
 * Loads the engine bundle once, looks up its entry points by name and turns its strings and error
 * reports into UTF-8. A failed load leaves the reason in loadError and may leave function pointers
 * null, so callers check loadError before calling through them.
 */
#include "EngineLibrary.h"

#include <dlfcn.h>

namespace fretest {
namespace {

template <class F>
void resolve(void* handle, const char* name, F* function, std::string* error) {
  *function = reinterpret_cast<F>(::dlsym(handle, name));
  // Only the first missing name is kept; later lookups still run but do not overwrite it.
  if (*function == nullptr && error->empty()) *error = std::string("missing entry point ") + name;
}

}  // namespace

EngineLibrary& EngineLibrary::instance() {
  // The static is initialised on first use, once even with several threads, so a failed load is
  // not tried again.
  static EngineLibrary library = [] {
    EngineLibrary l;
    void* handle = ::dlopen(FRENGINE_BUNDLE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = ::dlerror();
      l.loadError = error != nullptr ? error : "dlopen failed";
      return l;
    }
    resolve(handle, "SetEngineFolder", &l.setEngineFolder, &l.loadError);
    resolve(handle, "GetEngineObject", &l.getEngineObject, &l.loadError);
    resolve(handle, "DeinitializeEngine", &l.deinitializeEngine, &l.loadError);
    resolve(handle, "GetErrorInfo", &l.getErrorInfo, &l.loadError);
    resolve(handle, "SysAllocString", &l.sysAllocString, &l.loadError);
    resolve(handle, "SysFreeString", &l.sysFreeString, &l.loadError);
    return l;
  }();
  return library;
}

std::string EngineLibrary::take(BSTR text) const {
  std::string out = fre::toUtf8(text);
  if (text != nullptr) sysFreeString(text);
  return out;
}

std::string EngineLibrary::lastError() const {
  Ref<IErrorInfo> info;
  if (getErrorInfo(0, info.out()) != S_OK || !info) return "";
  BSTR description = nullptr;
  if (FAILED(info->GetDescription(&description))) return "";
  return take(description);
}

}  // namespace fretest
