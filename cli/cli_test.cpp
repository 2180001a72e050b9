// kitspan-cli end to end: the tests run the built program and look at its
// exit status, standard output and standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/file.h"
#include "sage/local/local_sdo.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one finished run left behind. Run fills it with copies of the files the run wrote, so a
// later run that overwrites those files does not change it. When the caller sends standard output
// to a path of its own, out stays empty and that path has to be read instead.
struct CliRun {
  // An exit status lies between 0 and 255, so -1 can match no expected status. It stands for a
  // shell that could not be started or was itself ended by a signal.
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one word of the shell command from any text: inside single quotes the shell changes
// nothing, and a quote in the text closes the quoting, adds an escaped quote and opens it again.
// The text it's becomes 'it'\''s'. An empty text becomes '', which is still an argument; the tests
// that pass an empty value for --number or for an option need that.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be read gives the same empty string as an empty file. A test that compares
// contents therefore fails on a file that is not there unless it expects nothing in it.
std::string ReadText(const fs::path& path) {
  Result<std::string> text = ReadWholeFile(path);
  return text.ok() ? *text : std::string();
}

// ASSERT_TRUE returns from this helper, not from the test that called it: after a failed write the
// test is marked as failed but goes on to its next line. The helper has to return void for the
// macro to compile.
void WriteText(const fs::path& path, const std::string& text) {
  ASSERT_TRUE(WriteFileAtomically(path, text).ok()) << Utf8OfPath(path);
}

// Each test process works in a folder of its own: CTest runs the cases of
// this file in parallel processes.
class CliTest : public testing::Test {
 protected:
  // The process id keeps test processes that run side by side out of each other's files. A folder
  // left by an earlier process that had the same id is removed first, so a test that expects an
  // empty place finds one. Suites that run in one process share the name and use it in turn.
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("kitspan-cli-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // The suites derived from this one declare no teardown of their own, so this one runs for them
  // too and removes the companies they made in their setup.
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Only forms the path, as UTF-8 text fit for a command line; nothing is made there. Several
  // tests use a name that was never created as a company that is not there.
  static std::string Path(const std::string& name) { return Utf8OfPath(root_ / name); }

  // Runs kitspan-cli with the arguments. The password, when given, is in
  // KITSPAN_PASSWORD; otherwise the variable is unset. `input` is standard
  // input; standard output goes to `output` when it is given.
  static CliRun Run(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& password = std::nullopt,
                    const std::string& input = "", const std::string& output = "") {
    // The names are the same for each run, so the runs of one process have to follow one another.
    // A program that must run while the test does something else goes through CliChild instead.
    const fs::path in = root_ / "stdin", err = root_ / "stderr";
    // A given output path is used as it stands, not below root_, which is what lets a test name a
    // device.
    const fs::path out = output.empty() ? root_ / "stdout" : fs::path(output);
    // Standard input is a file even when there is nothing to type. The program therefore has no
    // terminal to ask on in these runs, and an empty input ends at once; the tests of the missing
    // Yes and the missing password rest on that.
    EXPECT_TRUE(WriteFileAtomically(in, input).ok());
    // A run that hangs fails, after a minute, instead of holding up the suite.
    std::string command = password ? "KITSPAN_PASSWORD=" + Quoted(*password) + " timeout 60 "
                                   : std::string("env -u KITSPAN_PASSWORD timeout 60 ");
    // Root may write whatever the permissions say: the program then runs as
    // a user they bind.
    if (unprivileged_ && ::geteuid() == 0)
      command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The program's path and its arguments are quoted one by one, so spaces, percent signs,
    // control characters and words such as ^^ reach the program as the test wrote them.
    command += Quoted(KITSPAN_CLI_PATH);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    // The shell opens these three files before setpriv changes the user. A program that then runs
    // without privileges can still write its output into a folder that only the test's user may
    // write to.
    command += " <" + Quoted(Utf8OfPath(in)) + " >" + Quoted(Utf8OfPath(out)) + " 2>" +
               Quoted(Utf8OfPath(err));
    // Returns once the program has ended, so the output files are complete when they are read
    // below.
    const int raw = std::system(command.c_str());
    CliRun run;
    // The shell passes on the status of the program, or 124 from timeout when the minute ran out.
    // A test that expects just some failure has to rule out 124 itself, or a run that hangs would
    // count as one.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // An output path of the caller's is not read back. For a device that can be read without end,
    // such as /dev/full, reading it whole would not finish.
    if (output.empty()) run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }

  // Static because the folder belongs to the suite, not to one test: SetUpTestSuite sets it before
  // the first test, and the companies made there are shared by the tests that follow.
  static fs::path root_;
  // Run runs the program as a user without privileges.
  static bool unprivileged_;
};

fs::path CliTest::root_;
bool CliTest::unprivileged_ = false;

// What a command line's run should show.
struct UsageCase {
  // The words after the program's name, which the test adds itself when it prints the line.
  std::vector<std::string> arguments;
  std::string usageOf;  // the command whose usage is shown
};

// Checks both ways of asking for help. For each command the test looks for a text of that
// command's own, then for an example that uses the command, and then compares "help COMMAND" with
// the same help byte for byte.
TEST_F(CliTest, HelpListsEveryCommandAndEachCommandHasItsOwn) {
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"company", "demo-company", "show"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  // Each pair holds the words of a command and a text its help has to contain. Commands of two
  // words, such as "company import", show that the help of the deepest command is printed and not
  // that of its parent.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"company", "import"}, "FILE.json"},
      {{"company", "export"}, "standard output"},
      {{"demo-company"}, "--size"},
      {{"show"}, "KITSPAN_PASSWORD"},
      {{"demo"}, "DIR"},
      {{"explode"}, "--kind"},
      {{"options"}, "Allow Unexplode"},
      {{"journal"}, "restore"},
      {{"shortages"}, "--csv"},
      {{"toolbar", "update"}, "--folder"},
      {{"toolbar", "remove"}, "--ini"},
  };
  for (const auto& [command, expected] : cases) {
    // Joined with single spaces and no space in front, because the result is also part of the
    // example line searched for below: {"company", "import"} gives "company import".
    std::string words;
    for (const std::string& word : command) words += (words.empty() ? "" : " ") + word;
    SCOPED_TRACE(words);
    std::vector<std::string> asked = command;
    asked.push_back("--help");
    const CliRun run = Run(asked);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
    // Its own examples, of the command itself.
    const size_t examples = run.out.find("Examples:\n");
    ASSERT_NE(examples, std::string::npos) << run.out;
    // The search starts at the Examples heading, so the usage line above it cannot satisfy it. The
    // line break and two spaces tie the match to the start of an example, and the space after the
    // words keeps "demo" from being found in "demo-company".
    EXPECT_NE(run.out.find("\n  kitspan-cli " + words + " ", examples), std::string::npos)
        << run.out;
    // "help COMMAND" is "COMMAND --help".
    std::vector<std::string> helped = {"help"};
    // RunCli takes the word "help" out and puts --help at the end, so "help company import" is
    // parsed as "company import --help". That is why the two outputs can be compared whole.
    helped.insert(helped.end(), command.begin(), command.end());
    const CliRun same = Run(helped);
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, run.out);
  }
  // With no command after it, "help" becomes "--help" alone, which is the help of the program.
  EXPECT_EQ(Run({"help"}).out, help.out);
}

// A wrong command line has to end with status 2, print nothing on standard output and write
// exactly three lines on standard error. The second and third name the deepest command the parser
// had reached, not just the program.
TEST_F(CliTest, WrongCommandLineShowsTheUsageOfItsCommand) {
  // The case "help frobnicate" is turned into "frobnicate --help". RunCli looks at the first word
  // before it parses, so the unknown command is reported; left to the parser, the --help could
  // make a success of it. The cases with a size of 0 or "many" and with a document number of 0
  // have the right words but values that are refused.
  const std::vector<UsageCase> cases = {
      {{}, "kitspan-cli"},
      {{"frobnicate"}, "kitspan-cli"},
      {{"help", "frobnicate"}, "kitspan-cli"},
      {{"company"}, "kitspan-cli company"},
      {{"company", "import", "only.json"}, "kitspan-cli company import"},
      {{"company", "export"}, "kitspan-cli company export"},
      {{"demo-company"}, "kitspan-cli demo-company"},
      {{"demo-company", "dir", "--size", "0"}, "kitspan-cli demo-company"},
      {{"demo-company", "dir", "--size", "many"}, "kitspan-cli demo-company"},
      {{"show", "dir", "inv"}, "kitspan-cli show"},
      {{"show", "dir", "invoice", "1"}, "kitspan-cli show"},
      {{"show", "dir", "inv", "0"}, "kitspan-cli show"},
      {{"show", "dir", "inv", "1", "--password", "secret"}, "kitspan-cli show"},
  };
  for (const UsageCase& usage : cases) {
    std::string line = "kitspan-cli";
    for (const std::string& argument : usage.arguments) line += " " + argument;
    const CliRun run = Run(usage.arguments);
    EXPECT_EQ(run.status, 2) << line;
    EXPECT_TRUE(run.out.empty()) << line;
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // text begins with the prefix. The same form is used throughout these tests.
    EXPECT_EQ(run.err.rfind("kitspan-cli: ", 0), 0u) << line << ":\n" << run.err;
    // The message, the usage line and where the whole help is: no more.
    const size_t usageLine = run.err.find("\nUsage: " + usage.usageOf + " ");
    EXPECT_NE(usageLine, std::string::npos) << line << ":\n" << run.err;
    // This tells the commands apart where the usage line cannot: "Usage: kitspan-cli " is also the
    // beginning of the usage of "kitspan-cli company", but here the closing --help has to follow
    // the expected words directly.
    EXPECT_NE(run.err.find("\nRun \"" + usage.usageOf + " --help\" for ", usageLine),
              std::string::npos)
        << line << ":\n"
        << run.err;
    // One line break each for the message, the usage line and the pointer to the help. A message
    // that ran over two lines, or a whole help text printed by mistake, would change the count.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << line << ":\n" << run.err;
  }
}

// Words the parser does not take are named, whatever else is wrong, with
// the option or command of that command a slip of the keys away.
TEST_F(CliTest, UnknownOptionsAndArgumentsAreNamed) {
  // The suggestions follow from NearestOption and UnknownCommandMessage. For "--kindd" the typed
  // word has 5 letters, so a distance below max(1, 5 / 3) + 1 = 2 is accepted, and "kind" is 1
  // away. "--prev" begins a longer name and counts as 0. "--numbr=3" is cut at the equals sign
  // before it is compared. "-V" and "-x" have one dash and get no suggestion. For "lst" the limit
  // is 3 / 2 + 2 = 3, and "list" is 1 away.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-V"}, "kitspan-cli: unknown option -V"},
      {{"show", "-V"}, "kitspan-cli: unknown option -V"},
      {{"show", "dir", "inv", "1", "--frob"}, "kitspan-cli: unknown option --frob"},
      {{"explode", "dir", "--yes", "-x", "--quiet"}, "kitspan-cli: unknown options -x, --quiet"},
      {{"company", "export", "dir", "out.json", "more"},
       "kitspan-cli: unexpected argument \"more\""},
      {{"explode", "dir", "--kindd", "inv"},
       "kitspan-cli: unknown option --kindd: did you mean --kind?"},
      {{"explode", "dir", "--numbr=3"},
       "kitspan-cli: unknown option --numbr=3: did you mean --number?"},
      {{"explode", "dir", "--prev"}, "kitspan-cli: unknown option --prev: did you mean --preview?"},
      {{"--versoin"}, "kitspan-cli: unknown option --versoin: did you mean --version?"},
      {{"explode", "dir", "-x", "--jsno"},
       "kitspan-cli: unknown options -x, --jsno (did you mean --json?)"},
      // Another command's option is not offered.
      {{"show", "dir", "inv", "1", "--yess"}, "kitspan-cli: unknown option --yess"},
      {{"journal", "lst", "dir"}, "kitspan-cli: unknown command \"lst\": did you mean \"list\"?"},
      {{"company", "imprt", "a.json", "dir"},
       "kitspan-cli: unknown command \"imprt\": did you mean \"import\"?"},
      {{"toolbar", "frobnicate"}, "kitspan-cli: unknown command \"frobnicate\""},
  };
  for (const auto& [arguments, message] : cases) {
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 2) << message;
    // The whole first line is compared, not its beginning, so a suggestion where none is expected
    // fails too. The usage lines that follow are covered by the test above.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), message) << run.err;
  }
}

// A small company for import, used by several tests, two of which edit its text: one replaces the
// quoted password, another the first "30" in it, which has to stay the data version. Anything
// added before the data version must not contain "30". The description of PART-A holds a comma and
// characters outside ASCII on purpose, to see them through import and export.
constexpr const char* kSmallCompany = R"({
  "company": {"name": "Stand-in Ltd", "data_version": 30, "edition": "Sage 50"},
  "users": [{"name": "MANAGER", "password": "secret"}],
  "control": {"T0_Rate": 0, "T1_Rate": 20},
  "stock": [{"STOCK_CODE": "KIT", "DESCRIPTION": "Kit", "COMPONENT_CODE_1": "PART-A", "COMPONENT_QTY_1": 2},
            {"STOCK_CODE": "PART-A", "DESCRIPTION": "Part A, 2.5mm² – £9.99", "SALES_PRICE": 9.99}],
  "customers": [{"ACCOUNT_REF": "A001", "NAME": "A Customer", "DISCOUNT_RATE": 5, "DISCOUNT_TYPE": 2}],
  "invoices": [{"INVOICE_NUMBER": 1042, "INVOICE_DATE": "2024-03-15", "ACCOUNT_REF": "A001",
                "items": [{"STOCK_CODE": "KIT", "DESCRIPTION": "Kit", "QTY_ORDER": 2, "Text": "Two"}]}]
})";

