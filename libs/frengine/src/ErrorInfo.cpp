/*
 * Remembers the latest failure of each thread and turns it into an error object on request.
 * Failing code returns through fail or failf, which store code and text and pass the code back;
 * takeLastError then moves them into an ErrorInfo.
 */
#include "ErrorInfo.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <optional>

#include "ComObject.h"
#include "WideString.h"

namespace fre {
namespace {

struct Failure {
  HRESULT code;
  std::string description;
};

// One per thread, so the error must be fetched on the thread where the call failed; a later
// failure there replaces it.
thread_local std::optional<Failure> lastFailure;

class ErrorInfo final : public ComObject<IErrorInfo> {
 public:
  explicit ErrorInfo(Failure failure) : failure_(std::move(failure)) {}

  HRESULT GetDescription(BSTR* description) override {
    if (!checkOut(description, "IErrorInfo::GetDescription")) return E_POINTER;
    return handOutString(failure_.description, description);
  }
  HRESULT GetResultCode(HRESULT* code) override {
    return putNumber(failure_.code, code, "IErrorInfo::GetResultCode");
  }

 private:
  Failure failure_;
};

}  // namespace

HRESULT fail(HRESULT code, const std::string& description) {
  lastFailure = Failure{code, description};
  return code;
}

HRESULT failf(HRESULT code, const char* format, ...) {
  // Longer messages are cut to 1023 bytes and the closing zero.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return fail(code, text);
}

HRESULT putNumber(int32_t value, int32_t* out, const char* operation) {
  if (out == nullptr) return failf(E_POINTER, "%s: the result address is null", operation);
  *out = value;
  return S_OK;
}

HRESULT takeLastError(IErrorInfo** info) {
  if (!lastFailure) return S_FALSE;
  auto* object = new (std::nothrow) ErrorInfo(std::move(*lastFailure));
  // Moving from the optional leaves it engaged, so it is emptied explicitly; a second call then
  // gives S_FALSE.
  lastFailure.reset();
  if (object == nullptr) return E_OUTOFMEMORY;
  *info = object;
  return S_OK;
}

}  // namespace fre
