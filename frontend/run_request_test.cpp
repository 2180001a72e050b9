#include "frontend/run_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/testing/recording_run_host.h"
#include "engine/testing/stand_in_fixture.h"
#include "lib/date.h"
#include "lib/fixed_clock.h"
#include "sage/local/local_sdo.h"
#include "settings/presets.h"

namespace kitspan {
namespace {

// The fixed day behind the dates expected below: 7 days before it is 08/03/2024, and 0 days before
// it is 15/03/2024.
const int32_t kToday = DayNumberOf(CivilDate{2024, 3, 15});

// Counts opens and closes; its workspace is never asked for here.
class CountingConnection : public EngineConnection {
 public:
  bool opens = true;  // what an open answers
  int opened = 0;
  int closed = 0;
  bool OpenSageConnection() override {
    ++opened;
    return opens;
  }
  void CloseSageConnection() override { ++closed; }
  // Throws, so a request that reaches for the workspace fails its test instead of working on
  // nothing.
  SdoWorkspace& Workspace() override { throw std::logic_error("no workspace here"); }
  std::string DataVersion() const override { return "30"; }
};

// What a fake engine call was given, reduced to the parts that differ between calls. The defaulted
// comparison lets a whole list of calls be checked in one expectation, order included.
struct Call {
  std::string kind;
  bool fullRescan;
  int explodedBefore;
  friend bool operator==(const Call&, const Call&) = default;
};

class RunRequestTest : public testing::Test {
 protected:
  // Leaves confirm at its default of true and notFoundInOneMessage at false, so an empty number
  // box leads to the "Explode Multiple Documents" question. The recording host answers Yes unless
  // a test queues another answer.
  RequestOutcome Run(const std::string& letter, bool fullRescan = false,
                     std::optional<DocumentByNumber> byNumber = std::nullopt) {
    RunRequest request{KindsToProcess(DocumentKindOfLetter(letter), settings_),
                       "SO and Invoice Explosion", "/", fullRescan};
    request.byNumber = std::move(byNumber);
    // The empty value is saveOptions and the false is checkOnly; the journal keeps its default.
    EngineServices services{host_, settings_, connection_, {}, false};
    return RunExplodeRequest(
        request, services, clock_, [this](EngineServices& held, const ExplodeCall& call) {
          // Every call runs on the request's one login.
          EXPECT_TRUE(held.connection.OpenSageConnection());
          EXPECT_EQ(connection_.opened, 1);
          calls_.push_back(Call{std::string(call.kind.code), call.fullRescan, call.explodedBefore});
          inputs_.push_back(call.inputs);
          byNumber_.push_back(call.byNumber);
          // A copy, so that setting the count to 2 leaves the answer_ a test prepared as it was.
          RunOutcome outcome = answer_;
          outcome.exploded = 2;
          return outcome;
        });
  }
  // Entries 1 to 3 are the per-kind settings KindsToProcess reads. All three are written each
  // time, so nothing is left over from an earlier case in the same test.
  void Enable(const char* invoices, const char* orders, const char* purchases) {
    settings_.SetEntry(1, invoices);
    settings_.SetEntry(2, orders);
    settings_.SetEntry(3, purchases);
  }
  RecordingRunHost host_;
  SettingsTable settings_;
  CountingConnection connection_;
  FixedClock clock_{kToday};
  RunOutcome answer_;  // what every engine call returns, with 2 exploded
  std::vector<Call> calls_;
  std::vector<RunInputs> inputs_;
  std::vector<std::optional<DocumentByNumber>> byNumber_;
};

// The third case shows that only an exact "Y" enables a kind: "y", " Y" and an empty entry do not.
// The last two show that an unknown letter is not an error but falls back to the enabled kinds.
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
  for (const auto& c : cases) {
    Enable(c.enabled[0], c.enabled[1], c.enabled[2]);
    std::vector<std::string> kinds;
    for (const DocumentKind& kind : KindsToProcess(DocumentKindOfLetter(c.letter), settings_)) {
      kinds.emplace_back(kind.code);
    }
    EXPECT_EQ(kinds, c.kinds) << '"' << c.letter << '"';
  }
}

TEST_F(RunRequestTest, AllDocumentsAreConfirmedOnceWithTheCutOffDate) {
  Enable("Y", "N", "Y");
  // Entry 10 is the look-back in days, so the cut-off is 15 March less 7 days, the 08/03/2024 of
  // the question.
  settings_.SetEntry(10, "7");
  host_.unexplode = true;
  const RequestOutcome outcome = Run("");
  EXPECT_TRUE(outcome.ran);
  // An assertion, not an expectation: the next line indexes the list and must not run when it is
  // empty.
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  const Message& question = host_.ui.shown()[0];
  EXPECT_EQ(question.title, "Explode Multiple Documents");
  EXPECT_EQ(question.icon, MessageIcon::kExclamation);
  EXPECT_EQ(question.buttons, MessageButtons::kYesNo);
  EXPECT_EQ(question.defaultButton, 1);
  EXPECT_EQ(question.text,
            "Are you sure that you want to run the SO and Invoice Explosion for all documents "
            "dated on or after 08/03/2024?");
  // The count of the earlier calls goes into each summary.
  EXPECT_EQ(calls_, (std::vector<Call>{{"Inv", false, 0}, {"PO", false, 2}}));
  // Two enabled kinds with 2 exploded each.
  EXPECT_EQ(outcome.Total().exploded, 4);
  // Both calls see the inputs as they were when the request began.
  for (const RunInputs& inputs : inputs_) {
    EXPECT_TRUE(inputs.unexplode);
    EXPECT_EQ(inputs.today, kToday);
    EXPECT_EQ(inputs.numberLabel, "Invoice Number");
  }
  for (const std::optional<DocumentByNumber>& named : byNumber_) EXPECT_FALSE(named.has_value());
  EXPECT_EQ(connection_.opened, 1);
  EXPECT_EQ(connection_.closed, 1);
}

// The question comes before the login, so an answer of No leaves the connection unopened as well
// as the engine uncalled.
TEST_F(RunRequestTest, AnswerNoRunsNothing) {
  Enable("Y", "Y", "Y");
  host_.ui.QueueAnswer(MessageAnswer::kNo);
  EXPECT_FALSE(Run("", true).ran);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(connection_.opened, 0);
}

// The number box alone suppresses the question here, since confirm is still true. The spaces
// around 1042 are trimmed before the box is parsed.
TEST_F(RunRequestTest, ANumberAsksNothingAndRefreshRescans) {
  Enable("Y", "N", "N");
  host_.numberBox = "  1042 ";
  EXPECT_TRUE(Run("", true).ran);
  EXPECT_TRUE(host_.ui.shown().empty());
  EXPECT_EQ(calls_, (std::vector<Call>{{"Inv", true, 0}}));
  // The engine gets the number read once, here, and the box as typed.
  ASSERT_TRUE(byNumber_.at(0).has_value());
  EXPECT_EQ(byNumber_.at(0)->number, 1042);
  EXPECT_EQ(byNumber_.at(0)->typed, "1042");
}

// A front end with no box (kitspan-cli) names the number itself: the box is
// not read, nothing is asked, and every call looks up that number.
TEST_F(RunRequestTest, ANumberNamedByTheFrontEndIsNotReadFromTheBox) {
  Enable("Y", "N", "Y");
  host_.numberBox = "abc";  // would be refused, were it read
  EXPECT_TRUE(Run("", false, DocumentOfNumber(42)).ran);
  EXPECT_TRUE(host_.ui.shown().empty());
  // Without this check the loop below would pass on an empty list.
  ASSERT_EQ(byNumber_.size(), 2u);
  for (const std::optional<DocumentByNumber>& named : byNumber_) {
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->number, 42);
    EXPECT_EQ(named->typed, "42");
  }
}

