// The engine library loaded from the bundle with dlopen, as the application
// loads it, and small helpers around its objects.
#ifndef FRENGINE_TEST_ENGINELIBRARY_H
#define FRENGINE_TEST_ENGINELIBRARY_H

#include <string>
#include <utility>

#include "FREngine.h"
#include "WideString.h"

namespace fretest {

struct EngineLibrary {
  SetEngineFolderFunc setEngineFolder = nullptr;
  GetEngineObjectFunc getEngineObject = nullptr;
  DeinitializeEngineFunc deinitializeEngine = nullptr;
  GetErrorInfoFunc getErrorInfo = nullptr;
  SysAllocStringFunc sysAllocString = nullptr;
  SysFreeStringFunc sysFreeString = nullptr;
  std::string loadError;  // empty when every entry point was found

  // Loaded once per process and kept (the application never unloads it).
  static EngineLibrary& instance();

  // The description of the last failure, "" when there is none.
  std::string lastError() const;
  // Copies an engine string to UTF-8 and frees it.
  std::string take(BSTR text) const;
};

// A path or text for the engine, converted as the engine converts it back.
inline std::wstring wide(const std::string& utf8) { return fre::toWide(utf8); }

// Holds one reference of an engine object.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~Ref() { reset(); }
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  T** out() {
    reset();
    return &object_;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace fretest

#endif  // FRENGINE_TEST_ENGINELIBRARY_H