// Import and export have to be exact opposites: the export of a company, imported into another
// folder and exported again, gives the same bytes. The fields picked out below show that the first
// export holds the data at all, which a comparison of two exports alone would not.
TEST_F(CliTest, ImportedCompanyExportsTheSameToStandardOutputAndToAFile) {
  WriteText(root_ / "small.json", kSmallCompany);
  const CliRun imported = Run({"company", "import", Path("small.json"), Path("small")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  // Standard error is for problems and notes, so a successful import leaves it empty.
  EXPECT_TRUE(imported.err.empty()) << imported.err;

  const CliRun exported = Run({"company", "export", Path("small")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const json company = json::parse(exported.out);
  // The characters outside ASCII come back as they were written, which shows that the text stays
  // UTF-8 all the way through the company's files.
  EXPECT_EQ(company["stock"][1]["DESCRIPTION"], "Part A, 2.5mm² – £9.99");
  EXPECT_EQ(company["invoices"][0]["items"][0]["Text"], "Two");
  EXPECT_EQ(exported.out.find("secret"), std::string::npos) << "no password is exported";

  const CliRun toFile = Run({"company", "export", Path("small"), Path("small-export.json")});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(toFile.out.empty());
  // Standard output and the file take the same bytes, so a script may use either.
  EXPECT_EQ(ReadText(root_ / "small-export.json"), exported.out);

  // The export imported elsewhere exports the same bytes again.
  ASSERT_EQ(Run({"company", "import", Path("small-export.json"), Path("again")}).status, 0);
  EXPECT_EQ(Run({"company", "export", Path("again")}).out, exported.out);
}

// Each broken file has to be refused with status 1 and a message that starts with the file's name
// and then tells what is wrong, and no setup.dta may be left behind.
TEST_F(CliTest, FailedImportNamesTheFileAndTheProblemAndMakesNothing) {
  // The cases go from a text that is no JSON to values of the wrong kind or size. The job
  // reference has 31 characters, one more than the limit; 1e400 is beyond what a double can hold;
  // the byte 0xFF occurs in no valid UTF-8 text; and the last file is valid JSON with no users in
  // it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"company": {"name": "Cut short")", "not valid JSON"},
      {R"({"stock": [{"STOCK_CODE": "KIT", "COLOUR": "red"}]})",
       "stock[0] (KIT): unknown field COLOUR"},
      {R"({"stock": [{"STOCK_CODE": "KIT", "SALES_PRICE": "cheap"}]})", "SALES_PRICE"},
      {R"({"invoices": [{"INVOICE_NUMBER": 1, "items": [{"JOB_REFERENCE": "0123456789012345678901234567890"}]}]})",
       "JOB_REFERENCE is longer than 30 characters"},
      {R"({"control": {"T1_Rate": 1e400}})", "a number too large to use: '1e400'"},
      {"{\"company\": {\"name\": \"X\xff\"}}", "last read: '\"X\\xFF'"},
      {"{}", "users: a company needs at least one user"},
  };
  int n = 0;
  for (const auto& [text, problem] : cases) {
    // The count goes up here and is used again for the folder on the next line, so the first case
    // reads bad1.json and would make the folder bad1.
    const std::string file = Path("bad" + std::to_string(++n) + ".json");
    const std::string folder = Path("bad" + std::to_string(n));
    WriteText(file, text);
    const CliRun run = Run({"company", "import", file, folder});
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.err.rfind("kitspan-cli: \"" + file + "\": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
    // The setup.dta file is what makes a folder a company folder for the other commands, so a
    // failed import must not leave one there.
    EXPECT_FALSE(fs::exists(root_ / ("bad" + std::to_string(n)) / "setup.dta")) << text;
  }

  // The folder "none" is not made by this failed import either; the export below uses it as a
  // folder that holds no company.
  const CliRun missing = Run({"company", "import", Path("no-such.json"), Path("none")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no-such.json"), std::string::npos) << missing.err;
  const CliRun noCompany = Run({"company", "export", Path("none")});
  EXPECT_EQ(noCompany.status, 1);
  EXPECT_TRUE(noCompany.out.empty());
  EXPECT_NE(noCompany.err.find("kitspan-cli: "), std::string::npos);
}

// The demo company made by the program, shown by the program.
class DemoCliTest : public CliTest {
 protected:
  // The base setup has to come first, since it makes the folder that Path refers to. The result of
  // making the company is kept and not checked here, because the first test of the suite checks it
  // with the whole message. Parsing without exceptions gives a discarded value when the export
  // failed, so the failure shows in the tests instead of ending the setup.
  static void SetUpTestSuite() {
    CliTest::SetUpTestSuite();
    made_ = Run({"demo-company", Path("demo"), "--size", "20"});
    exported_ = json::parse(Run({"company", "export", Path("demo")}).out, nullptr, false);
  }

  // The document of the export with the number, or null.
  static json Exported(const char* section, const char* numberField, int number) {
    // The non-const operator[] adds a section the export lacks as null, and a loop over null runs
    // no times, so the answer is then null. The number field, in contrast, is read from a const
    // document and has to be present in each one.
    for (const json& document : exported_[section]) {
      if (document[numberField] == number) return document;
    }
    // This becomes a JSON null. Callers check is_object before they use the result, so that a
    // missing document fails with a clear message.
    return nullptr;
  }

  // Kept from the setup because the command cannot be repeated: a second demo-company in the same
  // folder is refused, as the first test shows.
  static CliRun made_;
  // The export as it was when the suite started. The tests compare what "show" prints with it, so
  // a test of this suite that changes a document has to do so in a company of its own.
  static json exported_;
};

CliRun DemoCliTest::made_;
json DemoCliTest::exported_;

// The message has to tell the user how many documents of each kind were made and how to log in.
// For a size of 20 that is 20 invoices, 10 sales orders and 5 purchase orders.
TEST_F(DemoCliTest, DemoCompanyTellsWhatItMadeAndHowToLogIn) {
  ASSERT_EQ(made_.status, 0) << made_.err;
  EXPECT_NE(made_.out.find("20 invoices"), std::string::npos) << made_.out;
  EXPECT_NE(made_.out.find("10 sales orders, 5 purchase orders"), std::string::npos) << made_.out;
  EXPECT_NE(made_.out.find("Log in as MANAGER with the password \"demo\""), std::string::npos);

  // The same folder again, now with a company in it: the command refuses with status 1 rather than
  // replace what is there.
  const CliRun again = Run({"demo-company", Path("demo")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds a company"), std::string::npos) << again.err;
}

// The expected values come from the export of the same company, so the test does not depend on
// which customer or stock items the demo data happens to give invoice 1.
TEST_F(DemoCliTest, ShowPrintsTheHeaderAndOneRowPerLine) {
  const json invoice = Exported("invoices", "INVOICE_NUMBER", 1);
  ASSERT_TRUE(invoice.is_object());
  const CliRun run = Run({"show", Path("demo"), "inv", "1"}, "demo");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << "the login writes nothing:\n" << run.err;
  EXPECT_EQ(run.out.rfind("Invoice 1 (", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("ACCOUNT_REF        " + invoice["ACCOUNT_REF"].get<std::string>()),
            std::string::npos)
      << run.out;
  const size_t headings = run.out.find("#  Stock code  Description");
  ASSERT_NE(headings, std::string::npos) << run.out;
  // The line break before the heading line, or npos when the heading is the first line. Adding 1
  // gives the start of the heading line in both cases, because npos + 1 is 0.
  const size_t table = run.out.rfind('\n', headings);
  size_t rows = 0;
  // Counts the line breaks from the end of the heading line on that still have text after them,
  // which is the number of lines below the headings. With 3 items there are 3 rows and the line
  // with the count, so 4. The loop ends at the line break that closes the output.
  for (size_t at = run.out.find('\n', table + 1); at + 1 < run.out.size();
       at = run.out.find('\n', at + 1)) {
    ++rows;
  }
  const size_t lines = invoice["items"].size();
  EXPECT_EQ(rows, lines + 1) << "a row per line and the count:\n" << run.out;
  EXPECT_NE(run.out.find(std::to_string(lines) + " lines\n"), std::string::npos);
  for (const json& item : invoice["items"]) {
    EXPECT_NE(run.out.find(item["STOCK_CODE"].get<std::string>()), std::string::npos);
  }
}

// Zeros over the rows of the sales orders, as a failing disk might leave
// them: every command that reads the company stops with a message naming it
// and a non-zero exit, and no run goes round for ever.
TEST_F(DemoCliTest, ADamagedCompanyIsRefusedByEveryCommandThatReadsIt) {
  // A company of its own, since the shared demo company is still needed whole by the other tests
  // of the suite.
  const std::string damaged = Path("damaged");
  ASSERT_EQ(Run({"demo-company", damaged, "--size", "20"}).status, 0);
  // Only the sales orders are overwritten, yet the list below also asks for an invoice: the damage
  // has to be noticed whichever table the command itself wants.
  standin_test::ZeroTableRows(root_ / "damaged" / "company.db", "sales_orders");
  const std::vector<std::vector<std::string>> commands = {
      {"explode", damaged, "--kind", "all", "--yes"},
      {"explode", damaged, "--kind", "so", "--yes"},
      {"show", damaged, "inv", "1"},
      {"show", damaged, "so", "1"},
      {"company", "export", damaged},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[2]);
    const CliRun run = Run(command, "demo");
    EXPECT_NE(run.status, 0);
    // The status timeout gives when it had to end the program. Without this line a run that never
    // finished would pass as an ordinary refusal.
    EXPECT_NE(run.status, 124) << "timed out";
    EXPECT_NE(run.err.find("is damaged"), std::string::npos) << run.err;
    // The commands that log in are also held to naming the company and its folder in the message;
    // the export is asked only to say that the data is damaged.
    if (command[0] != "company") {
      EXPECT_NE(run.err.find("\"Kitspan Demo Ltd\" in \"" + damaged + "\""), std::string::npos)
          << run.err;
    }
  }
}

TEST_F(DemoCliTest, ShowJsonIsTheDocumentAsTheExportHasIt) {
  // For each kind: the word on the command line, the section and number field of the export, and a
  // document number. Sales and purchase orders share a field name, so the section is what tells
  // them apart.
  const std::vector<std::tuple<const char*, const char*, const char*, int>> cases = {
      {"inv", "invoices", "INVOICE_NUMBER", 3},
      {"so", "sales_orders", "ORDER_NUMBER", 2},
      {"po", "purchase_orders", "ORDER_NUMBER", 5},
  };
  for (const auto& [kind, section, numberField, number] : cases) {
    const CliRun run = Run({"show", Path("demo"), kind, std::to_string(number), "--json"}, "demo");
    ASSERT_EQ(run.status, 0) << run.err;
    const json expected = Exported(section, numberField, number);
    ASSERT_TRUE(expected.is_object()) << kind;
    // Both sides are parsed values, so the order of the fields and the spacing do not matter,
    // while a field too many or too few does.
    EXPECT_EQ(json::parse(run.out), expected) << kind;
  }
}

// The password may come as the first line of standard input, with either kind of line ending; the
// ending must not become part of it, or the login would fail. The failures after that show which
// exit status belongs to which reason.
TEST_F(DemoCliTest, PasswordComesFromTheEnvironmentOrStandardInput) {
  EXPECT_EQ(Run({"show", Path("demo"), "so", "1"}, std::nullopt, "demo\n").status, 0);
  EXPECT_EQ(Run({"show", Path("demo"), "so", "1"}, std::nullopt, "demo\r\n").status, 0);

  struct Failure {
    std::vector<std::string> arguments;
    std::optional<std::string> password;
    std::string input;
    int status;
    std::string message;
  };
  // Three of these are refused at the login and give 4; a folder without a company gives 1, and a
  // document that is not there gives 3. The first has no password in the environment and an empty
  // input, so there is nothing to log in with.
  const std::vector<Failure> failures = {
      {{"show", Path("demo"), "so", "1"}, std::nullopt, "", 4, "No password for MANAGER"},
      {{"show", Path("demo"), "so", "1"}, "Zebra-77", "", 4, "as MANAGER"},
      {{"show", Path("demo"), "so", "1", "--user", "NOBODY"}, "demo", "", 4, "as NOBODY"},
      {{"show", Path("no-company"), "so", "1"}, "demo", "", 1, "no-company"},
      {{"show", Path("demo"), "po", "9999"}, "demo", "", 3, "Purchase Order 9999 not found"},
  };
  for (const Failure& failure : failures) {
    const CliRun run = Run(failure.arguments, failure.password, failure.input);
    EXPECT_EQ(run.status, failure.status) << failure.message;
    EXPECT_TRUE(run.out.empty()) << failure.message;
    EXPECT_EQ(run.err.rfind("kitspan-cli: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(failure.message), std::string::npos) << run.err;
    // The wrong password is a word that occurs nowhere else in the command line. The right one
    // could not be searched for, because it is also part of the folder's name.
    EXPECT_EQ(run.err.find("Zebra-77"), std::string::npos) << "the password is never shown";
  }
}

// The demo makes its company, or uses it again; a folder with another
// company is refused before any login, even one whose manager's password is
// the demo's, and its documents stay as they were.
TEST_F(CliTest, DemoUsesOnlyTheDemoCompany) {
  // The folder does not exist yet, so the first run has to make the company and the second has to
  // find it and use it again.
  const std::string demo = Path("demo-run");
  const CliRun made = Run({"demo", demo});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("Made the demo company \"Kitspan Demo Ltd\" in \"" + demo + "\""),
            std::string::npos)
      << made.out;
  const CliRun again = Run({"demo", demo});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Using the demo company in \"" + demo + "\""), std::string::npos);

  // A folder with files of its own and no company: nothing is made there.
  const fs::path files = root_ / "files";
  // The folder is given a file of the user's own, so it is neither empty nor a company.
  fs::create_directories(files);
  WriteText(files / "notes.txt", "mine");
  const CliRun mixed = Run({"demo", Utf8OfPath(files)});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("holds other files and no company"), std::string::npos) << mixed.err;
  // Counts the entries of the folder: still just the one file, so nothing was left beside it, not
  // even a file that was started and given up.
  EXPECT_EQ(std::distance(fs::directory_iterator(files), fs::directory_iterator()), 1);
  // Nor in place of a file.
  EXPECT_EQ(Run({"demo", Utf8OfPath(files / "notes.txt")}).status, 1);
  EXPECT_EQ(ReadText(files / "notes.txt"), "mine");

  // The quoted word is 8 characters long with its quotes. With the demo's password in place a
  // login to this company would succeed, so the refusal has to come from telling the companies
  // apart and not from a failed login.
  std::string other = kSmallCompany;
  other.replace(other.find("\"secret\""), 8, "\"demo\"");
  WriteText(root_ / "other.json", other);
  ASSERT_EQ(Run({"company", "import", Path("other.json"), Path("other")}).status, 0);
  const std::string before = Run({"company", "export", Path("other")}).out;
  const CliRun refused = Run({"demo", Path("other")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.empty()) << refused.out;
  // The whole message is compared, since it has to name the company found, say which folders the
  // demo does accept and give the command that would explode this one.
  EXPECT_EQ(refused.err, "kitspan-cli: \"" + Path("other") +
                             "\" holds the company \"Stand-in Ltd\", not the demo company: the "
                             "demo uses only a folder with no company or with the demo company; "
                             "to explode this company, run \"kitspan-cli explode " +
                             Path("other") + "\"\n");
  EXPECT_EQ(Run({"company", "export", Path("other")}).out, before);
}

// A company this process cannot write, as on a read-only share (here its
// folder and files without write permission, for a user the permissions
// bind): it is shown, checked, previewed, listed and exported; a command
// that would change it says so before it logs in, and nothing in the
// folder changes.
TEST_F(CliTest, AReadOnlyCompanyIsReadAndNeverChanged) {
  // Root is not held back by file permissions, so as root the test needs setpriv to run the
  // program as another user. Without it the writes below would succeed.
  if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
  const std::string company = Path("read-only");
  // Everything that needs writing is done while the folder still allows it. Option 1 is stored and
  // invoice 1 is exploded, so there is a journal run to list below and to try to restore.
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  ASSERT_EQ(Run({"options", company, "1", "Y"}).status, 0);
  ASSERT_EQ(Run({"explode", company, "--kind", "inv", "--number", "1", "--yes"}, "demo").status, 0);
  const json journal = json::parse(Run({"journal", "list", company, "--json"}).out);
  ASSERT_EQ(journal.at("runs").size(), 1u);
  const std::string runName = journal.at("runs")[0].at("run").get<std::string>();
  const std::string exported = Run({"company", "export", company}).out;
  // One line for each entry, with the size and the time of the last write for files. Changing
  // permissions does not change that time, so what setWritable does leaves no trace here, while a
  // file rewritten with the same contents does.
  const auto files = [&] {
    std::string listing;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / "read-only")) {
      listing += Utf8OfPath(entry.path()) + " " +
                 (entry.is_regular_file()
                      ? std::to_string(entry.file_size()) + " " +
                            std::to_string(entry.last_write_time().time_since_epoch().count())
                      : std::string("folder")) +
                 "\n";
    }
    return listing;
  };
  const std::string before = files();
  // Takes the write permission from the owner, the group and all others, or gives it to the three
  // of them. It goes through the tree because the permission of a folder decides whether entries
  // can be added or removed, and that of a file whether its contents can be changed.
  const auto setWritable = [&](bool writable) {
    const fs::perms write =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const fs::perm_options how = writable ? fs::perm_options::add : fs::perm_options::remove;
    // The folder itself needs its own call, because the recursive iterator returns what is inside
    // it and not the folder it starts from.
    fs::permissions(root_ / "read-only", write, how);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_ / "read-only")) {
      fs::permissions(entry.path(), write, how);
    }
  };
  setWritable(false);
  // The flag is static and would stay set for later tests of the same process. The checks from
  // here to the line that resets it are EXPECT and not ASSERT, so none of them can leave the test
  // before that.
  unprivileged_ = true;

  struct Read {
    std::vector<std::string> arguments;
    std::string shown;
  };
  // Commands that need no writing, each with a text its output has to contain. For the export that
  // text is the complete export made before the permissions were taken away.
  const std::vector<Read> reads = {
      {{"show", company, "inv", "1"}, "Invoice 1 ("},
      {{"explode", company, "--kind", "inv", "--check"}, "needs a rewrite"},
      {{"explode", company, "--kind", "all", "--check", "--json"}, "\"mode\": \"check\""},
      {{"explode", company, "--kind", "inv", "--preview", "--yes"}, "as the run would store it:"},
      {{"options", company}, "37 Allow Unexplode"},
      {{"company", "export", company}, exported},
      {{"journal", "list", company}, "complete"},
  };
  for (const Read& read : reads) {
    SCOPED_TRACE(read.arguments[0] + " " + read.arguments.back());
    const CliRun run = Run(read.arguments, "demo");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(read.shown), std::string::npos) << run.out.substr(0, 2000);
  }
  // Commands that would store something: a run, an unexplode of one document, an option, the demo
  // and a restore. All five have to give the same message, with nothing on standard output.
  const std::vector<std::vector<std::string>> writes = {
      {"explode", company, "--kind", "inv", "--yes"},
      {"explode", company, "--kind", "inv", "--number", "1", "--unexplode"},
      {"options", company, "10", "5"},
      {"demo", company},
      {"journal", "restore", company, runName, "--kind", "inv", "--yes"},
  };
  for (const std::vector<std::string>& write : writes) {
    SCOPED_TRACE(write[0] + " " + write[1] + " " + write.back());
    const CliRun run = Run(write, "demo");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_EQ(run.err, "kitspan-cli: The company folder \"" + company +
                           "\" is read-only: nothing was changed. A read-only company can be "
                           "shown, checked (explode --check), previewed (explode --preview) and "
                           "exported\n");
  }
  // The flag first, then the permissions: the folder has to be writable again so that the teardown
  // can remove it even when the test does not run as root.
  unprivileged_ = false;
  setWritable(true);
  EXPECT_EQ(files(), before);
}

// The main job: a run explodes, the next finds nothing to do; a check and a
// preview store nothing; a run over every document wants a Yes.
TEST_F(CliTest, ExplodeRunsCheckAndPreviewStoreNothing) {
  // The steps build on one another in one company. The check and the preview come before the run,
  // and the export shows that they stored nothing; the run then changes documents, and the second
  // run shows that the work is not done twice.
  const std::string company = Path("explode-demo");
  ASSERT_EQ(Run({"demo-company", company}).status, 0);
  const std::string before = Run({"company", "export", company}).out;

  CliRun check = Run({"explode", company, "--kind", "inv", "--check"}, "demo");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("needs a rewrite (new or changed explosion)"), std::string::npos);
  EXPECT_NE(check.out.find("^^C"), std::string::npos);
  // Without a terminal, and with no --yes: a preview asks nothing.
  CliRun preview = Run({"explode", company, "--kind", "so", "--preview"}, "demo");
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("as the run would store it:"), std::string::npos);
  // The export holds the company's documents, so equal bytes mean that neither the check nor the
  // preview wrote to one of them.
  EXPECT_EQ(Run({"company", "export", company}).out, before);

  // No kind and no number, so this is a run over every recent document, and standard input is a
  // file. There is nobody to ask, and the missing --yes has to stop it.
  CliRun unconfirmed = Run({"explode", company}, "demo");
  EXPECT_NE(unconfirmed.status, 0);
  EXPECT_NE(unconfirmed.err.find("needs a Yes"), std::string::npos);

  CliRun first = Run({"explode", company, "--yes", "--json"}, "demo");
  ASSERT_EQ(first.status, 0) << first.err;
  const json result = json::parse(first.out);
  EXPECT_GT(result.at("changed").get<int>(), 0);
  EXPECT_FALSE(result.at("documents").empty());
  CliRun second = Run({"explode", company, "--yes"}, "demo");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("0 Documents Exploded"), std::string::npos);

  // The word is refused while the command line is parsed, which is why the status is 2 and not 1.
  CliRun refused = Run({"explode", company, "--number", "abc"}, "demo");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("\"abc\" is not a document number"), std::string::npos);
}

