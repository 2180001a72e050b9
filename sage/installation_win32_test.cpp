// Sage windows are counted on the real desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include "sage/installation.h"

namespace kitspan {
namespace {

constexpr wchar_t kClassName[] = L"KitspanSageWindowTest";

// A top-level window of our own, destroyed with the object.
class TestWindow {
 public:
  TestWindow(const wchar_t* title, DWORD style, DWORD extendedStyle = 0) {
    // The class is registered by the first object alone and shared by later ones, because
    // registering the same name again in this process would fail and return 0.
    static const ATOM registered = [] {
      WNDCLASSW windowClass = {};
      windowClass.lpfnWndProc = DefWindowProcW;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = kClassName;
      return RegisterClassW(&windowClass);
    }();
    EXPECT_NE(registered, 0);
    window_ = CreateWindowExW(extendedStyle, kClassName, title, style, 0, 0, 200, 100, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window_, nullptr);
  }
  ~TestWindow() {
    if (window_) DestroyWindow(window_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

 private:
  HWND window_ = nullptr;
};

// The desktop may already show real Sage windows, so the test compares with a count taken
// beforehand and not with a fixed number.
TEST(CountOpenSageWindowsTest, CountsVisibleSageWindowsOnly) {
  const int before = CountOpenSageWindows();
  {
    const DWORD shown = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    TestWindow sage50(L"Sage 50 Accounts Professional - Stand-in Ltd", shown);
    TestWindow instant(L"Sage Instant Accounts", shown);
    TestWindow hidden(L"Sage 50 Accounts", WS_OVERLAPPEDWINDOW);
    TestWindow tool(L"Sage 50 Toolbox", shown, WS_EX_TOOLWINDOW);
    TestWindow other(L"Kitspan v1.0.0 - Sage 50 company", shown);
    TestWindow lowerCase(L"sage 50 accounts", shown);
    // Two of the six count. The others drop out by missing WS_VISIBLE, by the tool window style,
    // by having "Sage 50" later than the start of the title, and by a small "s", as the prefix
    // match is case-sensitive.
    EXPECT_EQ(CountOpenSageWindows(), before + 2);
  }
  // The block has ended, so the six windows are destroyed and the count must fall back.
  EXPECT_EQ(CountOpenSageWindows(), before);
}

TEST(SageIniTextTest, AnsiBytesBecomeUtf8) {
  // "Société" in the ANSI code page of Western Europe and the United States.
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP();
  EXPECT_EQ(SageIniTextToUtf8("Soci\xE9t\xE9"), "Soci\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace kitspan
