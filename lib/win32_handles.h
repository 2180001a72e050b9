// Owners of Win32 and COM handles, and the one place where a Windows error
// code becomes a Status (windows build only). The whole program's owners
// are here, so that each kind of handle has one.
//
// Every owner releases what it holds when it goes, exactly once, and all
// but ComPtr are move-only: window, font, brush, icon, menu, screen device
// context, module, registry key, kernel, file and other handles, COM
// interface pointers, BSTRs and VARIANTs. COM is initialised per thread by
// ComApartment.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>

#include "lib/status.h"

namespace kitspan {

// A handle of type T released by Release(T); `Null` is the value that holds
// nothing.
template <typename T, auto Release, T Null = T()>
class UniqueWin32 {
 public:
  UniqueWin32() = default;
  explicit UniqueWin32(T handle) : handle_(handle) {}
  UniqueWin32(UniqueWin32&& other) noexcept : handle_(other.release()) {}
  UniqueWin32& operator=(UniqueWin32&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueWin32(const UniqueWin32&) = delete;
  UniqueWin32& operator=(const UniqueWin32&) = delete;
  ~UniqueWin32() { reset(); }

  T get() const { return handle_; }
  explicit operator bool() const { return handle_ != Null; }
  // For functions that hand out a new handle; what was held is released.
  T* receive() {
    reset();
    return &handle_;
  }
  T release() { return std::exchange(handle_, Null); }
  void reset(T handle = Null) {
    if (handle_ != Null) Release(handle_);
    handle_ = handle;
  }

 private:
  T handle_ = Null;
};

namespace win32_detail {
inline void ReleaseKey(HKEY key) { RegCloseKey(key); }
inline void ReleaseKernelHandle(HANDLE handle) { CloseHandle(handle); }
inline void ReleaseModule(HMODULE module) { FreeLibrary(module); }
inline void ReleaseWindow(HWND window) { DestroyWindow(window); }
inline void ReleaseMenu(HMENU menu) { DestroyMenu(menu); }
inline void ReleaseFont(HFONT font) { DeleteObject(font); }
inline void ReleaseGdiObject(HGDIOBJ object) { DeleteObject(object); }
inline void ReleaseBrush(HBRUSH brush) { DeleteObject(brush); }
inline void ReleaseIcon(HICON icon) { DestroyIcon(icon); }
inline void ReleaseScreenDc(HDC dc) { ReleaseDC(nullptr, dc); }
}  // namespace win32_detail

using UniqueHkey = UniqueWin32<HKEY, win32_detail::ReleaseKey>;
// Kernel handles whose "none" is null (threads, events, mutexes, mappings).
using UniqueKernelHandle = UniqueWin32<HANDLE, win32_detail::ReleaseKernelHandle>;
using UniqueModule = UniqueWin32<HMODULE, win32_detail::ReleaseModule>;
using UniqueHwnd = UniqueWin32<HWND, win32_detail::ReleaseWindow>;
using UniqueHmenu = UniqueWin32<HMENU, win32_detail::ReleaseMenu>;
using UniqueHfont = UniqueWin32<HFONT, win32_detail::ReleaseFont>;
using UniqueGdiObject = UniqueWin32<HGDIOBJ, win32_detail::ReleaseGdiObject>;
using UniqueHbrush = UniqueWin32<HBRUSH, win32_detail::ReleaseBrush>;
using UniqueHicon = UniqueWin32<HICON, win32_detail::ReleaseIcon>;
// A device context of the whole screen, from GetDC(nullptr).
using UniqueScreenDc = UniqueWin32<HDC, win32_detail::ReleaseScreenDc>;

// A file handle from CreateFileW, whose "none" is INVALID_HANDLE_VALUE.
class UniqueFile {
 public:
  UniqueFile() = default;
  explicit UniqueFile(HANDLE file) : file_(file) {}
  UniqueFile(UniqueFile&& other) noexcept
      : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)) {}
  UniqueFile& operator=(UniqueFile&& other) noexcept {
    if (this != &other) {
      reset();
      file_ = std::exchange(other.file_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueFile(const UniqueFile&) = delete;
  UniqueFile& operator=(const UniqueFile&) = delete;
  ~UniqueFile() { reset(); }

  HANDLE get() const { return file_; }
  explicit operator bool() const { return file_ != INVALID_HANDLE_VALUE; }
  // For a caller that closes the handle itself, to learn whether that worked.
  HANDLE release() { return std::exchange(file_, INVALID_HANDLE_VALUE); }
  void reset() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// A counted COM interface pointer: one reference, released when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds.
  static ComPtr Adopt(T* pointer) {
    ComPtr owner;
    owner.pointer_ = pointer;
    return owner;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* pointer) {
    if (pointer) pointer->AddRef();
    return Adopt(pointer);
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) *this = Share(other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For functions that hand out a new reference; what was held is released.
  T** receive() {
    reset();
    return &pointer_;
  }
  void** receiveVoid() { return reinterpret_cast<void**>(receive()); }
  void reset() {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  T* pointer_ = nullptr;
};

// A BSTR, freed when it goes.
class UniqueBstr {
 public:
  UniqueBstr() = default;
  explicit UniqueBstr(BSTR text) : text_(text) {}
  // A new BSTR holding the UTF-8 text.
  static UniqueBstr FromUtf8(std::string_view utf8);
  // A new BSTR holding the UTF-16 text.
  static UniqueBstr FromWide(std::wstring_view text) {
    return UniqueBstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  }
  UniqueBstr(UniqueBstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  UniqueBstr& operator=(UniqueBstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(text_);
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }
  UniqueBstr(const UniqueBstr&) = delete;
  UniqueBstr& operator=(const UniqueBstr&) = delete;
  ~UniqueBstr() { SysFreeString(text_); }

  BSTR get() const { return text_; }
  BSTR* receive() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
  }
  BSTR release() { return std::exchange(text_, nullptr); }
  std::string ToUtf8() const;

 private:
  BSTR text_ = nullptr;
};

// The text of a BSTR as UTF-8 (a null BSTR is the empty text).
std::string Utf8FromBstr(BSTR text);

// A VARIANT, cleared when it goes.
class UniqueVariant {
 public:
  UniqueVariant() { VariantInit(&value_); }
  UniqueVariant(UniqueVariant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
  }
  UniqueVariant& operator=(UniqueVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&value_);
      value_ = other.value_;
      VariantInit(&other.value_);
    }
    return *this;
  }
  UniqueVariant(const UniqueVariant&) = delete;
  UniqueVariant& operator=(const UniqueVariant&) = delete;
  ~UniqueVariant() { VariantClear(&value_); }

  VARIANT& get() { return value_; }
  const VARIANT& get() const { return value_; }
  // Cleared first, for functions that fill a VARIANT.
  VARIANT* receive() {
    VariantClear(&value_);
    return &value_;
  }

 private:
  VARIANT value_;
};

// COM for the calling thread, apartment-threaded, for as long as the object
// lives. A thread that had COM already (in any model) keeps it.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // The failure, when COM could not be initialised.
  const Status& status() const { return status_; }

 private:
  bool initialised_ = false;
  Status status_;
};

// An HRESULT as the library shows it: "0x80020009".
std::string HresultHex(HRESULT result);

// The system's text for an error code (GetLastError's or an HRESULT),
// without its line end; empty when the system has none.
std::string SystemErrorText(DWORD code);

// What went wrong, for the user: `what` + ": " + the system's text of the
// code + " (0x........)". The one-argument form reports GetLastError().
Status WindowsError(std::string_view what, HRESULT result);
Status WindowsError(std::string_view what);

}  // namespace kitspan