// A run with more rows than fit in memory writes the same rows in the table
// as in its JSON, in the same order, with the columns lined up over all of
// them.
TEST_F(CliTest, ManyRowsComeOutWholeInTheTableAndInTheJson) {
  // The same work is done twice, once as a table and once as JSON, and the rows are compared one
  // by one. The large size matters: the rows must outgrow what the program keeps in memory, which
  // is where order or column widths could go astray.
  const std::string company = Path("many-rows");
  ASSERT_EQ(Run({"demo-company", company, "--size", "3000"}).status, 0);
  // Takes documents up to 99 days old, the largest value the option accepts, so that enough
  // invoices fall into the run.
  ASSERT_EQ(Run({"options", company, "10", "99"}).status, 0);
  // The copy has to be taken before the first run. That run stores its explosions, and a second
  // run over the same folder would find nothing left to do.
  fs::copy(company, company + "-json", fs::copy_options::recursive);
  const CliRun table = Run({"explode", company, "--kind", "inv", "--yes"}, "demo");
  ASSERT_EQ(table.status, 0) << table.err;
  const CliRun listed =
      Run({"explode", company + "-json", "--kind", "inv", "--yes", "--json"}, "demo");
  ASSERT_EQ(listed.status, 0) << listed.err;

  // One line of text for each row of the JSON: type, number, code and description, joined by
  // single spaces. The table's rows are brought into the same form below.
  std::vector<std::string> expected;
  const json parsed = json::parse(listed.out);
  for (const json& document : parsed["documents"]) {
    for (const json& row : document["rows"]) {
      expected.push_back(document["type"].get<std::string>() + " " +
                         std::to_string(document["number"].get<int>()) + " " +
                         row["code"].get<std::string>() + " " +
                         row["description"].get<std::string>());
    }
  }
  ASSERT_GT(expected.size(), 5000u) << "too few rows to leave memory";
  std::vector<std::string> lines;
  // Cuts the output at its line breaks. Text after the last one would not be taken, so the count
  // below also shows that the summary ends with a line break.
  for (size_t at = 0, end; (end = table.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(table.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), expected.size() + 2) << "heading, rows, summary";
  // The columns are taken from the heading, so the test needs no fixed widths. If a wide value had
  // pushed one row to the right, its cells would be cut in the wrong place and would not match.
  const size_t code = lines[0].find("Code"), description = lines[0].find("Description");
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& line = lines[i + 1];
    // Makes sure that the line reaches into the last column before it is cut there.
    ASSERT_GT(line.size(), description) << line;
    // Cuts out one column and drops the blanks that fill it up. In "KIT   " the last character
    // that is no blank is at 2, so the text is erased from 3 on. For a cell of blanks the search
    // gives npos, npos + 1 is 0 and the whole cell is erased.
    const auto cell = [&](size_t from, size_t to) {
      std::string text = line.substr(from, to - from);
      return text.erase(text.find_last_not_of(' ') + 1);
    };
    const std::string row = cell(0, lines[0].find("Number")) + " " +
                            cell(lines[0].find("Number"), code) + " " + cell(code, description) +
                            " " + line.substr(description);
    ASSERT_EQ(row, expected[i]) << "row " << i;
  }
}

// A check and a preview store nothing: their summaries say what a run would
// do, in the words of its mode. A run by number, of one kind or of all,
// leaves every record pointer as it was.
TEST_F(CliTest, EachModeSaysWhatItFoundAndARunByNumberLeavesTheRecordPointers) {
  const std::string company = Path("summaries");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  // Unexplode has to be allowed for the last cases; without the option those commands would be
  // refused.
  ASSERT_EQ(Run({"options", company, "37", "Y"}).status, 0);
  const CliRun found = Run({"explode", company, "--kind", "inv", "--check"}, "demo");
  ASSERT_EQ(found.status, 0) << found.err;
  int needed = 0;
  // Counts the documents the check reported, one for each ": needs a rewrite". Stepping one
  // character on after a match keeps the search from finding the same place again.
  for (size_t at = 0; (at = found.out.find(": needs a rewrite", at)) != std::string::npos; ++at) {
    ++needed;
  }
  // More than one, because the summaries below are written in the plural; with a single document
  // they would read "1 document".
  ASSERT_GT(needed, 1);
  const std::string n = std::to_string(needed);
  // The cases run in this order on one company, and the later ones depend on the earlier. The
  // checks and previews leave the count as it is, the run with --yes uses it up, so the next check
  // finds 0, and after that there are explosions for --unexplode to remove from the same number of
  // documents.
  const struct {
    std::vector<std::string> arguments;
    std::string summary;
    int changed;  // the JSON's, for a run that stores nothing
  } cases[] = {
      {{"--check"}, n + " documents would be exploded", needed},
      {{"--preview", "--yes"}, n + " documents would be exploded", needed},
      {{"--number", "3", "--check"}, "1 document would be exploded", 1},
      {{"--yes"}, n + " Documents Exploded", -1},
      {{"--check"}, "0 documents would be exploded", 0},
      {{"--check", "--unexplode"}, "Explosions would be removed from " + n + " documents", needed},
      {{"--preview", "--unexplode", "--yes"},
       "Explosions would be removed from " + n + " documents",
       needed},
      {{"--unexplode", "--yes"}, "Explosions removed from " + n + " documents", -1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"explode", company, "--kind", "inv"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CliRun run = Run(arguments, "demo");
    EXPECT_EQ(run.status, 0) << run.err;
    // The line break in front is part of what is compared, so the summary has to be a whole line,
    // and a summary of 10 documents cannot pass for one of 0.
    EXPECT_TRUE(run.out.ends_with("\n" + c.summary + "\n")) << c.summary << "\n" << run.out;
    if (c.changed < 0) continue;  // run again, it would find less to do
    arguments.push_back("--json");
    // The same arguments once more with --json. That is possible only because these modes store
    // nothing, so the second run finds what the first one found.
    const json listed = json::parse(Run(arguments, "demo").out, nullptr, false);
    EXPECT_EQ(listed["summary"], c.summary);
    EXPECT_EQ(listed["changed"], c.changed) << c.summary;
  }

  // Returns the whole lines of the three record pointers from the listing. A label that is not
  // found gives "?", so a changed label does not stop the test with an exception.
  const auto pointers = [&] {
    const std::string listing = Run({"options", company}).out;
    std::vector<std::string> values;
    for (const char* label : {"(Invoices)", "(Sales Orders)", "(Purchase Orders)"}) {
      const size_t line = listing.find(std::string("Record Pointer ") + label);
      values.push_back(
          line == std::string::npos ? "?" : listing.substr(line, listing.find('\n', line) - line));
    }
    return values;
  };
  // Gives one pointer a value. With empty pointers alone, a run that cleared them would go
  // unnoticed.
  ASSERT_EQ(Run({"options", company, "5", "3"}).status, 0);
  const std::vector<std::string> before = pointers();
  // Three ways to choose the kinds: one by name, all by name, and none given. The number leads to
  // a document in each case, and the pointers must read as before after each run.
  for (const std::vector<std::string>& kind :
       {std::vector<std::string>{"--kind", "inv"}, std::vector<std::string>{"--kind", "all"},
        std::vector<std::string>{}}) {
    std::vector<std::string> arguments = {"explode", company, "--number", "12"};
    arguments.insert(arguments.end(), kind.begin(), kind.end());
    const CliRun run = Run(arguments, "demo");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(pointers(), before);
  }
}

// A document the library refuses to store keeps its row's text; the reason
// it gave follows on standard error and in the JSON document's errors.
TEST_F(CliTest, ADocumentNotSavedSaysWhy) {
  const std::string company = Path("refused");
  ASSERT_EQ(Run({"demo-company", company, "--size", "10"}).status, 0);
  // The lock is held by this object until the end of the test, so invoice 7 is open elsewhere
  // during both runs below. Letting it go earlier would let the second run save the document.
  Result<std::unique_ptr<DocumentLock>> open = LockDocument(company, kInvoiceKind, 7);
  ASSERT_TRUE(open.ok()) << open.message();
  const std::string why = "Invoice 7 is open elsewhere and cannot be saved now";
  const CliRun table = Run({"explode", company, "--kind", "inv", "--number", "7"}, "demo");
  EXPECT_EQ(table.status, 1);
  EXPECT_NE(table.out.find("ERROR - Order Update Failed\n"), std::string::npos) << table.out;
  EXPECT_NE(table.err.find(why + "\n"), std::string::npos) << table.err;
  // The failed run stored nothing, so the same command meets the same lock again; this time the
  // reason also has to be in the JSON, beside the copy on standard error.
  const CliRun listed =
      Run({"explode", company, "--kind", "inv", "--number", "7", "--json"}, "demo");
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find(why), std::string::npos) << listed.err;
  // Parsed without exceptions, so output that is not one JSON document fails at the next line,
  // with the output shown.
  const json document = json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(document.is_object()) << listed.out;
  EXPECT_EQ(document["documents"][0]["verdict"], "failed");
  EXPECT_EQ(document["errors"][0]["message"], why) << listed.out;
}

// A run that names a document fails when no kind of the run has it.
TEST_F(CliTest, ExplodeOfADocumentThatIsNotThereFails) {
  // Covers a number that no kind has, which fails with 3, and a number that at least one kind has,
  // which succeeds and only mentions the other kinds.
  const std::string company = Path("explode-missing");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  CliRun missing = Run({"explode", company, "--kind", "inv", "--number", "9999"}, "demo");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("kitspan-cli: Invoice 9999 is not there: nothing was run"),
            std::string::npos)
      << missing.err;
  // Said once for every kind that lacks it.
  CliRun none = Run({"explode", company, "--kind", "all", "--number", "9999"}, "demo");
  EXPECT_EQ(none.status, 3);
  EXPECT_EQ(none.err.find("not found"), std::string::npos) << none.err;
  // The line break in front and at the end shows that the message is a line of its own, and the
  // one sentence names all three kinds. The check above rules out a further "not found" for each
  // kind.
  EXPECT_NE(none.err.find("\nkitspan-cli: Invoice 9999, Sales Order 9999 and Purchase Order 9999 "
                          "are not there: nothing was run\n"),
            std::string::npos)
      << none.err;

  // Looked up in every kind, it need only be in one of them; those without it
  // are named once.
  CliRun found = Run({"explode", company, "--kind", "all", "--number", "5"}, "demo");
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.err.find("not found"), std::string::npos) << found.err;
  EXPECT_NE(found.err.find("\nSales Order 5 and Purchase Order 5 are not there.\n"),
            std::string::npos)
      << found.err;
}

// The run posts each invoice with the type of its kind: a credit note that
// is exploded is stored as a credit note again.
TEST_F(CliTest, ExplodedCreditNotesStayCreditNotes) {
  const std::string company = Path("credit-demo");
  ASSERT_EQ(Run({"demo-company", company, "--size", "60"}).status, 0);
  // Maps the number of each invoice to its type code, with 0 where the export has no such field.
  // The map is taken before and after the run, so a changed code, a lost invoice and a new one
  // would all show.
  const auto typeCodes = [&] {
    std::map<int, int> codes;
    const json exported = json::parse(Run({"company", "export", company}).out);
    for (const json& invoice : exported["invoices"]) {
      codes[invoice["INVOICE_NUMBER"].get<int>()] = invoice.value("INVOICE_TYPE_CODE", 0);
    }
    return codes;
  };
  const std::map<int, int> before = typeCodes();
  const CliRun run = Run({"explode", company, "--kind", "inv", "--yes", "--json"}, "demo");
  ASSERT_EQ(run.status, 0) << run.err;
  const json result = json::parse(run.out);
  int credits = 0;
  for (const json& document : result["documents"]) {
    if (document["type"] != "Crd") continue;
    ++credits;
    const int number = document["number"].get<int>();
    // The run lists these documents as credit notes, and the company held them with code 3 or 4
    // before the run, so the two views agree on what a credit note is.
    EXPECT_TRUE(before.at(number) == 3 || before.at(number) == 4) << number;
  }
  // Without at least one credit note among the exploded documents the comparison below would prove
  // nothing about them.
  ASSERT_GT(credits, 0) << run.out;
  EXPECT_EQ(typeCodes(), before);
}

