#include <cstdio>

#include "lib/utf16.h"
#include "lib/win32_handles.h"

namespace kitspan {

namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Most texts that cross to and from the library are ASCII (codes, numbers,
// names), and a run passes millions of them: those are widened and narrowed
// in place rather than through the code page functions.
UniqueBstr UniqueBstr::FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) {
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(utf8.size()));
    if (text == nullptr) return UniqueBstr();
    for (size_t i = 0; i < utf8.size(); ++i) text[i] = static_cast<wchar_t>(utf8[i]);
    return UniqueBstr(text);
  }
  const std::wstring wide = WideFromUtf8(utf8);
  return UniqueBstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

std::string UniqueBstr::ToUtf8() const { return Utf8FromBstr(text_); }

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return std::string();
  const std::wstring_view wide(text, SysStringLen(text));
  std::string narrow(wide.size(), '\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] >= 0x80) return Utf8FromWide(wide);
    narrow[i] = static_cast<char>(wide[i]);
  }
  return narrow;
}

ComApartment::ComApartment() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE: already initialised on this thread, which still wants the
  // matching CoUninitialize; RPC_E_CHANGED_MODE: another model is in place,
  // which serves as well.
  if (SUCCEEDED(result)) {
    initialised_ = true;
  } else if (result != RPC_E_CHANGED_MODE) {
    status_ = WindowsError("COM could not be started", result);
  }
}

ComApartment::~ComApartment() {
  if (initialised_) CoUninitialize();
}

std::string HresultHex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring system(buffer ? std::wstring_view(buffer, length) : std::wstring_view());
  if (buffer) LocalFree(buffer);
  while (!system.empty() &&
         (system.back() == L'\n' || system.back() == L'\r' || system.back() == L' ')) {
    system.pop_back();
  }
  return Utf8FromWide(system);
}

Status WindowsError(std::string_view what, HRESULT result) {
  std::string system = SystemErrorText(static_cast<DWORD>(result));
  // The text ends where the message goes on with the code.
  while (!system.empty() && (system.back() == '.' || system.back() == ' ' ||
                             system.back() == '\n' || system.back() == '\r')) {
    system.pop_back();
  }
  std::string message(what);
  if (!system.empty()) message += ": " + system;
  message += " (" + HresultHex(result) + ")";
  return Status::Error(std::move(message));
}

Status WindowsError(std::string_view what) {
  return WindowsError(what, HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace kitspan
