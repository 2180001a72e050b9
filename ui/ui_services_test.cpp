/*
 * Checks how message boxes are answered without a real window: by button position, from a script,
 * and over a console. The console tests feed an input stream and compare what is written to an
 * output stream, and the last constructor argument says whether the console can be asked. Most of
 * them share one Yes/No question, so the expected answers follow from its default button.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "ui/console_ui_services.h"
#include "ui/scripted_ui_services.h"

namespace kitspan {
namespace {

// The last value is the default button, counted from 1 at the left, so Enter means Yes here.
const Message kQuestion{"Are you sure?", "Explode Multiple Documents", MessageIcon::kExclamation,
                        MessageButtons::kYesNo, 1};

TEST(AnswerOfButton, MapsButtonsLeftToRight) {
  EXPECT_EQ(AnswerOfButton(MessageButtons::kYesNo, 2), MessageAnswer::kNo);
  EXPECT_EQ(AnswerOfButton(MessageButtons::kYesNoCancel, 3), MessageAnswer::kCancel);
  // A position beyond the last button falls back to the first one.
  EXPECT_EQ(AnswerOfButton(MessageButtons::kOkCancel, 3), MessageAnswer::kOk);  // no third button
  EXPECT_EQ(AnswerOfButton(MessageButtons::kAbortRetryIgnore, 2), MessageAnswer::kRetry);
}

TEST(ScriptedUiServices, RecordsMessagesAndAnswersFromTheScript) {
  ScriptedUiServices ui;
  ui.QueueAnswer(MessageAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kNo);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kYes);  // script used up: default button
  ui.Tell("Done", "Kitspan");
  ASSERT_EQ(ui.shown().size(), 3u);
  // Tell goes through ShowMessage too, so it is recorded as a third message with a single OK
  // button.
  EXPECT_EQ(ui.shown()[2].buttons, MessageButtons::kOk);
  EXPECT_EQ(ui.shownTexts()[2], "Done");
}

TEST(ConsoleUiServices, AsksOnAnInteractiveConsole) {
  std::istringstream in("maybe\nn\n");
  std::ostringstream out;
  ConsoleUiServices ui(in, out, true);
  EXPECT_EQ(ui.ShowMessage(kQuestion), MessageAnswer::kNo);  // "maybe" is asked again
  // The prompt names every button and the default, after the caption and the text.
  EXPECT_NE(out.str().find("Explode Multiple Documents: Are you sure?\n[Yes/No] (default Yes)"),
            std::string::npos);
  // An answer ended as a Windows console ends it.
  std::istringstream windows("n\r\n");
  // The carriage return left before the line feed must not spoil the answer.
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
  // The fixed answer is still Retry, which an OK box does not offer either.
  EXPECT_EQ(ui.ShowMessage(Message{"Saved", "Kitspan"}), MessageAnswer::kOk);
  EXPECT_EQ(in.str(), "n\n");  // nothing was read
}

// A sentence wrapped to fit a message box is one line on the console; the
// lines of a message that are lines of their own stay so.
TEST(ConsoleUiServices, ShowsAWrappedSentenceOnOneLine) {
  std::istringstream in;
  std::ostringstream out;
  ConsoleUiServices ui(in, out, false);
  ui.ShowMessage(Message{"The Sage User Name that you use for this\nadd-on must not be in use "
                         "anywhere else\nand that includes the copy of Sage that\nis running on "
                         "this computer.",
                         "Login Failed"});
  // These breaks stay: one comes before a capital, one after a full stop and one after a colon,
  // the last two although the next line starts in lower case.
  ui.ShowMessage(Message{"ERROR Could not open C:\\SAGE.INI\nSage 50 is not installed.\n"
                         "after the stop\nA reason:\nwhat to do",
                         "Kitspan"});
  EXPECT_EQ(out.str(),
            "Login Failed: The Sage User Name that you use for this add-on must not be in use "
            "anywhere else and that includes the copy of Sage that is running on this "
            "computer.\n"
            "Kitspan: ERROR Could not open C:\\SAGE.INI\nSage 50 is not installed.\n"
            "after the stop\nA reason:\nwhat to do\n");
}

TEST(ConsoleUiServices, EndOfInputTakesTheDefault) {
  std::istringstream in("");
  std::ostringstream out;
  ConsoleUiServices ui(in, out, true);
  Message noByDefault = kQuestion;
  // With No as the default, the result shows that the default is taken and not simply the first
  // button.
  noByDefault.defaultButton = 2;
  EXPECT_EQ(ui.ShowMessage(noByDefault), MessageAnswer::kNo);
}

}  // namespace
}  // namespace kitspan