TEST_F(CliTest, OptionsStartFromThePresetsAndSetOneEntry) {
  const std::string company = Path("options-demo");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  CliRun listed = Run({"options", company});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // As long as no option has been stored the listing shows the presets and says so on standard
  // error, where it does not disturb the 37 lines on standard output.
  EXPECT_NE(listed.err.find("have not been set up"), std::string::npos);
  // The n-th line, counted from 1: the start moves past n - 1 line breaks, so for 10 it skips
  // nine. The text has to have at least that many lines.
  auto line = [](const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 37);
  EXPECT_EQ(line(listed.out, 10).rfind("10 Process Records up to (days old)", 0), 0u);
  // The last three characters of the line are the value in its quotes, so the preset look-back is
  // 7 days.
  EXPECT_EQ(line(listed.out, 10).substr(line(listed.out, 10).size() - 3), "\"7\"");

  // Storing one value is enough for the options to count as set up: the note is gone from the next
  // listing.
  EXPECT_EQ(Run({"options", company, "23", "^^"}).status, 0);
  CliRun again = Run({"options", company});
  EXPECT_EQ(again.err.find("have not been set up"), std::string::npos);
  EXPECT_EQ(line(again.out, 23).substr(line(again.out, 23).size() - 4), "\"^^\"");
  // The options end at 37, so 38 is refused.
  EXPECT_NE(Run({"options", company, "38", "x"}).status, 0);

  // Values that begin with "-" are values, "--" among them; a "--" given
  // before the value still marks it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"options", company, "17", "--"},
        std::vector<std::string>{"options", company, "17", "-"},
        std::vector<std::string>{"options", company, "17", "--", "-x"}}) {
    // The value is the last word in each of the three commands. "17 --" stores the two dashes
    // themselves, while in "17 -- -x" the dashes only mark what follows and -x is stored. RunCli
    // prepares the words with WithOptionsValueMarked before the parser sees them; to the parser
    // alone they would look like options.
    const CliRun set = Run(command);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "17  Title Line One (Invoices) = \"" + command.back() + "\"\n");
    const std::string stored = line(Run({"options", company}).out, 17);
    EXPECT_TRUE(stored.ends_with("  \"" + command.back() + "\"")) << stored;
  }
}

// The text without the line endings at its end.
std::string TrimmedLines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A kitspan-cli process of a test's own, with one stream read through a
// pipe or a terminal while it runs.
class CliChild {
 public:
  // Standard error is a pipe; standard output goes to `outPath`.
  static CliChild WithPipe(const std::vector<std::string>& arguments, const fs::path& outPath) {
    // The first descriptor is the end to read from, the second the end to write to.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    CliChild child;
    child.pid_ = ::fork();
    if (child.pid_ == 0) {
      // Opened in the child, so the test process has no descriptor for the file and reads it by
      // its path after the program has ended.
      const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(fds[1], 2);
      ::close(fds[0]);
      // Does not return: the child becomes the program or ends. Were it to return, a second copy
      // of the test program would run on from here.
      Exec(arguments, "dumb", "demo");
    }
    ::close(fds[1]);
    // The parent closes its copy of the writing end first. As long as that were open, the reading
    // end would not report the end of the stream after the program had gone.
    child.fd_ = fds[0];
    return child;
  }
  // Standard output is a pipe nobody reads, closed before the program
  // starts (as `| head -1` leaves it); standard error is the pipe read.
  static CliChild WithClosedOutput(const std::vector<std::string>& arguments) {
    // Two pipes: the test reads standard error through one, and the other exists only to have its
    // reading end closed. That happens before the fork, so neither process holds it and the
    // program's first write already finds no reader.
    int err[2], out[2];
    EXPECT_EQ(::pipe(err), 0);
    EXPECT_EQ(::pipe(out), 0);
    ::close(out[0]);
    CliChild child;
    child.pid_ = ::fork();
    if (child.pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(err[0]);
      // As a shell starts it, whatever this test program does with the signal.
      ::signal(SIGPIPE, SIG_DFL);
      Exec(arguments, "dumb", "demo");
    }
    ::close(out[1]);
    ::close(err[1]);
    child.fd_ = err[0];
    return child;
  }
  // Standard input, output and error are one terminal, with TERM as given,
  // `columns` wide. Without a password KITSPAN_PASSWORD is unset.
  static CliChild WithTerminal(const std::vector<std::string>& arguments, const char* term,
                               const char* password = "demo", unsigned short columns = 100) {
    // The child gets a terminal of its own as its controlling terminal, and fd_ is the other side
    // of it. Bytes written there count as typed, so the byte for Ctrl-C makes the terminal send
    // SIGINT, as it would for a user.
    CliChild child;
    // 24 rows, the given number of columns, and no size in pixels. The progress bar is fitted to
    // the columns.
    winsize size{24, columns, 0, 0};
    child.pid_ = ::forkpty(&child.fd_, nullptr, nullptr, &size);
    if (child.pid_ == 0) Exec(arguments, term, password);
    return child;
  }
  // As WithTerminal, with `typed` typed before the program starts.
  static CliChild WithTypedAhead(const std::vector<std::string>& arguments,
                                 const std::string& typed) {
    CliChild child;
    winsize size{24, 100, 0, 0};
    child.pid_ = ::forkpty(&child.fd_, nullptr, nullptr, &size);
    if (child.pid_ == 0) {
      // The typing is waiting on the terminal before the program starts.
      for (int waiting = 0; waiting < static_cast<int>(typed.size());) {
        // Asks how many typed bytes can be read now. In its usual line mode a terminal offers
        // whole lines only, so the typed text has to end with a line break; for the four letters
        // and the break in the test the loop waits until 5 bytes are there. If the question fails,
        // the loop is left so that the child cannot hang in it.
        if (::ioctl(0, FIONREAD, &waiting) != 0) break;
        if (waiting < static_cast<int>(typed.size())) ::usleep(1000);
      }
      // No password is passed in the environment, so the program has to take it from the terminal.
      Exec(arguments, "xterm", nullptr);
    }
    // Written by the parent while the child still waits in its loop, and therefore before the
    // program has started.
    child.Write(typed);
    return child;
  }
  // Closes the stream and nothing more. The process is neither ended nor waited for here, so a
  // test calls Wait before the object goes.
  ~CliChild() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The moved-from object gets -1 as its descriptor, so that its destructor does not close the
  // stream the new object goes on reading. Declaring this constructor also rules out copies, of
  // which two would close the same descriptor.
  CliChild(CliChild&& other) noexcept
      : pid_(other.pid_), fd_(std::exchange(other.fd_, -1)), read_(std::move(other.read_)) {}

