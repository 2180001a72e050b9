// kitspan-cli end to end: the tests run the built program and look at its
// exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/file.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const fs::path& path) {
  Result<std::string> text = ReadWholeFile(path);
  return text.ok() ? *text : std::string();
}

void WriteText(const fs::path& path, const std::string& text) {
  ASSERT_TRUE(WriteFileAtomically(path, text).ok()) << Utf8OfPath(path);
}

// Each test process works in a folder of its own: CTest runs the cases of
// this file in parallel processes.
class CliTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("kitspan-cli-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static std::string Path(const std::string& name) { return Utf8OfPath(root_ / name); }

  // Runs kitspan-cli with the arguments. The password, when given, is in
  // KITSPAN_PASSWORD; otherwise the variable is unset. `input` is standard input.
  static CliRun Run(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& password = std::nullopt,
                    const std::string& input = "") {
    const fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    EXPECT_TRUE(WriteFileAtomically(in, input).ok());
    std::string command = password ? "KITSPAN_PASSWORD=" + Quoted(*password) + " "
                                   : std::string("env -u KITSPAN_PASSWORD ");
    command += Quoted(KITSPAN_CLI_PATH);
    for (const std::string& argument : arguments) command += " " + Quoted(argument);
    command += " <" + Quoted(Utf8OfPath(in)) + " >" + Quoted(Utf8OfPath(out)) + " 2>" +
               Quoted(Utf8OfPath(err));
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
  }

  static fs::path root_;
};

fs::path CliTest::root_;

// What a command line's run should show.
struct UsageCase {
  std::vector<std::string> arguments;
  std::string usageOf;  // the command whose usage is shown
};

TEST_F(CliTest, HelpListsEveryCommandAndEachCommandHasItsOwn) {
  const CliRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"company", "demo-company", "show"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"company", "import", "--help"}, "FILE.json"},
      {{"company", "export", "--help"}, "standard output"},
      {{"demo-company", "--help"}, "--size"},
      {{"show", "--help"}, "KITSPAN_PASSWORD"},
  };
  for (const auto& [arguments, expected] : cases) {
    const CliRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << arguments[0];
    EXPECT_NE(run.out.find(expected), std::string::npos) << arguments[0] << ":\n" << run.out;
  }
}

TEST_F(CliTest, WrongCommandLineShowsTheUsageOfItsCommand) {
  const std::vector<UsageCase> cases = {
      {{}, "kitspan-cli"},
      {{"frobnicate"}, "kitspan-cli"},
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
    EXPECT_EQ(run.err.rfind("kitspan-cli: ", 0), 0u) << line << ":\n" << run.err;
    EXPECT_NE(run.err.find("Usage: " + usage.usageOf + " "), std::string::npos) << line << ":\n"
                                                                                << run.err;
  }
}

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

