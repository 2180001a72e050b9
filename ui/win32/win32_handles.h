// Owners of Win32 window-system handles (windows build only): windows,
// fonts, menus, icons and other GDI objects. Each is move-only and frees its
// handle exactly once. COM pointers, BSTR and VARIANT have owners of their
// own beside the COM adapter.
#pragma once

#include <windows.h>

#include <utility>

namespace kitspan {

template <typename Handle, typename Free>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  Handle Release() { return std::exchange(handle_, nullptr); }
  void Reset(Handle handle = nullptr) {
    if (handle_) Free()(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

struct DestroyWindowFree {
  void operator()(HWND window) const { DestroyWindow(window); }
};
struct DeleteObjectFree {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct DestroyMenuFree {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct DestroyIconFree {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct ReleaseScreenDcFree {
  void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};

using UniqueWindow = UniqueHandle<HWND, DestroyWindowFree>;
using UniqueFont = UniqueHandle<HFONT, DeleteObjectFree>;
using UniqueBitmap = UniqueHandle<HBITMAP, DeleteObjectFree>;
using UniqueBrush = UniqueHandle<HBRUSH, DeleteObjectFree>;
using UniqueMenu = UniqueHandle<HMENU, DestroyMenuFree>;
using UniqueIcon = UniqueHandle<HICON, DestroyIconFree>;
// A device context of the whole screen, from GetDC(nullptr).
using UniqueScreenDc = UniqueHandle<HDC, ReleaseScreenDcFree>;

}  // namespace kitspan