  // True when the terminal shows what is typed: its settings, read on this
  // side, also after the program has gone.
  bool Echo() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(fd_, &settings), 0);
    return (settings.c_lflag & ECHO) != 0;
  }
  // Waits, up to 60 s, for the program to turn the echo off: false then.
  bool WaitForEchoOff() const {
    // Having read the prompt does not prove that the echo is off already, so the tests wait for it
    // before they type. There is no event for such a change; the settings are looked at once a
    // millisecond.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Echo() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Echo();
  }

  // Reads until `text` has come or the stream ended; false after 60 s.
  bool ReadUntil(const std::string& text) {
    // The search covers everything read since the start, so a text that came earlier is found
    // without waiting. The deadline is looked at between reads, and one read may itself wait 60
    // seconds, so giving up can take about two minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome()) return false;
    }
    return true;
  }
  void Write(const std::string& text) {
    // Meant for a child with a terminal, where fd_ works in both directions. With a pipe fd_ is
    // the reading end, and the write would fail.
    EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // To be used before Wait: once the process has been waited for, its number may be given to
  // another one.
  void Signal(int signal) { ::kill(pid_, signal); }
  // True while the process has a handler of its own for SIGINT.
  bool CatchesInterrupt() const {
    // Linux shows the signals a process handles in this file, as a hexadecimal mask after
    // "SigCgt:". The tests use it to see that the program has taken the first Ctrl-C.
    std::ifstream file("/proc/" + std::to_string(pid_) + "/status");
    const std::string status((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
    const size_t at = status.find("SigCgt:\t");
    EXPECT_NE(at, std::string::npos) << status;
    if (at == std::string::npos) return false;
    // The label with its tab is 8 characters long, and the mask after it has 16 hexadecimal
    // digits.
    const unsigned long long caught = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    // Signal n is bit n - 1 of the mask. SIGINT is 2, so its bit is 1 and the value tested is 2.
    return (caught & (1ull << (SIGINT - 1))) != 0;
  }
  // Reads to the end and waits for the process: its wait status.
  int Wait() {
    // The stream is emptied before the wait. A program that still has more to write than a pipe or
    // terminal holds would block, and waiting for it first would then go on for ever.
    while (ReadSome()) {
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The raw wait status, not an exit status: callers take it apart with WIFEXITED and
    // WIFSIGNALED, because several tests have to tell an exit with 130 from an end by the signal.
    return status;
  }
  const std::string& read() const { return read_; }

 private:
  // Private, so that an object can only come from one of the functions above, which give it a
  // process and a stream.
  CliChild() = default;
  [[noreturn]] static void Exec(const std::vector<std::string>& arguments, const char* term,
                                const char* password) {
    // Runs in the forked child, so the changes to the environment do not touch the test process.
    // The variable is removed when there is no password, because it could be set in the shell that
    // started the tests. If the program cannot be started the child leaves with _exit and 127, the
    // status shells use for this, and skips the exit handlers it shares with the test program.
    if (password) {
      ::setenv("KITSPAN_PASSWORD", password, 1);
    } else {
      ::unsetenv("KITSPAN_PASSWORD");
    }
    ::setenv("TERM", term, 1);
    std::vector<char*> argv;
    std::string program = KITSPAN_CLI_PATH;
    argv.push_back(program.data());
    // The argument list takes pointers to char that are not const, so the words are copied. The
    // copies and the program's name have to live until execv has been called, which is why they
    // are local variables here and not temporaries.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    // The list has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  bool ReadSome() {
    pollfd waiting{fd_, POLLIN, 0};
    // 0 means that nothing came for 60 seconds, a negative value that the call failed. Both end
    // the reading, so a program that falls silent does not hold up the test here for longer than
    // that.
    if (::poll(&waiting, 1, 60'000) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return false;  // the end, or EIO once a terminal's process has gone
    read_.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::string read_;
};

// The password is read from the terminal without echo, and the terminal
// gets its echo back however the prompt ends: Enter, the end of the input,
// Ctrl-C, or a signal from outside.
TEST_F(CliTest, ThePasswordPromptLeavesTheTerminalAsItWas) {
  const std::string company = Path("prompt");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  // An ending is either something typed or a signal, and the program then either exits or dies of
  // a signal. exitStatus is looked at only when endedBy is 0.
  struct Ending {
    const char* name;
    std::string typed;  // what the user types at the prompt
    int signal;         // or a signal sent to the program
    int exitStatus;     // or the signal that ends it
    int endedBy;
  };
  // The byte 0x04 on an empty line ends the input, so there is no password and the status is 4.
  // 0x03 and 0x1C are turned into SIGINT and SIGQUIT by the terminal. In the four cases with a
  // signal the program has to end by that same signal, so that a shell sees how it ended.
  const std::vector<Ending> endings = {
      {"Enter", "demo\n", 0, 0, 0},      {"end of input", "\x04", 0, 4, 0},
      {"Ctrl-C", "\x03", 0, 0, SIGINT},  {"Ctrl-\\", "\x1c", 0, 0, SIGQUIT},
      {"kill", "", SIGTERM, 0, SIGTERM}, {"hang-up", "", SIGHUP, 0, SIGHUP},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    CliChild child =
        CliChild::WithTerminal({"show", company, "inv", "1"}, "xterm", /*password=*/nullptr);
    ASSERT_TRUE(child.ReadUntil("Password for MANAGER: ")) << child.read();
    // Nothing is typed before the echo is off; text typed earlier would be shown by the terminal
    // and make the last check of the loop fail.
    ASSERT_FALSE(child.WaitForEchoOff()) << "the password would be shown";
    if (ending.signal != 0) {
      child.Signal(ending.signal);
    } else {
      child.Write(ending.typed);
    }
    const int status = child.Wait();
    if (ending.endedBy != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << child.read();
      EXPECT_EQ(WTERMSIG(status), ending.endedBy);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << child.read();
      EXPECT_EQ(WEXITSTATUS(status), ending.exitStatus) << child.read();
    }
    // The settings belong to the terminal and not to the program, so they can still be read here
    // after it has ended, and a user's shell would find them in the same state.
    EXPECT_TRUE(child.Echo()) << "the terminal was left without echo";
    // The terminal shows a typed line break as these two characters, so this is how the password
    // would appear in the output if it had been echoed.
    EXPECT_EQ(child.read().find("demo\r\n"), std::string::npos) << child.read();
  }
}

// A run that stops on the way says why once, as its failure, after the table.
TEST_F(CliTest, TheReasonARunStoppedIsSaidOnce) {
  const std::string company = Path("held");
  ASSERT_EQ(Run({"demo-company", company, "--size", "10"}).status, 0);
  // Another run holds the company for writing past the busy timeout.
  sqlite3* other = nullptr;
  // A second connection to the company's database, opened by the test itself, plays the part of
  // the other run.
  ASSERT_EQ(sqlite3_open(Utf8OfPath(fs::path(company) / "company.db").c_str(), &other), SQLITE_OK);
  // Takes the write lock at once, before anything is written, and holds it while the program runs.
  // Other connections may still read, so the run can log in and look at its documents before it
  // fails to write.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const CliRun run = Run({"explode", company, "--kind", "inv", "--yes"}, "demo");
  // Closing the connection rolls back the open transaction and so lets go of the lock.
  sqlite3_close(other);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string reason = "another run holds the company";
  const size_t first = run.err.find(reason);
  ASSERT_NE(first, std::string::npos) << run.err;
  // A second search from just after the first match has to find nothing, so the reason is given
  // neither by the row nor by a note in addition to the final message.
  EXPECT_EQ(run.err.find(reason, first + 1), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("kitspan-cli: The run stopped before changing Invoice "),
            std::string::npos)
      << run.err;
}

// A password typed before the prompt appeared is read as the password.
TEST_F(CliTest, APasswordTypedAheadOfThePromptIsRead) {
  const std::string company = Path("typed-ahead");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  CliChild child = CliChild::WithTypedAhead({"show", company, "inv", "1"}, "demo\n");
  // Kept in a variable and not asserted at once, so that the lines below can still end a program
  // that is waiting for input and collect its status.
  const bool shown = child.ReadUntil("Stock code");
  if (!shown) child.Write("\x04");  // still waiting for a password: the input ends
  const int status = child.Wait();
  EXPECT_TRUE(shown) << child.read();
  ASSERT_TRUE(WIFEXITED(status)) << child.read();
  EXPECT_EQ(WEXITSTATUS(status), 0) << child.read();
  // The prompt is written even though the answer was already waiting.
  EXPECT_NE(child.read().find("Password for MANAGER: "), std::string::npos) << child.read();
  EXPECT_TRUE(child.Echo()) << "the terminal was left without echo";
}

// A company whose run takes long enough to be stopped part way: every
// invoice in the look-back period.
class LongRunCliTest : public CliTest {
 protected:
  // Makes the company once, because 3000 documents take time, and widens the look-back to 99 days
  // so that many of them belong to the run. When the tests run in one process they share it, so a
  // later one may find documents that an earlier one has already exploded.
  static void SetUpTestSuite() {
    CliTest::SetUpTestSuite();
    ASSERT_EQ(Run({"demo-company", Path("long"), "--size", "3000"}).status, 0);
    ASSERT_EQ(Run({"options", Path("long"), "10", "99"}).status, 0);
  }
};

// The first Ctrl-C stops the run after the document in hand: the rows so
// far, the summary with " (stopped)", the record pointer stored, exit 130.
TEST_F(LongRunCliTest, TheFirstCtrlCStopsAfterTheDocumentInHand) {
  // Standard output goes to a file, because the test is busy with standard error, on which the
  // progress text comes that tells it when to send the signal.
  const fs::path out = root_ / "stopped-out";
  CliChild child = CliChild::WithPipe({"explode", Path("long"), "--kind", "inv", "--yes"}, out);
  // At once: the scan looks for a stop every 20th document, so some are done
  // first, and waiting longer would let a fast run reach its end.
  ASSERT_TRUE(child.ReadUntil("Exploding Invoices")) << child.read();
  child.Signal(SIGINT);
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal: " << child.read();
  // 130 as an exit status of the program's own. A program killed by the signal would be shown with
  // the same number by a shell, so the line above has to rule that out first.
  EXPECT_EQ(WEXITSTATUS(status), 130) << child.read();
  EXPECT_NE(child.read().find("kitspan-cli: The run was stopped"), std::string::npos)
      << child.read();
  const std::string printed = ReadText(out);
  EXPECT_EQ(printed.rfind("Type  Number", 0), 0u) << "the rows of the documents done";
  const size_t summary = printed.find(" Documents Exploded (stopped)\n");
  ASSERT_NE(summary, std::string::npos) << printed.substr(printed.size() - 200);
  // Goes back from the words of the summary to the start of their line and reads the number there;
  // stoi stops at the first character that is no digit. From "57 Documents Exploded (stopped)" it
  // would take 57.
  const int exploded = std::stoi(printed.substr(printed.rfind('\n', summary) + 1));
  EXPECT_GT(exploded, 0);
  // How far it got before the signal depends on the machine's speed; that
  // it stopped short of the end shows in the next run below, which finds
  // documents left to explode.

  // The record pointer was stored, and the documents not reached are
  // exploded by the next run.
  const std::string options = Run({"options", Path("long")}).out;
  // The line break before the 4 keeps the search from matching inside another number, such as 14.
  const size_t pointer = options.find("\n4  Record Pointer (Invoices)");
  ASSERT_NE(pointer, std::string::npos) << options;
  const std::string line =
      options.substr(pointer + 1, options.find('\n', pointer + 1) - pointer - 1);
  // An empty value is shown as two quotes, so a line that ends with them would mean that no
  // pointer had been stored.
  EXPECT_FALSE(line.ends_with("\"\"")) << line;
  const CliRun rest = Run({"explode", Path("long"), "--kind", "inv", "--yes", "--json"}, "demo");
  EXPECT_EQ(rest.status, 0) << rest.err;
  // Documents were left over, so the first run did stop early, and they were still found although
  // the pointer had moved on.
  EXPECT_GT(json::parse(rest.out).at("changed").get<int>(), 0);
}

// A second Ctrl-C ends the program at once. A run that stores its
// documents takes long enough, after the first, for the second to come.
TEST_F(LongRunCliTest, TheSecondCtrlCEndsAtOnce) {
  CliChild child = CliChild::WithPipe(
      {"explode", Path("long"), "--kind", "inv", "--yes", "--refresh"}, root_ / "ended-out");
  ASSERT_TRUE(child.ReadUntil("Exploding Invoices")) << child.read();
  child.Signal(SIGINT);
  // The second one once the first has been taken: its handler is then gone.
  while (child.CatchesInterrupt()) std::this_thread::yield();
  child.Signal(SIGINT);
  const int status = child.Wait();
  // Ended by the signal and not by an exit with 130: once the first Ctrl-C has been taken, the
  // second meets the system's default action.
  ASSERT_TRUE(WIFSIGNALED(status)) << child.read();
  EXPECT_EQ(WTERMSIG(status), SIGINT);
}

// A run over thousands of documents draws its bar at most ten times a
// second, however fast or slow the machine: a few kilobytes, not a line per
// document.
TEST_F(LongRunCliTest, TheProgressBarIsDrawnAtMostTenTimesASecond) {
  // Measured from before the start to after the end of the program, so the time also includes its
  // start and login. That can only raise the number of drawings allowed, not lower it.
  const auto start = std::chrono::steady_clock::now();
  CliChild child = CliChild::WithTerminal(
      {"explode", Path("long"), "--kind", "inv", "--check", "--json"}, "xterm");
  EXPECT_EQ(WEXITSTATUS(child.Wait()), 0) << child.read().substr(0, 2000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t drawings = 0;
  // Each drawing starts with a return to the beginning of the line and an opening bracket, so
  // counting the pair counts the drawings, whatever they show.
  for (size_t at = child.read().find("\r["); at != std::string::npos;
       at = child.read().find("\r[", at + 1)) {
    ++drawings;
  }
  EXPECT_GT(drawings, 0u);
  // Ten a second, and the call's first and last.
  EXPECT_LE(drawings, static_cast<size_t>(seconds * 10) + 3) << seconds << " s";
}

// On a terminal the bar fits the terminal's width, ends at 100% and its
// line is cleared before the report; TERM=dumb has no bar, nor has a run
// whose error stream is a file.
TEST_F(CliTest, TheProgressBarEndsFullAndClearsItsLine) {
  const std::string company = Path("progress");
  // One width above the bar's limit and one below it, to see both the fixed limit and the fit to a
  // narrow terminal.
  for (const unsigned short columns : {100, 40}) {
    SCOPED_TRACE(columns);
    const std::string fresh = company + "-" + std::to_string(columns);
    ASSERT_EQ(Run({"demo-company", fresh, "--size", "40"}).status, 0);
    // The bar takes at most 78 characters and leaves the last column free: 78 on a terminal of 100
    // columns, 39 on one of 40.
    const size_t usable = std::min<size_t>(78, columns - 1);
    // Clearing the line means to go to its start, write blanks over the full length of the bar and
    // go back to the start, so that the next text begins in the first column.
    const std::string cleared = "\r" + std::string(usable, ' ') + "\r";
    CliChild bar = CliChild::WithTerminal({"explode", fresh, "--kind", "inv", "--yes"}, "xterm",
                                          "demo", columns);
    EXPECT_EQ(WEXITSTATUS(bar.Wait()), 0) << bar.read();
    const std::string& shown = bar.read();
    // The last drawing at 100% has to come before the last clearing; a bar drawn after it would be
    // left standing in the report.
    const size_t full = shown.rfind("] 100% ");
    const size_t clear = shown.rfind(cleared);
    ASSERT_NE(full, std::string::npos) << shown;
    ASSERT_NE(clear, std::string::npos) << shown;
    EXPECT_LT(full, clear);
    EXPECT_NE(shown.find(cleared + "Type  Number"), std::string::npos)
        << "the report starts on the cleared line:\n"
        << shown;
    for (size_t at = shown.find("\r["); at != std::string::npos; at = shown.find("\r[", at + 1)) {
      const size_t end = shown.find('\r', at + 1);
      // From the bracket to the next return to the start of the line is one drawing. If it were
      // longer than the usable width, the terminal could wrap it and the return would no longer
      // reach its beginning.
      EXPECT_LE(end - at - 1, usable) << shown.substr(at + 1, end - at - 1);
    }
  }
  ASSERT_EQ(Run({"demo-company", company, "--size", "40"}).status, 0);
  ASSERT_EQ(Run({"options", company, "1", "Y"}).status, 0);

  CliChild dumb =
      CliChild::WithTerminal({"explode", company, "--kind", "inv", "--yes", "--refresh"}, "dumb");
  EXPECT_EQ(WEXITSTATUS(dumb.Wait()), 0) << dumb.read();
  // The percent sign stands in each drawing of the bar, so its absence shows that none was made.
  EXPECT_EQ(dumb.read().find('%'), std::string::npos) << dumb.read();

  const CliRun file = Run({"explode", company, "--kind", "inv", "--yes", "--refresh"}, "demo");
  EXPECT_EQ(file.status, 0);
  // With standard error in a file, returns to the start of the line would only litter it, so there
  // may be none.
  EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
}

// On a terminal a run over every recent document is asked for with [y/N]:
// only y or yes runs it; Enter and the end of input do not.
TEST_F(CliTest, TheQuestionOnATerminalDefaultsToNo) {
  const std::string company = Path("question");
  ASSERT_EQ(Run({"demo-company", company, "--size", "10"}).status, 0);
  struct Answer {
    std::string typed;
    int status;
  };
  // The answers that must not run anything come first and the y last, so that the documents are
  // still there to be exploded when it is given. The byte 0x04 ends the input without an answer.
  const std::vector<Answer> answers = {{"\n", 1}, {"\x04", 1}, {"n\n", 1}, {"y\n", 0}};
  for (const Answer& answer : answers) {
    // With TERM=dumb there is no progress bar, so the output holds just the question and the
    // report.
    CliChild child = CliChild::WithTerminal({"explode", company, "--kind", "so"}, "dumb");
    ASSERT_TRUE(child.ReadUntil("[y/N] ")) << child.read();
    EXPECT_NE(child.read().find("Explode every one of the sales orders dated on or after "),
              std::string::npos)
        << child.read();
    child.Write(answer.typed);
    const int status = child.Wait();
    EXPECT_EQ(WEXITSTATUS(status), answer.status) << answer.typed << child.read();
    if (answer.status != 0) {
      EXPECT_NE(child.read().find("Nothing was run: the answer was not Yes"), std::string::npos);
    }
  }
  // A check and a preview store nothing and ask nothing, on a terminal too.
  for (const char* mode : {"--check", "--preview"}) {
    // Runs after the y above, when there may be nothing left to explode; the words searched for
    // below are therefore those of the summary, which comes with a count of 0 too.
    CliChild child = CliChild::WithTerminal({"explode", company, "--kind", "so", mode}, "dumb");
    EXPECT_EQ(WEXITSTATUS(child.Wait()), 0) << mode << child.read();
    EXPECT_EQ(child.read().find("[y/N]"), std::string::npos) << mode << child.read();
    EXPECT_NE(child.read().find(" would be exploded"), std::string::npos) << mode << child.read();
  }
  // Unexplode asks, and sums up, in its own words.
  CliChild child =
      CliChild::WithTerminal({"explode", company, "--kind", "so", "--unexplode"}, "dumb");
  // The explosions made by the y above are what this removes. The whole word yes is typed here, so
  // both accepted answers are covered.
  ASSERT_TRUE(child.ReadUntil("[y/N] ")) << child.read();
  EXPECT_NE(child.read().find("Remove the explosions from every one of the sales orders"),
            std::string::npos)
      << child.read();
  child.Write("yes\n");
  EXPECT_EQ(WEXITSTATUS(child.Wait()), 0) << child.read();
  EXPECT_NE(child.read().find("Explosions removed from "), std::string::npos) << child.read();
  EXPECT_EQ(child.read().find("Documents Exploded"), std::string::npos) << child.read();
}

// Each exit status for the command lines that give it, with the first words
// of the message.
TEST_F(CliTest, ExitStatusesTellWhatHappened) {
  // Prepares one company for each situation the list needs: an ordinary one, one with its kinds
  // switched off, one that does not allow Unexplode, one of an older data version, and one inside
  // an ACCDATA folder. The table then runs a command against them and compares the status and the
  // start of the message.
  const std::string company = Path("statuses");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  const std::string noKinds = Path("statuses-no-kinds");
  ASSERT_EQ(Run({"demo-company", noKinds, "--size", "5"}).status, 0);
  // Options 1 to 3 switch the three kinds of document on and off. With all of them off a run has
  // nothing to do, which gives status 3.
  for (const char* n : {"1", "2", "3"}) ASSERT_EQ(Run({"options", noKinds, n, "N"}).status, 0);
  const std::string noUnexplode = Path("statuses-no-unexplode");
  ASSERT_EQ(Run({"demo-company", noUnexplode, "--size", "5"}).status, 0);
  ASSERT_EQ(Run({"options", noUnexplode, "37", "N"}).status, 0);
  // Turns the first "30" of the text, the data version, into 20. At that version a line
  // description holds 60 characters.
  WriteText(root_ / "old.json",
            std::string(kSmallCompany).replace(std::string(kSmallCompany).find("30"), 2, "20"));
  ASSERT_EQ(Run({"company", "import", Path("old.json"), Path("old")}).status, 0);
  const std::string nowhere = Path("nowhere");
  // A Sage user's own path: the company's data directory, its data in ACCDATA.
  const std::string dataDirectory = Path("sage-user/Company.000");
  ASSERT_EQ(Run({"demo-company", dataDirectory + "/ACCDATA", "--size", "5"}).status, 0);
  // A folder that holds something, but no company.
  const std::string notACompany = Path("sage-user");
  // One character more than a line description holds at data version 20. The same value is
  // accepted for the ordinary company and refused for the old one.
  const std::string long61(61, 'x');
  ASSERT_EQ(Run({"options", company, "10", "7"}).status, 0);

  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> password;
    int status;
    // The start of standard output for 0; of the first line of standard
    // error for 2, of its last line for the others.
    std::string message;
  };
  // The commands run in this order, and those that set an option change the company for the ones
  // after them. Document numbers are refused for three reasons: a character that is no digit, as
  // in "1.5", "+5" or an empty word; a value below 1; or one too large for int32_t, where
  // 2147483648 is the first. "exlpode" has two letters swapped, which counts as one slip, well
  // below the limit of 7 / 2 + 2 = 5.
  const std::vector<Case> cases = {
      {{"--version"}, {}, 0, "kitspan-cli 1."},
      {{"explod", company},
       {},
       2,
       "kitspan-cli: unknown command \"explod\": did you mean \"explode\"?"},
      {{"exlpode", company},
       {},
       2,
       "kitspan-cli: unknown command \"exlpode\": did you mean \"explode\"?"},
      {{"show", company, "INV", "1"}, "demo", 0, "Invoice 1 ("},
      {{"show", company, "Po", "1"}, "demo", 0, "Purchase Order 1"},
      {{"show", company, "inv", "abc"},
       "demo",
       2,
       "kitspan-cli: NUMBER: \"abc\" is not a document number"},
      {{"show", company, "invoice", "1"},
       "demo",
       2,
       "kitspan-cli: KIND: \"invoice\" is not a kind of document"},
      {{"show", company, "inv", "9999"}, "demo", 3, "kitspan-cli: Invoice 9999 not found"},
      {{"show", company, "inv", "1"}, "wrong", 4, "kitspan-cli: Cannot open the company"},
      {{"show", nowhere, "inv", "1"},
       "demo",
       1,
       "kitspan-cli: \"" + nowhere +
           "\" is not a company folder (it holds no setup.dta): make "
           "one with \"kitspan-cli demo-company " +
           nowhere + "\""},
      {{"show", dataDirectory, "INV", "1"}, "demo", 0, "Invoice 1 ("},
      {{"options", dataDirectory, "10"}, {}, 0, "10 Process Records"},
      {{"show", notACompany, "inv", "1"},
       "demo",
       1,
       "kitspan-cli: \"" + notACompany +
           "\" is not a company folder (it holds no setup.dta, and no ACCDATA folder inside it "
           "does): give the data folder of a Sage company, as Sage's About window shows it"},
      {{"explode", company, "--number", "1.5"},
       "demo",
       2,
       "kitspan-cli: --number: \"1.5\" is not a document number"},
      {{"explode", company, "--number", "2abc"}, "demo", 2, "kitspan-cli: --number: \"2abc\""},
      {{"explode", company, "--number", "1e2"}, "demo", 2, "kitspan-cli: --number: \"1e2\""},
      {{"explode", company, "--number", "0"}, "demo", 2, "kitspan-cli: --number: \"0\""},
      // The word is refused as it is read, before the option given twice is.
      {{"explode", company, "--number", "1", "--number", "x"},
       "demo",
       2,
       "kitspan-cli: --number: \"x\" is not a document number"},
      {{"show", company, "inv", "2147483648"},
       "demo",
       2,
       "kitspan-cli: NUMBER: \"2147483648\" is not a document number: give a whole number from "
       "1 to 2147483647"},
      {{"journal", "show", company, "any", "--number", "+5"},
       "demo",
       2,
       "kitspan-cli: --number: \"+5\" is not a document number"},
      {{"journal", "restore", company, "any", "--number", "", "--yes"},
       "demo",
       2,
       "kitspan-cli: --number: \"\" is not a document number"},
      {{"explode", company, "--kind", "So", "--number", "3", "--check"}, "demo", 0, "SO 3: "},
      {{"explode", company, "--kind", "inv", "--number", "9999"},
       "demo",
       3,
       "kitspan-cli: Invoice 9999 is not there"},
      {{"explode", company, "--kind", "all", "--number", "7", "--check"},
       "demo",
       0,
       "The number names a document of each kind of the run: Invoice 7, Sales Order 7 and Purchase "
       "Order 7."},
      {{"explode", company},
       "demo",
       1,
       "kitspan-cli: Nothing was run: a run over every recent document needs a Yes"},
      {{"explode", company, "--yes"},
       "wrong",
       4,
       "kitspan-cli: Nothing was run: the login as MANAGER was refused"},
      {{"explode", company, "--yes", "--user", "NOBODY"},
       "demo",
       4,
       "kitspan-cli: Nothing was run: the login as NOBODY was refused"},
      {{"explode", company, "--yes"}, {}, 4, "kitspan-cli: No password for MANAGER"},
      {{"explode", nowhere, "--yes"},
       "demo",
       1,
       "kitspan-cli: \"" + nowhere + "\" is not a company folder"},
      {{"explode", noKinds, "--yes"}, "demo", 3, "kitspan-cli: No kind of document is enabled"},
      {{"explode", noUnexplode, "--unexplode", "--yes"},
       "demo",
       1,
       "kitspan-cli: Unexplode is not allowed for this company: option 37 \"Allow Unexplode\" is "
       "off"},
      {{"options", company, "10", "0"},
       {},
       2,
       "kitspan-cli: Option 10 \"Process Records up to (days old)\" takes a whole number of days "
       "from 1 to 99"},
      {{"options", company, "10", "7.5"}, {}, 2, "kitspan-cli: Option 10 "},
      {{"options", company, "10", "99"}, {}, 0, "10  Process Records up to (days old) = \"99\""},
      {{"options", company, "1", "yes"},
       {},
       2,
       "kitspan-cli: Option 1 \"Explode Invoices\" takes Y or N"},
      {{"options", company, "4", "12a"},
       {},
       2,
       "kitspan-cli: Option 4 \"Record Pointer (Invoices)\" takes a document number"},
      {{"options", company, "4", ""}, {}, 0, "4  Record Pointer (Invoices) = \"\""},
      {{"options", company, "27", "S2"},
       {},
       2,
       "kitspan-cli: Option 27 \"Assembly Line Type (Invoices)\" takes M, S1 or S3"},
      {{"options", company, "14", "%Q x %p - %D"},
       {},
       2,
       "kitspan-cli: Option 14 \"BOM Line Layout (Invoices)\" uses %p, which is not a variable"},
      {{"options", company, "17", "100% %A %U"},
       {},
       0,
       "17  Title Line One (Invoices) = \"100% %A %U\""},
      {{"options", company, "14", "%Q x \x1B[31m%P"},
       {},
       2,
       "kitspan-cli: Option 14 \"BOM Line Layout (Invoices)\" holds the control character "
       "U+001B (escape): it takes printable text only: \"%Q x \\x1B[31m%P\" is not stored"},
      {{"options", company, "23", "^^\t"},
       {},
       2,
       "kitspan-cli: Option 23 \"Indent Characters\" holds the control character U+0009 (tab)"},
      {{"options", company, "30", long61}, {}, 0, "30  Assembly Line Layout (Invoices)"},
      {{"options", Path("old"), "30", long61},
       {},
       2,
       "kitspan-cli: Option 30 \"Assembly Line Layout (Invoices)\" holds 61 characters besides "
       "its variables, but a line description holds 60 at data version 20"},
      {{"options", nowhere}, {}, 1, "kitspan-cli: \"" + nowhere + "\" is not a company folder"},
      {{"company", "export", company, Path("no/such/folder/x.json")},
       {},
       1,
       "kitspan-cli: Cannot write \"" + Path("no/such/folder/x.json") + "\": the folder \""},
      {{"company", "export", nowhere},
       {},
       1,
       "kitspan-cli: \"" + nowhere + "\" is not a company folder"},
  };
  for (const Case& c : cases) {
    std::string line = "kitspan-cli";
    for (const std::string& argument : c.arguments) line += " " + argument;
    const CliRun run = Run(c.arguments, c.password);
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    // Without its last line break the text after the final one that is left is the last line
    // itself, and not an empty string.
    const std::string err = TrimmedLines(run.err);
    std::string shown = run.out;
    // For a wrong command line the message comes first and the usage follows. For other failures
    // the message comes last, because notes or progress may have been written before it. A text of
    // one line works too: rfind gives npos, and npos + 1 is 0.
    if (c.status == 2) {
      shown = err.substr(0, err.find('\n'));
    } else if (c.status != 0) {
      shown = err.substr(err.rfind('\n') + 1);
    } else if (c.message.starts_with("The number")) {
      shown = err.substr(err.find("The number"));
    }
    EXPECT_EQ(shown.rfind(c.message, 0), 0u) << line << ":\n" << shown;
  }
  EXPECT_FALSE(fs::exists(root_ / "no")) << "no folder is made for an export";
}

// Output that cannot be written fails the command, on standard output and
// in a file.
TEST_F(DemoCliTest, OutputThatCannotBeWrittenIsAnError) {
  // The device accepts being opened and fails each write as a full disk does. Systems without it
  // cannot run this test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // One command line for each way of producing output, --help among them, because the help is
  // written by RunCli itself and not by a command. The run over the shared company is a check, so
  // it leaves the company as it is.
  const std::vector<std::vector<std::string>> toStandardOutput = {
      {"show", Path("demo"), "inv", "1"},
      {"show", Path("demo"), "inv", "1", "--json"},
      {"company", "export", Path("demo")},
      {"options", Path("demo")},
      {"explode", Path("demo"), "--check", "--kind", "inv"},
      {"--help"},
  };
  for (const std::vector<std::string>& arguments : toStandardOutput) {
    // The password is given to each of them, also to those that do not log in, so that one loop
    // serves for the whole list.
    const CliRun run = Run(arguments, "demo", "", "/dev/full");
    EXPECT_EQ(run.status, 1) << arguments[0];
    EXPECT_NE(run.err.find("kitspan-cli: the output could not be written"), std::string::npos)
        << arguments[0] << ": " << run.err;
  }
  // A reader that has gone: the same exit status, not the signal's.
  for (const std::vector<std::string>& arguments : toStandardOutput) {
    CliChild child = CliChild::WithClosedOutput(arguments);
    const int status = child.Wait();
    // Writing to a pipe without a reader ends a program by SIGPIPE unless it arranges otherwise.
    // Here it has to go on, notice the failed write and report it.
    ASSERT_TRUE(WIFEXITED(status)) << arguments[0] << " ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << arguments[0];
    EXPECT_NE(child.read().find("kitspan-cli: the output could not be written"), std::string::npos)
        << arguments[0] << ": " << child.read();
  }
  // The same device, now as the FILE argument, so the program opens it itself and the message has
  // to name it.
  const CliRun file = Run({"company", "export", Path("demo"), "/dev/full"});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err.rfind("kitspan-cli: Cannot write the export to \"/dev/full\"", 0), 0u)
      << file.err;
  // Writing a new file and renaming it over the path would put an ordinary file in the place of
  // the device.
  EXPECT_TRUE(fs::is_character_file("/dev/full")) << "the device is written to, never replaced";
}

// With --json standard output holds one JSON document, whatever the mode
// and however the run ends.
TEST_F(CliTest, JsonIsOneDocumentInEveryMode) {
  const std::string company = Path("json");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  ASSERT_EQ(Run({"options", company, "1", "Y"}).status, 0);
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string mode;
    std::string verdict;  // of every document listed
  };
  // The order is part of the test. The check and the preview still find documents to rewrite, the
  // run rewrites them, the check after it finds them unchanged, and --unexplode rewrites them once
  // more. The last case lacks --yes, so it is refused before it has a document to list.
  const std::vector<Case> cases = {
      {{"--check", "--kind", "inv"}, 0, "check", "rewrite_needed"},
      {{"--preview", "--kind", "inv", "--yes"}, 0, "preview", "rewrite_needed"},
      {{"--kind", "inv", "--yes"}, 0, "run", "rewritten"},
      {{"--check", "--kind", "inv"}, 0, "check", "unchanged"},
      {{"--unexplode", "--kind", "inv", "--yes"}, 0, "run", "rewritten"},
      {{"--kind", "inv", "--number", "9999"}, 3, "run", "not_found"},
      {{"--kind", "inv"}, 1, "run", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"explode", company, "--json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const CliRun run = Run(arguments, "demo");
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The whole of standard output is parsed, so a heading, a summary or a second document beside
    // the JSON would make this fail.
    const json document = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << run.out;
    EXPECT_EQ(document["mode"], c.mode);
    // This follows the mode and not the outcome: it is also true for the run that found no
    // document and for the one that was refused.
    EXPECT_EQ(document["stored"], c.mode == "run");
    EXPECT_EQ(document["exit_status"], c.status);
    // The list of errors is empty exactly when the status is 0, so a script may look at either.
    EXPECT_EQ(document["errors"].empty(), c.status == 0);
    if (c.verdict.empty()) {
      EXPECT_TRUE(document["documents"].empty());
      continue;
    }
    ASSERT_FALSE(document["documents"].empty()) << run.out;
    for (const json& listed : document["documents"]) {
      EXPECT_EQ(listed["verdict"], c.verdict) << listed.dump();
      EXPECT_TRUE(listed["number"].is_number_integer());
      if (c.mode == "check") {
        EXPECT_TRUE(listed.contains("entries"));
      }
      if (c.mode == "preview") {
        EXPECT_FALSE(listed["new_lines"].empty());
      }
    }
  }
  // Fails before there is a company to log in to, and still has to give one JSON document, with
  // the message in its errors.
  const CliRun notCompany = Run({"explode", Path("nowhere"), "--json", "--yes"}, "demo");
  EXPECT_EQ(notCompany.status, 1);
  const json failed = json::parse(notCompany.out);
  EXPECT_EQ(failed["errors"][0]["message"].get<std::string>().find("is not a company folder") !=
                std::string::npos,
            true)
      << notCompany.out;
}

// A run's journal: listed, each document shown before and after, and the
// run put back, which leaves the company as it was before the run; a
// document changed since is left alone.
TEST_F(CliTest, JournalListsShowsAndRestoresARun) {
  // The test explodes the invoices, takes one of them back by hand and then restores the run. At
  // the end the export has to equal the one made at the start, whichever way each document got
  // back.
  const std::string company = Path("journal");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  ASSERT_EQ(Run({"options", company, "11", "Y"}).status, 0);
  EXPECT_NE(Run({"journal", "list", company}).out.find("no runs"), std::string::npos);
  const std::string before = Run({"company", "export", company}).out;
  ASSERT_EQ(Run({"explode", company, "--kind", "inv", "--check"}, "demo").status, 0);
  ASSERT_EQ(Run({"explode", company, "--kind", "inv", "--yes"}, "demo").status, 0);

  const json list = json::parse(Run({"journal", "list", company, "--json"}).out);
  ASSERT_EQ(list["runs"].size(), 1u) << list.dump(1);  // the check run keeps none
  const json& run = list["runs"][0];
  EXPECT_EQ(run["kind"], "Inv");
  EXPECT_EQ(run["mode"], "explode");
  EXPECT_EQ(run["user"], "MANAGER");
  ASSERT_GT(run["documents"].get<int>(), 1);
  const std::string name = run["run"];

  // The run is named in full here; further down a beginning of the name is enough, as long as it
  // fits one run.
  const CliRun shown = Run({"journal", "show", company, name, "--json"}, "demo");
  ASSERT_EQ(shown.status, 0) << shown.err;
  const json documents = json::parse(shown.out)["documents"];
  ASSERT_EQ(documents.size(), run["documents"].get<size_t>());
  for (const json& document : documents) {
    EXPECT_FALSE(document["changed_since_run"].get<bool>());
    EXPECT_TRUE(document["before"]["line_total"].is_number());
    // Exploding adds a line for each component, so a document has more lines after the run than
    // before it.
    EXPECT_GT(document["after"]["document"]["items"].size(),
              document["before"]["document"]["items"].size());
  }
  const int first = documents[0]["number"];
  const CliRun text = Run(
      {"journal", "show", company, name.substr(0, 12), "--number", std::to_string(first)}, "demo");
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("as the run read it:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Line total "), std::string::npos);

  // The first document unexploded since: the restore leaves it alone.
  ASSERT_EQ(Run({"options", company, "37", "Y"}).status, 0);
  ASSERT_EQ(
      Run({"explode", company, "--kind", "inv", "--number", std::to_string(first), "--unexplode"},
          "demo")
          .status,
      0);
  // A restore rewrites documents, so like a run over every recent document it asks first, and
  // without a terminal and --yes it does nothing.
  const CliRun unasked = Run({"journal", "restore", company, name}, "demo");
  EXPECT_EQ(unasked.status, 1);
  EXPECT_NE(unasked.err.find("needs a Yes"), std::string::npos) << unasked.err;
  const CliRun restored = Run({"journal", "restore", company, name, "--yes", "--json"}, "demo");
  ASSERT_EQ(restored.status, 0) << restored.err;
  const json report = json::parse(restored.out);
  // One fewer than the run changed: the first document is already as it was before the run and is
  // reported with a verdict of its own.
  EXPECT_EQ(report["restored"], documents.size() - 1);
  for (const json& document : report["documents"]) {
    EXPECT_EQ(document["verdict"], document["number"] == first ? "as_before_run" : "restored")
        << document.dump();
  }
  EXPECT_EQ(Run({"company", "export", company}).out, before);

  // Status 3 stands for what is not there: no run with that beginning, no such document in the
  // run, or a run of another kind. A number that is none is a wrong command line and gives 2, and
  // showing a run without a password gives 4.
  const std::vector<std::pair<std::vector<std::string>, int>> failures = {
      {{"journal", "restore", company, "19990101", "--yes"}, 3},
      {{"journal", "show", company, name, "--number", "99999"}, 3},
      {{"journal", "show", company, name, "--kind", "so"}, 3},
      {{"journal", "show", company, name, "--number", "x"}, 2},
      {{"journal", "show", company, name}, 4},  // no password
  };
  for (const auto& [arguments, status] : failures) {
    // The password is left out only for the case that expects the refused login.
    const CliRun failed = Run(arguments, status == 4 ? std::nullopt : std::optional("demo"));
    EXPECT_EQ(failed.status, status) << arguments[3] << ": " << failed.err;
  }
}

// A damaged options file, or one with a value its option does not take,
// stops every run before its first document and is left as it is; showing
// the options changes nothing either. Setting the wrong option mends a whole
// file; --reset starts again from the presets on purpose.
TEST_F(CliTest, ADamagedOptionsFileStopsEveryRunAndIsLeftAsItIs) {
  const std::string company = Path("damaged-options");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  ASSERT_EQ(Run({"options", company, "10", "99"}).status, 0);
  const fs::path file = root_ / "damaged-options" / "CORVANE" / "DEF-KITSPAN.DTA";
  const std::string good = ReadText(file);
  const std::string documents = Run({"company", "export", company}).out;
  // Returns a copy of the good file with one piece replaced. The piece includes the line breaks on
  // both sides, so that it matches the whole entry and not the end of another number. It has to be
  // present in the file.
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  // Three files have one wrong value and can be mended by storing that option again; the fourth is
  // cut in half, so the options after the cut are lost and no single value can bring them back. In
  // the third the file holds the control character as %1B, and the message shows it as \x1B.
  const struct {
    const char* name;
    std::string contents;
    const char* reason;
    std::vector<std::string> mend;  // N VALUE that mends it; empty: only --reset does
  } kCases[] = {
      {"days out of range",
       replaced("\r\n10=99\r\n", "\r\n10=0\r\n"),
       "option 10 \"Process Records up to (days old)\" is \"0\"",
       {"10", "99"}},
      {"an indent that is not UTF-8",
       replaced("\r\n23=..\r\n", "\r\n23=.\xFF\r\n"),
       "option 23 \"Indent Characters\" is \".\\xFF\": it holds bytes that are not UTF-8",
       {"23", ".."}},
      {"an escape sequence in the indent",
       replaced("\r\n23=..\r\n", "\r\n23=.%1B[31m.\r\n"),
       "option 23 \"Indent Characters\" is \".\\x1B[31m.\": it holds the control character "
       "U+001B (escape)",
       {"23", ".."}},
      {"cut short", good.substr(0, good.size() / 2), "it ends after line", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteText(file, c.contents);
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"explode", company, "--yes"},
          std::vector<std::string>{"explode", company, "--kind", "inv", "--number", "1"},
          std::vector<std::string>{"explode", company, "--check"},
          std::vector<std::string>{"explode", company, "--unexplode", "--yes"}}) {
      // Refused for a run over every document, for one document, for a check and for an unexplode
      // alike: each of them would work from the options.
      const CliRun refused = Run(run, "demo");
      EXPECT_EQ(refused.status, 1) << run[2] << refused.err;
      EXPECT_NE(refused.err.find("The options file of this company is damaged: "),
                std::string::npos)
          << refused.err;
      EXPECT_NE(refused.err.find(c.reason), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("\"kitspan-cli options " + company + " --reset\""),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.out.find("Documents Exploded"), std::string::npos) << refused.out;
    }
    const CliRun shown = Run({"options", company});
    EXPECT_EQ(shown.status, 1);
    EXPECT_NE(shown.err.find(c.reason), std::string::npos) << shown.err;
    // What the terminal is given never holds a control character of the file.
    EXPECT_EQ((shown.out + shown.err).find('\x1B'), std::string::npos);
    // The file, the folder and the documents are as they were.
    EXPECT_EQ(ReadText(file), c.contents);
    // One entry in the folder, the file itself, so nothing was put beside it, such as a copy or a
    // new file that was not finished.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
    EXPECT_EQ(Run({"company", "export", company}).out, documents);

    if (!c.mend.empty()) {
      const CliRun mended = Run({"options", company, c.mend[0], c.mend[1]});
      EXPECT_EQ(mended.status, 0) << mended.err;
      EXPECT_NE(mended.err.find("whole again"), std::string::npos) << mended.err;
      // Storing the one option gives back the good file byte for byte, so the other options were
      // kept as they were.
      EXPECT_EQ(ReadText(file), good);
    } else {
      EXPECT_EQ(Run({"options", company, "1", "Y"}).status, 1) << "a cut file is not mended";
      const CliRun reset = Run({"options", company, "--reset"});
      EXPECT_EQ(reset.status, 0) << reset.err;
      // After the reset the look-back is the preset of 7 and not the 99 stored at the start: the
      // old values are given up, not recovered.
      EXPECT_EQ(Run({"options", company, "10"}).out,
                "10 Process Records up to (days old)          \"7\"\n");
    }
    // Whichever way the file was put right, a run is possible again afterwards.
    EXPECT_EQ(Run({"explode", company, "--check"}, "demo").status, 0);
  }
}

// A damaged entry of a run: list names it, restore leaves its document
// with its own verdict and exit status 1, and Unexplode leaves what the
// journal cannot account for unless --without-journal is given. A beginning
// shared by the runs of a run over every kind lists them; --kind picks one.
TEST_F(CliTest, AJournalsDamageIsNamedAndNeverApplied) {
  const std::string company = Path("journal-damaged");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  ASSERT_EQ(Run({"options", company, "11", "Y"}).status, 0);
  ASSERT_EQ(Run({"options", company, "37", "Y"}).status, 0);
  // One command over every kind keeps a run of its own in the journal for each kind that had
  // something to change, which is why more than one is expected below.
  ASSERT_EQ(Run({"explode", company, "--kind", "all", "--yes"}, "demo").status, 0);
  const json list = json::parse(Run({"journal", "list", company, "--json"}).out);
  ASSERT_GT(list["runs"].size(), 1u) << list.dump(1);
  std::string name;
  fs::path file;
  for (const json& run : list["runs"]) {
    EXPECT_EQ(run["state"], "complete");
    if (run["kind"] == "Inv") {
      name = run["run"];
      file = run["file"].get<std::string>();
    }
  }
  ASSERT_FALSE(name.empty());
  // The single digit begins the name of more than one run. The program must not choose between
  // them; it lists them and gives 3.
  const CliRun several = Run({"journal", "show", company, "2"}, "demo");
  EXPECT_EQ(several.status, 3);
  EXPECT_NE(several.err.find("More than one journal run begins with 2"), std::string::npos)
      << several.err;
  EXPECT_NE(several.err.find(name + "  Inv  explode"), std::string::npos) << several.err;
  EXPECT_EQ(Run({"journal", "show", company, "2", "--kind", "inv"}, "demo").status, 0);

  // A digit of the first entry's values changed.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  // getline drops the line break from each line, and it is added again when the lines are written
  // back, so that only the changed digit differs.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  ASSERT_GT(lines.size(), 3u);
  // Takes a digit from 1 to 9 after the "h" field and makes it one larger, or 8 if it is 9. A
  // digit stays a digit, so the line can still be read and only its check can show that a value
  // has changed.
  const size_t at = lines[2].find_first_of("123456789", lines[2].find("\"h\":"));
  lines[2][at] = lines[2][at] == '9' ? '8' : static_cast<char>(lines[2][at] + 1);
  // The document's number starts after the first 8 characters of an entry, and stoi stops where
  // the digits end.
  const int damaged = std::stoi(lines[2].substr(8));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
  }
  const CliRun listed = Run({"journal", "list", company});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("damaged: 1 entry unreadable"), std::string::npos) << listed.out;
  EXPECT_NE(listed.err.find("line 3 (document " + std::to_string(damaged) +
                            "): its check does not match what it holds"),
            std::string::npos)
      << listed.err;

  const json exploded = json::parse(Run({"company", "export", company}).out);
  // Status 1 because one document could not be put back, although the command went through the
  // others as well.
  const CliRun restored = Run({"journal", "restore", company, name, "--yes", "--json"}, "demo");
  EXPECT_EQ(restored.status, 1) << restored.err;
  const json report = json::parse(restored.out);
  int verdicts = 0;
  for (const json& document : report["documents"]) {
    if (document["number"] != damaged) continue;
    ++verdicts;
    EXPECT_EQ(document["verdict"], "damaged");
    EXPECT_EQ(document["description"], "entry damaged - not restored");
    EXPECT_EQ(document["line"], 3);
  }
  EXPECT_EQ(verdicts, 1) << report.dump(1);
  // The invoice whose entry was damaged, taken from an export, or null if it is not there.
  // Comparing it before and after a command shows whether the command touched that document.
  const auto invoice = [&](const json& data) {
    for (const json& each : data["invoices"])
      if (each["INVOICE_NUMBER"] == damaged) return each;
    return json();
  };
  EXPECT_EQ(invoice(json::parse(Run({"company", "export", company}).out)), invoice(exploded));

  // The option belongs to --unexplode; without it the command line counts as wrong.
  EXPECT_EQ(Run({"explode", company, "--kind", "inv", "--yes", "--without-journal"}, "demo").status,
            2);
  const CliRun refused = Run({"explode", company, "--kind", "inv", "--unexplode", "--yes"}, "demo");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("ERROR - Not unexploded: the journal is damaged"), std::string::npos)
      << refused.out;
  EXPECT_NE(refused.err.find("--without-journal"), std::string::npos) << refused.err;
  EXPECT_EQ(invoice(json::parse(Run({"company", "export", company}).out)), invoice(exploded));
  const CliRun plain = Run(
      {"explode", company, "--kind", "inv", "--unexplode", "--yes", "--without-journal"}, "demo");
  EXPECT_EQ(plain.status, 0) << plain.err;
  // With --without-journal the document is changed at last, so the refusals before came from the
  // damaged journal and from nothing else.
  EXPECT_NE(invoice(json::parse(Run({"company", "export", company}).out)), invoice(exploded));
}

