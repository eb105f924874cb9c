#include "EngineLibrary.h"

#include <dlfcn.h>

namespace fretest {
namespace {

template <class F>
void resolve(void* handle, const char* name, F* function, std::string* error) {
  *function = reinterpret_cast<F>(::dlsym(handle, name));
  if (*function == nullptr && error->empty()) *error = std::string("missing entry point ") + name;
}

}  // namespace

EngineLibrary& EngineLibrary::instance() {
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
  std::string out;
  if (text == nullptr) return out;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    const auto c = static_cast<uint32_t>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  sysFreeString(text);
  return out;
}

std::string EngineLibrary::lastError() const {
  Ref<IErrorInfo> info;
  if (getErrorInfo(0, info.out()) != S_OK || !info) return "";
  BSTR description = nullptr;
  if (FAILED(info->GetDescription(&description))) return "";
  return take(description);
}

std::wstring wide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace fretest
