// The library's entry points.
#include "Engine.h"
#include "ErrorInfo.h"
#include "WideString.h"

extern "C" {

// These calls only forward to namespace fre, where failures are recorded for GetErrorInfo.
FRENGINE_API HRESULT SetEngineFolder(const wchar_t* folder) { return fre::setEngineFolder(folder); }

FRENGINE_API HRESULT GetEngineObject(IEngine** engine) { return fre::getEngineObject(engine); }

FRENGINE_API HRESULT DeinitializeEngine() { return fre::deinitializeEngine(); }

FRENGINE_API HRESULT GetErrorInfo(uint32_t reserved, IErrorInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  // Returned without fail or takeLastError, so the recorded failure stays for the next call.
  if (reserved != 0) return E_INVALIDARG;
  return fre::takeLastError(info);
}

// Null gives null; other text is taken up to its terminating zero.
FRENGINE_API BSTR SysAllocString(const wchar_t* text) {
  return text != nullptr ? fre::allocString(std::wstring(text)) : nullptr;
}

FRENGINE_API void SysFreeString(BSTR text) { fre::freeString(text); }

}  // extern "C"