// A run's file cut short in its second entry: list says it stopped, a
// restore puts back what the whole entries hold and says the rest has no
// readable entry (exit 1), and Unexplode leaves what no entry accounts for
// until told to remove only Kitspan's lines.
TEST_F(CliTest, ARunCutShortIsRestoredAsFarAsItsFileGoesAndSaysSo) {
  const std::string company = Path("journal-cut");
  ASSERT_EQ(Run({"demo-company", company, "--size", "20"}).status, 0);
  ASSERT_EQ(Run({"options", company, "37", "Y"}).status, 0);
  const json original = json::parse(Run({"company", "export", company}).out);
  ASSERT_EQ(Run({"explode", company, "--kind", "inv", "--yes"}, "demo").status, 0);
  const json list = json::parse(Run({"journal", "list", company, "--json"}).out);
  ASSERT_EQ(list["runs"].size(), 1u) << list.dump(1);
  const std::string name = list["runs"][0]["run"];
  const fs::path file = list["runs"][0]["file"].get<std::string>();
  std::vector<std::string> lines;
  {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // At least two entries are needed, so that one can stay whole while the next is cut.
  ASSERT_GE(lines.size(), 5u);  // the run line, the field names, 2 entries or more, the end
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Keeps the run line, the field names and the first entry, then half of the second entry
    // without a line break, which is what a program stopped while writing would leave.
    for (size_t i = 0; i < 3; ++i) out << lines[i] << "\n";
    out << lines[3].substr(0, lines[3].size() / 2);
  }
  EXPECT_EQ(json::parse(Run({"journal", "list", company, "--json"}).out)["runs"][0]["state"],
            "stopped");

  const CliRun restored = Run({"journal", "restore", company, name, "--yes", "--json"}, "demo");
  EXPECT_EQ(restored.status, 1) << restored.err;
  const json report = json::parse(restored.out);
  // Exactly the one document whose entry is whole. The others are gathered in a last row that says
  // there is no readable entry for them.
  EXPECT_EQ(report["restored"], 1) << report.dump(1);
  const json& last = report["documents"].back();
  EXPECT_EQ(last["verdict"], "no_entry");
  EXPECT_EQ(last["description"], "no readable entry - not restored");
  EXPECT_NE(report["errors"][0]["message"].get<std::string>().find("no readable entry"),
            std::string::npos)
      << report.dump(1);

  // The documents behind the lost entries are still exploded. Without an entry the program cannot
  // tell what they held before, so it leaves them until it is told to do without the journal.
  const CliRun refused = Run({"explode", company, "--kind", "inv", "--unexplode", "--yes"}, "demo");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("ERROR - Not unexploded: the journal is incomplete"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.err.find("the journal is incomplete (" + name + ".jsonl: its run has not ended"),
            std::string::npos)
      << refused.err;
  // Told to, it removes Kitspan's lines from them (text lines here, so the
  // invoices come back as typed).
  EXPECT_EQ(Run({"explode", company, "--kind", "inv", "--unexplode", "--yes", "--without-journal"},
                "demo")
                .status,
            0);
  EXPECT_EQ(json::parse(Run({"company", "export", company}).out)["invoices"],
            original["invoices"]);
}