// A number with no kind of its own, in a request of several kinds: asked
// first, naming each document; then one message names the kinds that lack
// it, and the engine calls name none of them.
TEST_F(RunRequestTest, ANumberOfSeveralKindsIsAskedAndItsMissingKindsToldOnce) {
  Enable("Y", "Y", "Y");
  host_.numberBox = "12";
  // Builds its own request because Run does not set notFoundInOneMessage. Its fake engine finds
  // the number only among sales orders, so invoices and purchase orders are the kinds to be
  // reported.
  auto run = [&](bool confirm) {
    RunRequest request{KindsToProcess(std::nullopt, settings_), "SO, PO and Invoice Explosion",
                       "/", false, confirm};
    request.notFoundInOneMessage = true;
    EngineServices services{host_, settings_, connection_, {}, false};
    return RunExplodeRequest(request, services, clock_,
                             [&](EngineServices&, const ExplodeCall& call) {
                               // The request turns off the engine's own not-found message, or the
                               // user would be told twice.
                               EXPECT_FALSE(call.tellNotFound);
                               calls_.push_back(Call{std::string(call.kind.code), false, 0});
                               RunOutcome outcome;
                               if (call.kind.code != std::string("SO")) {
                                 outcome.end = RunEnd::kNotFound;
                               }
                               return outcome;
                             });
  };
  host_.ui.QueueAnswer(MessageAnswer::kNo);
  EXPECT_FALSE(run(true).ran);
  ASSERT_EQ(host_.ui.shown().size(), 1u);
  EXPECT_EQ(host_.ui.shown()[0].title, "Explode Several Documents");
  EXPECT_EQ(host_.ui.shown()[0].text,
            "The number 12 names a document of each kind: Invoice 12, Sales Order 12 and "
            "Purchase Order 12.\n\nExplode each of them that exists?");
  EXPECT_EQ(host_.ui.shown()[0].defaultButton, 1);
  EXPECT_TRUE(calls_.empty());

  host_.ui.Clear();
  EXPECT_TRUE(run(true).ran);  // Yes, the default
  // The refused run added no calls, so these three all come from the second run.
  EXPECT_EQ(calls_.size(), 3u);
  // The first element is taken from the list itself, so this pins the number of messages and the
  // second text; the wording of the question was checked above.
  EXPECT_EQ(host_.ui.shownTexts(),
            (std::vector<std::string>{host_.ui.shownTexts().at(0),
                                      "Invoice 12 and Purchase Order 12 not found"}));

  // Unexplode asks to remove; a request that does not confirm only tells.
  host_.unexplode = true;
  host_.ui.Clear();
  run(true);
  EXPECT_NE(host_.ui.shown().at(0).text.find("Remove the explosion from each of them"),
            std::string::npos);
  host_.ui.Clear();
  // The unexplode flag is still set, yet with confirm false no question appears and only the
  // closing message is left.
  run(false);
  EXPECT_EQ(host_.ui.shownTexts(),
            std::vector<std::string>{"Invoice 12 and Purchase Order 12 not found"});
}

