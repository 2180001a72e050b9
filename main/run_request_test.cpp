/*
 * Drives RunExplodeRequest through a recording host and checks the messages shown, the count and
 * the calls made. The fixture's Run builds the request with KindsToProcess and notes each callback
 * in calls_. A test therefore sets the settings, the number box or a queued answer first, calls
 * Run, and then looks at host_ and calls_. gtest makes a fresh fixture for each test, so nothing
 * carries over.
 */
#include "main/run_request.h"

#include <gtest/gtest.h>

#include "engine/recording_run_host.h"
#include "lib/date.h"

namespace kitspan {
namespace {

struct Call {
  // A copy of the code, so a recorded call does not depend on what the string_view pointed at.
  std::string kind;
  bool fullRescan;
  friend bool operator==(const Call&, const Call&) = default;
};

class RunRequestTest : public testing::Test {
 protected:
  bool Run(const std::string& letter, bool fullRescan = false) {
    const RunRequest request{KindsToProcess(letter, settings_), "SO and Invoice Explosion", "/",
                             fullRescan};
    return RunExplodeRequest(host_, settings_, request, [this](std::string_view kind, bool rescan) {
      calls_.push_back(Call{std::string(kind), rescan});
    });
  }
  // Settings entries 1, 2 and 3 are the switches for Inv, SO and PO, in the order that
  // KindsToProcess reads them.
  void Enable(const char* invoices, const char* orders, const char* purchases) {
    settings_.SetEntry(1, invoices);
    settings_.SetEntry(2, orders);
    settings_.SetEntry(3, purchases);
  }
  RecordingRunHost host_;
  SettingsTable settings_;
  std::vector<Call> calls_;
};

TEST_F(RunRequestTest, LetterOrEnabledKindsChooseTheCalls) {
  const struct {
    const char* letter;
    const char* enabled[3];
    std::vector<std::string> kinds;
  } cases[] = {
      {"", {"Y", "N", "Y"}, {"Inv", "PO"}},
      {"", {"Y", "Y", "Y"}, {"Inv", "SO", "PO"}},
      {"", {"y", " Y", ""}, {}},
      {"S", {"Y", "N", "N"}, {"SO"}},  // a letter overrides the settings
      {"P", {"N", "N", "N"}, {"PO"}},
      {"I", {"N", "Y", "N"}, {"Inv"}},
      {"s", {"N", "Y", "N"}, {"SO"}},  // not a letter: the enabled kinds
      {"SO", {"Y", "N", "N"}, {"Inv"}},
  };
  // The cases share one settings table, so each sets all three switches again. Only an exact "Y"
  // enables a kind: "y", " Y" and "" give an empty list.
  for (const auto& c : cases) {
    Enable(c.enabled[0], c.enabled[1], c.enabled[2]);
    std::vector<std::string> kinds;
    for (std::string_view kind : KindsToProcess(c.letter, settings_)) kinds.emplace_back(kind);
    EXPECT_EQ(kinds, c.kinds) << '"' << c.letter << '"';
  }
}

TEST_F(RunRequestTest, AllDocumentsAreConfirmedOnceWithTheCutOffDate) {
  Enable("Y", "N", "Y");
  // Entry 10 is the look-back in days, so the question must name today's day number minus 7.
  settings_.SetEntry(10, "7");
  // Starts above zero so that the reset shows.
  host_.explodedCount = 5;
  // No answer is queued, and the run is expected to go ahead as after a Yes.
  EXPECT_TRUE(Run(""));
  EXPECT_EQ(host_.explodedCount, 0);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  const Message& question = host_.ui.shown()[0];
  EXPECT_EQ(question.title, "Explode Multiple Documents");
  EXPECT_EQ(question.icon, MessageIcon::kExclamation);
  EXPECT_EQ(question.buttons, MessageButtons::kYesNo);
  EXPECT_EQ(question.defaultButton, 1);
  EXPECT_EQ(question.text,
            "Are you sure that you want to run the SO and Invoice Explosion for all documents "
            "dated on or after " +
                FormatDayMonthYear(TodayDayNumber() - 7, "/") + "?");
  EXPECT_EQ(calls_, (std::vector<Call>{{"Inv", false}, {"PO", false}}));
}

TEST_F(RunRequestTest, AnswerNoRunsNothing) {
  Enable("Y", "Y", "Y");
  host_.ui.QueueAnswer(MessageAnswer::kNo);
  EXPECT_FALSE(Run("", true));
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(host_.explodedCount, 0);
}

TEST_F(RunRequestTest, ANumberAsksNothingAndRefreshRescans) {
  Enable("Y", "N", "N");
  host_.numberBox = "  1042 ";
  EXPECT_TRUE(Run("", true));
  EXPECT_TRUE(host_.ui.shown().empty());
  EXPECT_EQ(calls_, (std::vector<Call>{{"Inv", true}}));
}

TEST_F(RunRequestTest, ABoxThatNamesNoDocumentIsRefused) {
  Enable("Y", "N", "N");
  // The last value is made of digits alone but is too large for an int32_t.
  for (const char* box : {"abc", "0", "-5", "99999999999"}) {
    host_.numberBox = box;
    host_.ui.Clear();
    EXPECT_FALSE(Run("")) << box;
    ASSERT_EQ(host_.ui.shown().size(), 1u) << box;
    // Searching with rfind from position 0 matches only at the start, so the message may go on
    // after these words.
    EXPECT_EQ(host_.ui.shown()[0].text.rfind(
                  std::string("Invoice Number ") + box + " is not a document number", 0),
              0u);
  }
  EXPECT_TRUE(calls_.empty());
}

TEST_F(RunRequestTest, EmptyLookBackMeansToday) {
  Enable("Y", "N", "N");
  // Entry 10 is left unset here, which must give a look-back of 0 days.
  EXPECT_TRUE(Run(""));
  EXPECT_NE(host_.ui.shown()[0].text.find(FormatDayMonthYear(TodayDayNumber(), "/")),
            std::string::npos);
}

}  // namespace
}  // namespace kitspan
