/*
 * Checks the message box path twice: first the pure mapping of styles and results, then a real box
 * on the desktop. The second test needs a helper thread, because ShowMessage blocks until a button
 * is pressed.
 */
#include "ui/win32/win32_ui_services.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace kitspan {
namespace {

TEST(Win32UiServices, BuildsTheMessageBoxStyle) {
  const Message question{"Sure?", "Explode Multiple Documents", MessageIcon::kExclamation,
                         MessageButtons::kYesNo, 2};
  const unsigned style = MessageBoxStyleOf(question);
  EXPECT_EQ(style & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO));
  EXPECT_EQ(style & MB_ICONMASK, static_cast<unsigned>(MB_ICONEXCLAMATION));
  EXPECT_EQ(style & MB_DEFMASK, static_cast<unsigned>(MB_DEFBUTTON2));
  EXPECT_EQ(AnswerOfMessageBoxResult(IDNO), MessageAnswer::kNo);
  EXPECT_EQ(AnswerOfMessageBoxResult(IDYES), MessageAnswer::kYes);
}

TEST(Win32UiServices, ShowsARealBoxAndReturnsTheButtonPressed) {
  // Must equal the title given to ShowMessage below, as the helper finds the box by it.
  const wchar_t* title = L"Kitspan message box test";
  // Another thread presses "No" once the box is up, as a user would.
  std::thread user([title] {
    // Polls for up to 400 * 25 ms, or ten seconds, since the box appears only after this thread
    // has started.
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (HWND box = FindWindowW(L"#32770", title)) {
        PostMessageW(box, WM_COMMAND, IDNO, 0);
        return;
      }
      Sleep(25);
    }
  });
  Win32UiServices ui;
  const MessageAnswer answer =
      ui.ShowMessage(Message{"Explode now?", "Kitspan message box test", MessageIcon::kQuestion,
                             MessageButtons::kYesNo, 1});
  user.join();
  EXPECT_EQ(answer, MessageAnswer::kNo);
}

}  // namespace
}  // namespace kitspan