// Covers text that is no number, zero, a negative number and one too large for the 32-bit document
// number, whose limit is 2147483647.
TEST_F(RunRequestTest, ABoxThatNamesNoDocumentIsRefused) {
  Enable("Y", "N", "N");
  for (const char* box : {"abc", "0", "-5", "99999999999"}) {
    host_.numberBox = box;
    host_.ui.Clear();
    EXPECT_FALSE(Run("").ran) << box;
    ASSERT_EQ(host_.ui.shown().size(), 1u) << box;
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the rest of its wording free.
    EXPECT_EQ(host_.ui.shown()[0].text.rfind(
                  std::string("Invoice Number ") + box + " is not a document number", 0),
              0u);
  }
  EXPECT_TRUE(calls_.empty());
}

// The look-back entry is never set here, and an unset one counts as 0 days.
TEST_F(RunRequestTest, EmptyLookBackMeansToday) {
  Enable("Y", "N", "N");
  EXPECT_TRUE(Run("").ran);
  EXPECT_NE(host_.ui.shown()[0].text.find("15/03/2024"), std::string::npos);
}

TEST_F(RunRequestTest, ALoginThatCannotBeTakenRunsNothing) {
  Enable("Y", "Y", "Y");
  connection_.opens = false;
  const RequestOutcome outcome = Run("");
  EXPECT_FALSE(outcome.ran);
  EXPECT_TRUE(outcome.notConnected);
  EXPECT_EQ(outcome.Total().end, RunEnd::kNotConnected);
  EXPECT_TRUE(calls_.empty());
  // One attempt and no retry, even with three kinds waiting.
  EXPECT_EQ(connection_.opened, 1);
}

