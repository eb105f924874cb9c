// The calling thread's last failure, handed out by GetErrorInfo.
#ifndef FRENGINE_ERRORINFO_H
#define FRENGINE_ERRORINFO_H

#include <string>

#include "FREngine.h"

namespace fre {

// Records the failure for GetErrorInfo and returns code.
HRESULT fail(HRESULT code, const std::string& description);
HRESULT failf(HRESULT code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Checks an out parameter; a null one is recorded as E_POINTER. Sets a
// non-null one to null so that no caller reads an old value after a failure.
template <class T>
bool checkOut(T** out, const char* operation) {
  if (out == nullptr) {
    failf(E_POINTER, "%s: the result address is null", operation);
    return false;
  }
  *out = nullptr;
  return true;
}

// Gives a number to an out parameter; a null one is recorded as E_POINTER.
HRESULT putNumber(int32_t value, int32_t* out, const char* operation);

// Hands the last failure to GetErrorInfo and clears it.
HRESULT takeLastError(IErrorInfo** info);

}  // namespace fre

#endif  // FRENGINE_ERRORINFO_H
