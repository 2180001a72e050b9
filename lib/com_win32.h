// Owners for COM (windows build only): the apartment of a thread, interface
// pointers and BSTRs, each freed exactly once.
#pragma once

#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <string>
#include <utility>

#include "lib/utf16.h"

namespace kitspan {

// COM on the calling thread for as long as the object lives; harmless when
// the thread has it already.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

// An interface pointer, released when the owner goes.
template <typename T>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_) pointer_->Release();
  }
  ComPointer(ComPointer&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) {
      if (pointer_) pointer_->Release();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For a call that hands out a pointer. REQUIRES: empty.
  T** Out() { return &pointer_; }
  void** OutVoid() { return reinterpret_cast<void**>(&pointer_); }

 private:
  T* pointer_ = nullptr;
};

// A BSTR, freed when the owner goes.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text)
      : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return text_; }
  // For a call that hands out a BSTR. REQUIRES: empty.
  BSTR* Out() { return &text_; }
  std::string Utf8() const {
    return text_ ? Utf8FromWide(std::wstring(text_, SysStringLen(text_))) : std::string();
  }

 private:
  BSTR text_ = nullptr;
};

}  // namespace kitspan
