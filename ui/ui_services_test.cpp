/*
 * Checks how a message gets its answer: from a button number, from a test's script, from typed
 * input, or from a fixed or default answer when nobody can be asked. The console tests put string
 * streams in place of the keyboard and screen, and the last constructor argument says whether the
 * console is interactive.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ui/console_ui_services.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// Its default is button 1, Yes, so a No in these tests has to come from a script, typed input, a
// fixed answer or a changed default.
const Message kQuestion{"Are you sure?", "Explode Multiple Documents", MessageIcon::kExclamation,
                        MessageButtons::kYesNo, 1};

TEST(AnswerOfButton, MapsButtonsLeftToRight) {
  EXPECT_EQ(AnswerOfButton(MessageButtons::kYesNo, 2), MessageAnswer::kNo);
  EXPECT_EQ(AnswerOfButton(MessageButtons::kYesNoCancel, 3), MessageAnswer::kCancel);
  EXPECT_EQ(AnswerOfButton(MessageButtons::kOkCancel, 3), MessageAnswer::kOk);  // no third button
  EXPECT_EQ(AnswerOfButton(MessageButtons::kAbortRetryIgnore, 2), MessageAnswer::kRetry);
}

TEST(ScriptedUiServices, RecordsMessagesAndAnswersFromTheScript) {
  ScriptedUiServices ui;
  ui.QueueAnswer(MessageAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kYes);  // script used up: default button
  ui.Tell("Done", "Kitspan");
  // Tell goes through ShowMessage, so its message is recorded as the third, at index 2.
  ASSERT_EQ(ui.shown().size(), 3u);
  EXPECT_EQ(ui.shown()[2].buttons, MessageButtons::kOk);
  EXPECT_EQ(ui.shownTexts()[2], "Done");
}

TEST(ConsoleUiServices, AsksOnAnInteractiveConsole) {
  std::istringstream in("maybe\nn\n");
  std::ostringstream out;
  ConsoleUiServices ui(in, out, true);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kNo);  // "maybe" is asked again
  EXPECT_NE(out.str().find("Explode Multiple Documents: Are you sure?\n[Yes/No] (default Yes)"),
            std::string::npos);
  // An answer ended as a Windows console ends it.
  std::istringstream windows("n\r\n");
  // The carriage return stays in the line that is read, so the answer matches No only if it is
  // dropped.
  ConsoleUiServices windowsUi(windows, out, true);
  EXPECT_EQ(windowsUi.ShowMessage(kQuestion), MessageAnswer::kNo);
}

TEST(ConsoleUiServices, TakesTheFixedOrDefaultAnswerWithoutAConsole) {
  std::istringstream in("n\n");
  std::ostringstream out;
  ConsoleUiServices ui(in, out, false);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kYes);
  ui.SetFixedAnswer(MessageAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kNo);
  ui.SetFixedAnswer(MessageAnswer::kRetry);  // not offered: default button
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kYes);
  // This message has just an OK button, by the defaults of Message. The fixed Retry is still set
  // and does not fit here either.
  EXPECT_EQ(ui.ShowMessage(Message{"Saved", "Kitspan"}), MessageAnswer::kOk);
  EXPECT_EQ(in.str(), "n\n");  // nothing was read
}

TEST(ConsoleUiServices, EndOfInputTakesTheDefault) {
  std::istringstream in("");
  std::ostringstream out;
  ConsoleUiServices ui(in, out, true);
  Message noByDefault = kQuestion;
  // With No as the default, the expected answer differs from the first button, so falling back to
  // button 1 would fail the test.
  noByDefault.defaultButton = 2;
  EXPECT_EQ(ui.ShowMessage(noByDefault), MessageAnswer::kNo);
}

}  // namespace
}  // namespace kitspan