TEST_F(RunRequestTest, AStoppedCallEndsTheRequest) {
  Enable("Y", "Y", "Y");
  // The first call reports the stop, so the sales and purchase orders must never be started.
  answer_.end = RunEnd::kStopped;
  const RequestOutcome outcome = Run("");
  EXPECT_EQ(calls_, (std::vector<Call>{{"Inv", false, 0}}));
  EXPECT_EQ(outcome.Total().end, RunEnd::kStopped);
  // The login is given back although the loop was left early, because the held connection closes
  // it when the request returns.
  EXPECT_EQ(connection_.closed, 1);
}

// Builds outcomes directly, as ran, notConnected and calls, to test the adding up alone. A
// kNotFound counts only if every call says so: one found document between two misses ends as
// kCompleted, while a failure after a success still decides the end and brings its error along.
TEST(RequestOutcome, ANumberNeedBeThereInOneKindOnly) {
  RunOutcome notFound, found, failed;
  notFound.end = RunEnd::kNotFound;
  failed.end = RunEnd::kFailed;
  failed.error = "Sage said no";
  found.exploded = 1;
  found.saveFailures = 1;
  EXPECT_EQ((RequestOutcome{true, false, {notFound, notFound}}).Total().end, RunEnd::kNotFound);
  const RunOutcome total = RequestOutcome{true, false, {notFound, found, notFound}}.Total();
  EXPECT_EQ(total.end, RunEnd::kCompleted);
  EXPECT_EQ(total.exploded, 1);
  EXPECT_EQ(total.saveFailures, 1);
  const RunOutcome worse = RequestOutcome{true, false, {found, failed}}.Total();
  EXPECT_EQ(worse.end, RunEnd::kFailed);
  EXPECT_EQ(worse.error, "Sage said no");
}

// The request is one login: between its kinds nobody else can log in as its
// user, which a login per engine call would have let in.
TEST(RunRequestLogin, NobodyTakesTheUserBetweenTheKinds) {
  StandInCompany company(nlohmann::json::object());
  StandInConnection connection(company.path());
  RecordingRunHost host;
  // Naming a number avoids the question about all documents, and each kind then looks up document
  // 1.
  host.numberBox = "1";
  SettingsTable settings = PresetSettings();
  EngineServices services{host, settings, connection, {}, false};
  const RunRequest request{{kInvoiceKind, kSalesOrderKind, kPurchaseOrderKind}, "", "/"};
  std::vector<SdoErrorCode> otherLogins;
  // Runs the real engine call and then tries a second login while the request is still going on,
  // which is the moment between two kinds.
  auto explodeThenTryToLogIn = [&](EngineServices& held, const ExplodeCall& call) {
    const RunOutcome outcome = ExplodeDocuments(held, call);
    std::unique_ptr<SdoEngine> other = CreateLocalSdoEngine();
    if (other->Workspace("Other").Connect(company.path(), "MANAGER", "secret")) {
      // Logs out again at once if the login did succeed, so that one wrong success cannot disturb
      // the attempts after it.
      other->Workspace("Other").Disconnect();
      otherLogins.push_back(SdoErrorCode::kNone);
    } else {
      otherLogins.push_back(other->LastError().code);
    }
    return outcome;
  };
  const RequestOutcome outcome =
      RunExplodeRequest(request, services, FixedClock(kToday), explodeThenTryToLogIn);
  ASSERT_EQ(outcome.calls.size(), 3u);
  // One refusal for each of the three kinds, including the one after the last call, when the
  // request has not yet returned.
  EXPECT_EQ(otherLogins, std::vector<SdoErrorCode>(3, SdoErrorCode::kUserInUse));
  EXPECT_EQ(connection.opened, 1);
  EXPECT_FALSE(connection.open);                      // let go when the request ended
  EXPECT_EQ(outcome.Total().end, RunEnd::kNotFound);  // no kind has a document 1
}

}  // namespace
}  // namespace kitspan