// Listing the options stores nothing, not even the presets; --help lists
// the 37 options and the variables of the layouts.
TEST_F(CliTest, OptionsListingStoresNothingAndHelpExplainsEachOption) {
  const std::string company = Path("options-listed");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  EXPECT_EQ(Run({"options", company}).status, 0);
  const CliRun one = Run({"options", company, "10"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "10 Process Records up to (days old)          \"7\"\n");
  // The options have a folder of their own inside the company, and it comes into being when
  // something is first stored.
  EXPECT_FALSE(fs::exists(root_ / "options-listed" / "CORVANE")) << "the listing stored options";

  const CliRun help = Run({"options", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"1-3 ", "4-6 ", "10 ", "23 ", "27-29", "37 ", "Allow Unexplode", "%A",
                           "%P", "%Q", "%D", "%S", "%U", "%W", "%X", "%L"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  const CliRun all = Run({"--help"});
  for (const char* text :
       {"Examples:", "record pointer", "look-back", "stand-in company", "Exit statuses:", "130"}) {
    EXPECT_NE(all.out.find(text), std::string::npos) << text;
  }
}

// Sets environment variables for the life of the object (the runs inherit them).
class ScopedVariables {
 public:
  // An empty value means that the variable is to be unset, so an object cannot set one to the
  // empty string. The names are kept as pointers, which is enough for the literals used here. Each
  // name is to be given once: the old values are put back in the order given, so a repeated name
  // would end with its first temporary value.
  explicit ScopedVariables(std::vector<std::pair<const char*, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied, since the pointer from getenv may no longer hold it once setenv
      // has run. nullopt records that the variable was not set, which is different from being
      // empty.
      old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value.empty()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, value.c_str(), 1);
      }
    }
  }
  // Puts the variables back at the end of the test, also when an ASSERT leaves it early, so that
  // later tests of the same process see the environment they expect.
  ~ScopedVariables() {
    for (const auto& [name, value] : old_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> old_;
};

// A machine laid out as Sage lays it out, below a common application data
// folder of the test's own: what "companies" finds.
// A folder that looks like a Sage company but that no library opened gets
// nothing written into it.
TEST_F(CliTest, ARealLookingFolderThatNoLibraryOpensIsLeftAsItWas) {
  const fs::path folder = root_ / "real-looking";
  WriteText(folder / "setup.dta", "\x01\x02SAGE DATA");
  // Application data, registry and installation all point to nothing that exists, so the result
  // does not depend on what is installed on the machine that runs the test.
  const ScopedVariables variables({{"KITSPAN_COMMON_APPDATA", Path("real-looking-common")},
                                   {"KITSPAN_REGISTRY_FILE", Path("real-looking-registry")},
                                   {"KITSPAN_SAGE_INSTALLATION", ""}});
  const CliRun run = Run({"explode", Utf8OfPath(folder), "--kind", "inv"}, "demo");
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("now stored for it"), std::string::npos) << run.err;
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(Utf8OfPath(entry.path().filename()));
  }
  // The file written above is still the only entry: neither options nor a journal were stored in a
  // folder that could not be opened as a company.
  EXPECT_EQ(names, std::vector<std::string>{"setup.dta"}) << run.err;
}