TEST_F(CliTest, ImportedCompanyExportsTheSameToStandardOutputAndToAFile) {
  WriteText(root_ / "small.json", kSmallCompany);
  const CliRun imported = Run({"company", "import", Path("small.json"), Path("small")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_TRUE(imported.err.empty()) << imported.err;

  const CliRun exported = Run({"company", "export", Path("small")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const json company = json::parse(exported.out);
  EXPECT_EQ(company["stock"][1]["DESCRIPTION"], "Part A, 2.5mm² – £9.99");
  EXPECT_EQ(company["invoices"][0]["items"][0]["Text"], "Two");
  EXPECT_EQ(exported.out.find("secret"), std::string::npos) << "no password is exported";

  const CliRun toFile = Run({"company", "export", Path("small"), Path("small-export.json")});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_TRUE(toFile.out.empty());
  EXPECT_EQ(ReadText(root_ / "small-export.json"), exported.out);

  // The export imported elsewhere exports the same bytes again.
  ASSERT_EQ(Run({"company", "import", Path("small-export.json"), Path("again")}).status, 0);
  EXPECT_EQ(Run({"company", "export", Path("again")}).out, exported.out);
}

TEST_F(CliTest, FailedImportNamesTheFileAndTheProblemAndMakesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"company": {"name": "Cut short")", "not valid JSON"},
      {R"({"stock": [{"STOCK_CODE": "KIT", "COLOUR": "red"}]})",
       "stock[0] (KIT): unknown field COLOUR"},
      {R"({"stock": [{"STOCK_CODE": "KIT", "SALES_PRICE": "cheap"}]})", "SALES_PRICE"},
      {R"({"invoices": [{"INVOICE_NUMBER": 1, "items": [{"JOB_REFERENCE": "0123456789012345678901234567890"}]}]})",
       "JOB_REFERENCE is longer than 30 characters"},
  };
  int n = 0;
  for (const auto& [text, problem] : cases) {
    const std::string file = Path("bad" + std::to_string(++n) + ".json");
    const std::string folder = Path("bad" + std::to_string(n));
    WriteText(file, text);
    const CliRun run = Run({"company", "import", file, folder});
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_EQ(run.err.rfind("kitspan-cli: " + file + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(root_ / ("bad" + std::to_string(n)) / "setup.dta")) << text;
  }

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
  static void SetUpTestSuite() {
    CliTest::SetUpTestSuite();
    made_ = Run({"demo-company", Path("demo"), "--size", "20"});
    exported_ = json::parse(Run({"company", "export", Path("demo")}).out, nullptr, false);
  }

  // The document of the export with the number, or null.
  static json Exported(const char* section, const char* numberField, int number) {
    for (const json& document : exported_[section]) {
      if (document[numberField] == number) return document;
    }
    return nullptr;
  }

  static CliRun made_;
  static json exported_;
};

CliRun DemoCliTest::made_;
json DemoCliTest::exported_;

TEST_F(DemoCliTest, DemoCompanyTellsWhatItMadeAndHowToLogIn) {
  ASSERT_EQ(made_.status, 0) << made_.err;
  EXPECT_NE(made_.out.find("20 invoices"), std::string::npos) << made_.out;
  EXPECT_NE(made_.out.find("10 sales orders, 5 purchase orders"), std::string::npos) << made_.out;
  EXPECT_NE(made_.out.find("Log in as MANAGER with the password \"demo\""), std::string::npos);

  const CliRun again = Run({"demo-company", Path("demo")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds a company"), std::string::npos) << again.err;
}

TEST_F(DemoCliTest, ShowPrintsTheHeaderAndOneRowPerLine) {
  const json invoice = Exported("invoices", "INVOICE_NUMBER", 1);
  ASSERT_TRUE(invoice.is_object());
  const CliRun run = Run({"show", Path("demo"), "inv", "1"}, "demo");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("Invoice 1 (", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("ACCOUNT_REF        " + invoice["ACCOUNT_REF"].get<std::string>()),
            std::string::npos)
      << run.out;
  const size_t headings = run.out.find("#  Stock code  Description");
  ASSERT_NE(headings, std::string::npos) << run.out;
  const size_t table = run.out.rfind('\n', headings);
  size_t rows = 0;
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

TEST_F(DemoCliTest, ShowJsonIsTheDocumentAsTheExportHasIt) {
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
    EXPECT_EQ(json::parse(run.out), expected) << kind;
  }
}

TEST_F(DemoCliTest, PasswordComesFromTheEnvironmentOrStandardInput) {
  EXPECT_EQ(Run({"show", Path("demo"), "so", "1"}, std::nullopt, "demo\n").status, 0);
  EXPECT_EQ(Run({"show", Path("demo"), "so", "1"}, std::nullopt, "demo\r\n").status, 0);

  struct Failure {
    std::vector<std::string> arguments;
    std::optional<std::string> password;
    std::string input;
    std::string message;
  };
  const std::vector<Failure> failures = {
      {{"show", Path("demo"), "so", "1"}, std::nullopt, "", "No password for MANAGER"},
      {{"show", Path("demo"), "so", "1"}, "Zebra-77", "", "as MANAGER"},
      {{"show", Path("demo"), "so", "1", "--user", "NOBODY"}, "demo", "", "as NOBODY"},
      {{"show", Path("no-company"), "so", "1"}, "demo", "", "no-company"},
      {{"show", Path("demo"), "po", "9999"}, "demo", "", "Purchase Order 9999 not found"},
  };
  for (const Failure& failure : failures) {
    const CliRun run = Run(failure.arguments, failure.password, failure.input);
    EXPECT_EQ(run.status, 1) << failure.message;
    EXPECT_TRUE(run.out.empty()) << failure.message;
    EXPECT_EQ(run.err.rfind("kitspan-cli: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(failure.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Zebra-77"), std::string::npos) << "the password is never shown";
  }
}

// The main job: a run explodes, the next finds nothing to do; a check and a
// preview store nothing; a run over every document wants a Yes.
TEST_F(CliTest, ExplodeRunsCheckAndPreviewStoreNothing) {
  const std::string company = Path("explode-demo");
  ASSERT_EQ(Run({"demo-company", company}).status, 0);
  const std::string before = Run({"company", "export", company}).out;

  CliRun check = Run({"explode", company, "--kind", "inv", "--check"}, "demo");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_NE(check.out.find("needs a rewrite (new or changed explosion)"), std::string::npos);
  EXPECT_NE(check.out.find("^^C"), std::string::npos);
  CliRun preview = Run({"explode", company, "--kind", "so", "--preview", "--yes"}, "demo");
  EXPECT_EQ(preview.status, 0) << preview.err;
  EXPECT_NE(preview.out.find("as the run would store it:"), std::string::npos);
  EXPECT_EQ(Run({"company", "export", company}).out, before);

  CliRun unconfirmed = Run({"explode", company}, "demo");
  EXPECT_NE(unconfirmed.status, 0);
  EXPECT_NE(unconfirmed.err.find("needs a Yes"), std::string::npos);

  CliRun first = Run({"explode", company, "--yes", "--json"}, "demo");
  ASSERT_EQ(first.status, 0) << first.err;
  const json result = json::parse(first.out);
  EXPECT_GT(result.at("exploded").get<int>(), 0);
  EXPECT_FALSE(result.at("rows").empty());
  CliRun second = Run({"explode", company, "--yes"}, "demo");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("0 Documents Exploded"), std::string::npos);

  CliRun refused = Run({"explode", company, "--number", "abc"}, "demo");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("Invoice/Order Number abc is not a document number"),
            std::string::npos);
}

// A run that names a document fails when no kind of the run has it.
TEST_F(CliTest, ExplodeOfADocumentThatIsNotThereFails) {
  const std::string company = Path("explode-missing");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  CliRun missing = Run({"explode", company, "--kind", "inv", "--number", "9999"}, "demo");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Invoice Number 9999 not found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("kitspan-cli: Document 9999 is not there"), std::string::npos)
      << missing.err;

  // Looked up in every kind, it need only be in one of them.
  CliRun found = Run({"explode", company, "--kind", "all", "--number", "5"}, "demo");
  EXPECT_EQ(found.status, 0) << found.err;
}

TEST_F(CliTest, OptionsStartFromThePresetsAndSetOneEntry) {
  const std::string company = Path("options-demo");
  ASSERT_EQ(Run({"demo-company", company, "--size", "5"}).status, 0);
  CliRun listed = Run({"options", company});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.err.find("have not been set up"), std::string::npos);
  auto line = [](const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
  };
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 37);
  EXPECT_EQ(line(listed.out, 10).rfind("10 Process Records up to (days old)", 0), 0u);
  EXPECT_EQ(line(listed.out, 10).substr(line(listed.out, 10).size() - 3), "\"7\"");

  EXPECT_EQ(Run({"options", company, "23", "^^"}).status, 0);
  CliRun again = Run({"options", company});
  EXPECT_EQ(again.err.find("have not been set up"), std::string::npos);
  EXPECT_EQ(line(again.out, 23).substr(line(again.out, 23).size() - 4), "\"^^\"");
  EXPECT_NE(Run({"options", company, "38", "x"}).status, 0);
}

}  // namespace
}  // namespace kitspan