// A real Sage company's options are checked at its own data version, as
// its library (the installation's company list) tells it.
TEST_F(CliTest, ARealCompanysOptionsAreCheckedAtItsOwnDataVersion) {
  const fs::path real = root_ / "real-v20" / "ACCDATA";
  WriteText(real / "setup.dta", "\x01\x02SAGE DATA");
  const fs::path accounts = root_ / "real-v20-accounts";
  // Describes an installation with one company at data version 20. The extra pair of braces makes
  // "companies" a list that holds one object; the pairs alone would be taken as the object itself.
  const json description = {
      {"sage_version", "32.0.12.0"},
      {"companies", {{{"name", "Old Ltd"}, {"path", Utf8OfPath(real)}, {"data_version", "20"}}}}};
  WriteText(accounts / "kitspan-sage.json", description.dump());
  const ScopedVariables variables({{"KITSPAN_REGISTRY_FILE", Path("real-v20-registry")},
                                   {"KITSPAN_SAGE_INSTALLATION", Utf8OfPath(accounts)}});
  const std::string long61(61, 'x');
  // Given as the folder above ACCDATA, and still checked at version 20, so the path is brought to
  // the data folder before the company is looked up.
  const CliRun refused = Run({"options", Utf8OfPath(real.parent_path()), "30", long61});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("a line description holds 60 at data version 20"), std::string::npos)
      << refused.err;
  // 60 characters fill the line description exactly and are accepted, this time with the ACCDATA
  // folder named directly.
  EXPECT_EQ(Run({"options", Utf8OfPath(real), "30", std::string(60, 'x')}).status, 0);
}

TEST_F(CliTest, CompaniesListsTheVersionsAndEachCompanyOfTheirCompanyFiles) {
  const fs::path common = root_ / "companies-common";
  // The versions are expected from the names of the year folders: the report below shows 2024 as
  // v30 and 2023 as v29.
  const fs::path v30 = common / "Sage" / "Accounts" / "2024";
  const ScopedVariables variables({{"KITSPAN_COMMON_APPDATA", Utf8OfPath(common)},
                                   {"KITSPAN_REGISTRY_FILE", Path("companies-registry")},
                                   {"KITSPAN_SAGE_INSTALLATION", ""}});
  // Run before anything has been made below the common folder, so there is no version to list and
  // the status is 3.
  const CliRun nothing = Run({"companies"});
  EXPECT_EQ(nothing.status, 3) << nothing.err;
  EXPECT_NE(nothing.out.find("No Sage installation found"), std::string::npos) << nothing.out;

  ASSERT_EQ(
      Run({"demo-company", Utf8OfPath(v30 / "Company.000" / "ACCDATA"), "--size", "5"}).status, 0);
  // The list of company folders as the program has to be able to read it: a plain path, one with a
  // slash at its end, an empty line and a path on a server. Three companies are expected from it,
  // so the empty line counts for nothing, and the slash is gone in the report.
  WriteText(v30 / "COMPANY", Utf8OfPath(v30 / "Company.000") + "\r\n" +
                                 Utf8OfPath(v30 / "Company.001") + "/\r\n\r\n" +
                                 "\\\\SERVER\\Sage\\Company.002\r\n");
  // A version folder without a company list: it has to appear with a note, not be passed over.
  fs::create_directories(common / "Sage" / "Accounts" / "2023");

  const CliRun listed = Run({"companies"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  for (const std::string& text :
       {"\nv30      " + Utf8OfPath(v30) + "  3\n", std::string("v29"),
        std::string("no company list"),
        "\nv30      Kitspan Demo Ltd             " + Utf8OfPath(v30 / "Company.000" / "ACCDATA") +
            "  yes",

        std::string("(Company.001, never opened)"),
        std::string("\\\\SERVER\\Sage\\Company.002\\ACCDATA"),
        std::string("No SDOEngine library is registered."),
        "Note: Sage v29's company list " +
            Utf8OfPath(common / "Sage" / "Accounts" / "2023" / "COMPANY") + " is missing"}) {
    EXPECT_NE(listed.out.find(text), std::string::npos) << text << "\n" << listed.out;
  }

  // The share of a server not connected here: listed, out of reach.
  const size_t server = listed.out.find("\\\\SERVER\\Sage\\Company.002\\ACCDATA");
  ASSERT_NE(server, std::string::npos);
  // The rest of the line from the path on, without its line break; its last column tells whether
  // the folder can be reached.
  const std::string serverLine = listed.out.substr(server, listed.out.find('\n', server) - server);
  EXPECT_TRUE(serverLine.ends_with("  no")) << serverLine;

  const CliRun asJson = Run({"companies", "--json"});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  const json report = json::parse(asJson.out);
  EXPECT_EQ(report["sage"]["version"], "30.0.0.0");
  EXPECT_EQ(report["sage"]["demo"], Utf8OfPath(v30 / "Demodata" / "Accdata"));
  ASSERT_EQ(report["versions"].size(), 2u);
  EXPECT_EQ(report["versions"][0]["settings_directory"], Utf8OfPath(v30));
  EXPECT_TRUE(report["versions"][1]["note"].is_string());
  ASSERT_EQ(report["companies"].size(), 3u);
  EXPECT_EQ(report["companies"][0]["name"], "Kitspan Demo Ltd");
  // The folder Company.001 does not exist, so there is no company to take a name from. The name is
  // null and the folder's own name is given beside it.
  EXPECT_EQ(report["companies"][1]["name"], nullptr);
  EXPECT_EQ(report["companies"][1]["folder_name"], "Company.001");
  EXPECT_EQ(report["companies"][1]["data_directory"], Utf8OfPath(v30 / "Company.001"));
  EXPECT_EQ(report["companies"][2]["data_path"], "\\\\SERVER\\Sage\\Company.002\\ACCDATA");
  // The server cannot be reached, so the version comes from the installation that lists the
  // company and not from its data.
  EXPECT_EQ(report["companies"][2]["data_version"], 30);
  EXPECT_EQ(report["companies"][0]["reachable"], true);
  EXPECT_EQ(report["companies"][2]["reachable"], false);
  EXPECT_TRUE(report["libraries"].empty());
}

// KIT: 2 x PART-A; PART-A: 3 in stock, 5 on order. Sales order 1 for one KIT
// and, with `second`, order 2 for another.
std::string ShortagesCompany(bool second) {
  // The quantities are chosen so that the second order tips the balance. One KIT needs 2 PART-A
  // and 3 are in stock, so one order can be met; two orders need 4 and are 1 short, which the 5 on
  // order would cover.
  json company = json::parse(R"({
    "company": {"name": "Shortages Ltd", "data_version": 30, "edition": "Sage 50"},
    "users": [{"name": "MANAGER", "password": "secret"}],
    "stock": [{"STOCK_CODE": "KIT", "DESCRIPTION": "Kit", "COMPONENT_CODE_1": "PART-A",
               "COMPONENT_QTY_1": 2},
              {"STOCK_CODE": "PART-A", "DESCRIPTION": "Part A, 2.5mm", "QTY_IN_STOCK": 3,
               "QTY_ON_ORDER": 5, "SUPPLIER_REF": "S001"}],
    "customers": [{"ACCOUNT_REF": "A001", "NAME": "A Customer"}],
    "sales_orders": [{"ORDER_NUMBER": 1, "ORDER_DATE": "2024-03-15", "ACCOUNT_REF": "A001",
                      "items": [{"STOCK_CODE": "KIT", "DESCRIPTION": "Kit", "QTY_ORDER": 1}]}]
  })");
  if (second) {
    // Copied into a variable of its own before it is added, because adding to the list may move
    // the elements a reference would point to.
    json order = company["sales_orders"][0];
    order["ORDER_NUMBER"] = 2;
    company["sales_orders"].push_back(order);
  }
  return company.dump();
}

// The exit status carries the answer, so that a script can use it: 0 when the open orders can be
// met, 1 when something is short.
TEST_F(CliTest, ShortagesExitsZeroWhenNothingIsShortAndOneWhenSomethingIs) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "two orders" : "one order");
    const std::string name = second ? "shortages-two" : "shortages-one";
    WriteText(root_ / (name + ".json"), ShortagesCompany(second));
    ASSERT_EQ(Run({"company", "import", Path(name + ".json"), Path(name)}).status, 0);
    const CliRun run = Run({"shortages", Path(name)}, "secret");
    if (!second) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
                "Nothing is short: every open sales order (1) can be met from stock.");
      EXPECT_NE(run.out.find("KIT         Kit            1  PART-A"), std::string::npos) << run.out;
      // The list of items has to start where the second line of the plain report starts, so with
      // --all it follows directly after the same first line.
      EXPECT_EQ(Run({"shortages", Path(name), "--all"}, "secret").out.find("Items needed (2):"),
                run.out.find('\n') + 1);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("kitspan-cli: 1 sales order of 2 held up: 1 item short"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Items short (1):\n"), std::string::npos) << run.out;
    // PART-A: 4 needed, 3 free, 5 on order, 1 short now.
    EXPECT_NE(run.out.find("PART-A      Part A, 2.5mm       4     3         5          1"),
              std::string::npos)
        << run.out;
    // The first order takes 2 of the 3 parts. The second needs 2 as well and finds 1, so it is the
    // one held up, with 1 missing.
    EXPECT_NE(run.out.find("Sales orders held up (1 of 2):\nOrder  Date        Missing\n"
                           "    2  2024-03-15  1 x PART-A\n"),
              std::string::npos)
        << run.out;
  }
}

TEST_F(CliTest, ShortagesRaisesPurchaseOrdersOnlyWhenConfirmedAndReadsThemBack) {
  // With nothing on order, a reorder quantity of 5 and a last price of 2, the one part that is
  // short leads to an order for 5 at a net amount of 10. The supplier is added because the stock
  // item names S001.
  json company = json::parse(ShortagesCompany(true));
  company["stock"][1]["QTY_ON_ORDER"] = 0;
  company["stock"][1]["QTY_REORDER"] = 5;
  company["stock"][1]["LAST_PURCHASE_PRICE"] = 2;
  company["suppliers"] = json::parse(R"([{"ACCOUNT_REF": "S001", "NAME": "Parts Ltd"}])");
  WriteText(root_ / "shortages-raise.json", company.dump());
  const std::string dir = Path("shortages-raise");
  ASSERT_EQ(Run({"company", "import", Path("shortages-raise.json"), dir}).status, 0);

  // Without --yes and without a terminal the orders are shown but not made, and the message tells
  // the user beforehand that a created document cannot be deleted by the program.
  const CliRun asked = Run({"shortages", dir, "--raise-orders"}, "secret");
  EXPECT_EQ(asked.status, 1);
  EXPECT_NE(
      asked.out.find("Purchase orders to raise (1):\nSupplier  Stock code  Description    "
                     "Quantity  Short after orders\nS001      PART-A      Part A, 2.5mm         5"),
      std::string::npos)
      << asked.out;
  EXPECT_NE(asked.err.find("Nothing was ordered: there is no terminal to ask on."),
            std::string::npos);
  EXPECT_NE(asked.err.find("Kitspan cannot delete a document it creates"), std::string::npos);
  EXPECT_NE(asked.err.find("--yes"), std::string::npos) << asked.err;
  // The export may leave out a section without documents, so an empty list stands in for it.
  EXPECT_TRUE(json::parse(Run({"company", "export", dir}).out)
                  .value("purchase_orders", json::array())
                  .empty());

  const CliRun raised = Run({"shortages", dir, "--raise-orders", "--yes", "--json"}, "secret");
  EXPECT_EQ(raised.status, 1) << raised.err;  // still short until the order arrives
  const json report = json::parse(raised.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << raised.out;
  // short_after_orders is 1 because it counts what was on order when the shortage was worked out,
  // 4 - 3 - 0, and not the order this command raises.
  EXPECT_EQ(report["purchase_orders"], json::parse(R"([{"supplier": "S001",
      "lines": [{"stock_code": "PART-A", "quantity": 5.0, "short_after_orders": 1.0}],
      "raised": true, "number": 1}])"));
  EXPECT_EQ(report["not_ordered"], json::array());
  // Read from a new export, so the order is checked as the company holds it and not as the command
  // reported it.
  const json orders = json::parse(Run({"company", "export", dir}).out)["purchase_orders"];
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["ACCOUNT_REF"], "S001");
  EXPECT_EQ(orders[0]["NAME"], "Parts Ltd");
  ASSERT_EQ(orders[0]["items"].size(), 1u);
  EXPECT_EQ(orders[0]["items"][0]["STOCK_CODE"], "PART-A");
  EXPECT_EQ(orders[0]["items"][0]["QTY_ORDER"], 5.0);
  EXPECT_EQ(orders[0]["items"][0]["NET_AMOUNT"], 10.0);

  EXPECT_EQ(Run({"shortages", dir, "--yes"}, "secret").status, 2) << "--yes needs --raise-orders";
}

TEST_F(CliTest, ShortagesJsonAndCsv) {
  // JSON and CSV are asked for in one run: the first goes to standard output and the second to its
  // file, and both have to tell the same.
  WriteText(root_ / "shortages-json.json", ShortagesCompany(true));
  ASSERT_EQ(Run({"company", "import", Path("shortages-json.json"), Path("shortages-json")}).status,
            0);
  const std::string csv = Path("shortages.csv");
  const CliRun run = Run({"shortages", Path("shortages-json"), "--json", "--csv", csv}, "secret");
  EXPECT_EQ(run.status, 1);
  const json report = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << run.out;
  // 4 needed less 3 free leaves 1 short now. The 5 on order more than cover that, so
  // short_after_orders is 0 and not a negative number.
  EXPECT_EQ(report["items"][0],
            json::parse(R"({"stock_code": "PART-A", "description": "Part A, 2.5mm", "needed": 4.0,
                           "free": 3.0, "on_order": 5.0, "short_now": 1.0,
                           "short_after_orders": 0.0, "to_build": 0.0, "supplier": "S001"})"));
  EXPECT_EQ(report["items"][1]["stock_code"], "KIT");
  // No KIT is in stock and two are ordered, so two have to be built. KIT is an assembly, so it is
  // counted here and not as short.
  EXPECT_EQ(report["items"][1]["to_build"], 2.0);
  EXPECT_EQ(report["orders"], json::parse(R"([
      {"number": 1, "date": "2024-03-15", "can_be_met": true, "missing": []},
      {"number": 2, "date": "2024-03-15", "can_be_met": false,
       "missing": [{"stock_code": "PART-A", "quantity": 1.0}]}])"));
  // 3 parts at 2 for each KIT make one whole KIT; the half left over does not count.
  EXPECT_EQ(report["buildable"],
            json::parse(R"([{"stock_code": "KIT", "now": 1.0, "limited_by": "PART-A"}])"));
  // The lines end with a carriage return and a line feed, and the description is quoted because it
  // holds a comma. The numbers are written without decimals here, where the JSON has 4.0. KIT has
  // no supplier, so its field stays empty but keeps its comma.
  EXPECT_EQ(ReadText(csv),
            "stock_code,description,needed,free,on_order,short_now,short_after_orders,to_build,"
            "supplier,state\r\n"
            "PART-A,\"Part A, 2.5mm\",4,3,5,1,0,0,S001,on order\r\n"
            "KIT,Kit,2,0,0,0,0,2,,build\r\n");
  // Statuses as for the other commands: 4 for a refused login and 1 for a folder without a
  // company. Here too 1 can mean that something is short, so a script has to read the message to
  // tell the two apart.
  EXPECT_EQ(Run({"shortages", Path("shortages-json")}, "wrong").status, 4);
  EXPECT_EQ(Run({"shortages", Path("no-company")}, "secret").status, 1);
}

}  // namespace
}  // namespace kitspan
