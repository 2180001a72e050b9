// kitspan-cli journal list DIR [--json]
// kitspan-cli journal show DIR RUN [--kind K] [--number N] [--json] [--user NAME]
// kitspan-cli journal restore DIR RUN [--kind K] [--number N] [--yes] [--json] [--user NAME]
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/confirm.h"
#include "cli/console.h"
#include "cli/document_view.h"
#include "cli/json_stream.h"
#include "cli/login.h"
#include "cli/record_spool.h"
#include "engine/journal_restore.h"
#include "engine/journal_restore_run.h"
#include "frontend/engine_connection.h"
#include "frontend/program_sdo_access.h"
#include "lib/number.h"
#include "lib/text.h"
#include "sage/connection.h"
#include "sage/local/demo_company.h"
#include "settings/registry_store.h"
#include "ui/console_ui_services.h"

namespace kitspan {
namespace {

using nlohmann::ordered_json;

// Lists the runs in a company's journal, shows one run's documents before and after, and puts a
// run's documents back. Each subcommand is parsed into its own JournalOptions and leaves a closure
// in context.run, which passes its handler to Reported. A handler writes text directly or fills a
// JournalReport, which Reported prints as one JSON document with the exit status and errors last.
// Listing reads the journal alone; showing and restoring first find the run and check its kind,
// then read the password and open a JournalSession, because they need the company's present
// documents.
struct JournalOptions {
  std::string dir;
  std::string run;
  std::optional<DocumentKind> kind;
  std::optional<int32_t> number;
  bool yes = false;
  bool json = false;
  std::string user = kDemoUserName;
};

// What a subcommand reports for its JSON document (--json): the values in
// their order, and those written in their place as the document is written
// (`streamed`, whose keys hold null in `values`), so that a list of any
// length is never held whole. A streamed value that cannot be written
// fails the command.
struct JournalReport {
  // An ordered object, so keys are printed in the order they were first set. Assigning a key again
  // later changes its value but not its place.
  ordered_json values = ordered_json::object();
  std::map<std::string, std::function<Status(std::ostream&)>> streamed;
};

// Pads by characters rather than bytes, so a name with accented letters still lines up. A text of
// the width or longer comes back whole, never cut, and testing that first keeps the unsigned
// subtraction from wrapping. For example "42" at width 6 gains four spaces.
std::string Padded(const std::string& text, size_t width) {
  const size_t count = CharacterCount(text);
  return count >= width ? text : text + std::string(width - count, ' ');
}

// The number of a document the journal names, as its text there ("42"); none
// when the entry is too damaged to name it. Read here, once for every use.
std::optional<int64_t> JournalNumber(const std::string& number) {
  // Only an empty text counts as no number; any other text goes through NumberValue.
  if (number.empty()) return std::nullopt;
  return static_cast<int64_t>(NumberValue(number));
}

// Writes "42" as the JSON number 42 and an entry without a number as null, so that a reader can
// tell a lost number from a real one.
ordered_json NumberJson(const std::string& number) {
  const std::optional<int64_t> value = JournalNumber(number);
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Turns a journalled form into the structure the document printers take, so that journal show uses
// the same table and JSON shape as a document read from the company. Names and values are kept in
// parallel lists and are paired by index, so header must be at least as long as headerFields, and
// each line's fields at least as long as lineFields. An empty number becomes 0.
ShownDocument Shown(const DocumentKind& kind, const std::string& number, const DocumentForm& form) {
  ShownDocument shown{kind, static_cast<int32_t>(JournalNumber(number).value_or(0)), {}, {}};
  for (size_t i = 0; i < form.headerFields.size(); ++i)
    shown.header.push_back(ShownField{form.headerFields[i], form.header[i]});
  for (const DocumentForm::Line& line : form.lines) {
    ShownLine each{{}, line.text};
    for (size_t i = 0; i < form.lineFields.size(); ++i)
      each.fields.push_back(ShownField{form.lineFields[i], line.fields[i]});
    shown.lines.push_back(std::move(each));
  }
  return shown;
}

// The run line's fields, in one shape for all the subcommands; list adds its own keys to the
// object after these.
ordered_json RunJson(const JournalRunHeader& run) {
  return {{"run", run.run},
          {"when", run.when},
          {"user", run.user},
          {"kind", run.kind},
          {"mode", run.mode}};
}

// The total stands beside the document rather than inside it, so "document" keeps the shape
// DocumentJson gives it.
ordered_json FormJson(const DocumentKind& kind, const std::string& number,
                      const DocumentForm& form) {
  return {{"document", DocumentJson(Shown(kind, number, form))},
          {"line_total", FormLineTotal(form)}};
}

// The kind and number the options name, checked against the run's kind; the
// number as the journal writes one ("42"), to be found among its entries.
struct Selection {
  std::optional<std::string> number;
  std::optional<DocumentKind> kind;
};

// The number is turned into text here because the journal's entries are searched by text: 42
// becomes "42".
Selection SelectionOf(const JournalOptions& options) {
  Selection selection;
  if (options.number) selection.number = std::to_string(*options.number);
  selection.kind = options.kind;
  return selection;
}

// With no --kind any run passes. The callers put the run into the report before this check, so a
// JSON reader still sees which run was refused.
Status CheckRunKind(const Selection& selection, const JournalRunHeader& run, CliContext& context) {
  if (selection.kind && selection.kind->code != run.kind) {
    return Fail(context, kExitNotFound,
                "Run " + run.run + " changed documents of the kind " + run.kind + ", not " +
                    std::string(selection.kind->code) + ": nothing was done");
  }
  return Status::Ok();
}

ordered_json DamageJson(const JournalDamage& damage) {
  return {{"line", damage.line}, {"number", NumberJson(damage.number)}, {"why", damage.why}};
}

// Names the run's damaged lines on standard error, a few of them.
void TellDamage(const JournalFileState& state, CliContext& context) {
  // Goes to standard error, so it cannot mix with a table or JSON document on standard output. At
  // most ten lines are named: with 13 damaged lines, ten are listed and the last row says "and 3
  // more damaged lines".
  if (state.damaged.empty()) return;
  context.err << Utf8OfPath(state.file) << " is " << state.StateText() << ":\n";
  constexpr size_t kShown = 10;
  for (size_t i = 0; i < state.damaged.size() && i < kShown; ++i)
    context.err << "  " << JournalDamageText(state.damaged[i]) << "\n";
  if (state.damaged.size() > kShown)
    context.err << "  and " << state.damaged.size() - kShown << " more damaged lines\n";
}

// A run of an earlier version, whose entries carry no check.
void TellUnchecked(const JournalFileState& state, CliContext& context) {
  // Needs the run line as well as the missing checks: without a header nothing is said here.
  if (state.header && !state.checked) {
    context.err << "Run " << state.RunName()
                << " was journalled by an earlier version of Kitspan: its entries carry no "
                   "check and are used as they read.\n";
  }
}

// The journal run the options name, with its run line.
Result<JournalRunSummary> NamedRun(const JournalOptions& options, CliContext& context,
                                   SummaryReading reading = SummaryReading::kEntries) {
  // A kind narrows the search, which matters when RUN is only the beginning of a name. Whatever
  // makes the search fail is reported with the "nothing found" exit status. The default reading
  // goes through the entries; restore asks for the run line alone.
  const std::filesystem::path folder = JournalFolder(options.dir);
  const std::optional<DocumentKind>& kind = options.kind;
  Result<JournalRunSummary> run =
      FindJournalRunSummary(folder, options.run, kind ? kind->code : std::string_view(),
                            reading);
  if (!run.ok()) return Fail(context, kExitNotFound, run.message());
  return run;
}

// The company opened through the program's Sage connection, as explode
// opens it, for as long as the object lives.
class JournalSession {
 public:
  JournalSession(const JournalOptions& options, CliContext& context, std::string password)
      : registry_(OpenRegistryStore()),
        ui_(context.in, context.err, context.inputIsTerminal),
        state_{options.dir, options.user, std::move(password), false, false},
        connection_(state_, ui_, *registry_, ProgramSdoAccess(), Options(context)),
        sage_(connection_) {
    // Without a terminal nobody can answer a question the connection raises, so each gets the
    // fixed answer No instead of a wait on the input.
    if (!context.inputIsTerminal) ui_.SetFixedAnswer(MessageAnswer::kNo);
  }
  // Closes the connection only when Open succeeded. The handlers can therefore return early at any
  // point after Open and leave the closing to this destructor.
  ~JournalSession() {
    if (open_) sage_.CloseSageConnection();
  }

  // Must succeed before workspace() is used; both handlers return at once when it does not. A
  // refused login gets its own exit status, while any other failure to open stays an ordinary
  // error.
  Status Open(const JournalOptions& options, CliContext& context) {
    open_ = sage_.OpenSageConnection();
    if (open_) return Status::Ok();
    if (connection_.LoginRefused()) {
      return Fail(context, kExitLogin,
                  "Nothing was done: the login as " + options.user + " was refused");
    }
    return Status::Error("Nothing was done: the company in " + options.dir +
                         " could not be opened");
  }
  SdoWorkspace& workspace() { return sage_.Workspace(); }
  RegistryStore& registry() { return *registry_; }

 private:
  // Static because the constructor calls it in its initialiser list, before the session's members
  // are all built. The status texts go to standard error, leaving standard output to the report.
  // The lambda keeps a reference to the context, which must outlive the session.
  static ConnectionOptions Options(CliContext& context) {
    ConnectionOptions options;
    options.showStatus = [&context](const std::string& text) { context.err << text << "\n"; };
    return options;
  }

  // The order of these members matters, since C++ initialises them as declared, whatever the
  // initialiser list says. The connection is built from the registry, the console services and the
  // state, and sage_ from the connection, so each must come after what it uses. Destruction runs
  // the other way round.
  std::unique_ptr<RegistryStore> registry_;
  ConsoleUiServices ui_;
  ConnectionState state_;
  SageConnection connection_;
  SageEngineConnection sage_;
  bool open_ = false;
};

Result<std::string> Password(const JournalOptions& options, CliContext& context) {
  return ReadLoginPassword(context, options.user);
}

// --- list ---

Status ListRuns(const JournalOptions& options, CliContext& context, JournalReport& report) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  const std::vector<JournalRunSummary> runs = ListJournalRuns(JournalFolder(options.dir));
  ordered_json list = ordered_json::array();
  // The JSON rows are built in both modes, but the damage is told on standard error only for the
  // text report, since each JSON row already carries its full list under "damaged".
  for (const JournalRunSummary& run : runs) {
    ordered_json each = RunJson(run.header);
    each["documents"] = run.documents;
    each["state"] = run.state.StateText();
    each["checked"] = run.state.checked;
    each["file"] = Utf8OfPath(run.file);
    ordered_json damaged = ordered_json::array();
    for (const JournalDamage& damage : run.state.damaged) damaged.push_back(DamageJson(damage));
    each["damaged"] = std::move(damaged);
    list.push_back(std::move(each));
    if (!options.json) TellDamage(run.state, context);
  }
  report.values["runs"] = std::move(list);
  // Damaged runs do not fail the list: once the folder check has passed, both modes return OK and
  // leave the damage to the state column or the "damaged" key.
  if (options.json) return Status::Ok();
  if (runs.empty()) {
    context.out << "The journal holds no runs.\n";
    return Status::Ok();
  }
  const std::vector<std::string> headings = {"Run",  "When",      "User", "Kind",
                                             "Mode", "Documents", "State"};
  // The headings are the first row, so they count towards the widths and are printed by the same
  // loop. A User column holding only "Al" is thus 4 wide, the length of its heading.
  std::vector<std::vector<std::string>> rows = {headings};
  for (const JournalRunSummary& run : runs) {
    rows.push_back({run.header.run, run.header.when, run.header.user, run.header.kind,
                    run.header.mode, std::to_string(run.documents), run.state.StateText()});
  }
  std::vector<size_t> widths(headings.size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], CharacterCount(row[c]));
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      // The last column is left unpadded, so lines do not end in blanks.
      line += c + 1 == row.size() ? row[c] : Padded(row[c], widths[c]);
    }
    context.out << line << "\n";
  }
  return Status::Ok();
}

// --- show ---

Status ShowRun(const JournalOptions& options, CliContext& context, JournalReport& report) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  const Selection selection = SelectionOf(options);
  const Result<JournalRunSummary> run = NamedRun(options, context);
  if (!run.ok()) return run.status();
  // Set before the kind check and the login, so the JSON document names the run even when one of
  // those fails.
  report.values["run"] = RunJson(run->header);
  if (Status kind = CheckRunKind(selection, run->header, context); !kind.ok()) return kind;
  // The kind is used here only to lay out the forms; the documents themselves are found through
  // the run's file. A code that names no known kind is therefore shown as an invoice rather than
  // refused.
  const DocumentKind kind = DocumentKindOfCode(run->header.kind).value_or(kInvoiceKind);
  TellUnchecked(run->state, context);

  const Result<std::string> password = Password(options, context);
  if (!password.ok()) return password.status();
  JournalSession session(options, context, *password);
  if (Status open = session.Open(options, context); !open.ok()) return open;

  ordered_json documents = ordered_json::array();
  int shown = 0;
  int damaged = 0;
  const Status read = ForEachJournalDocument(
      session.workspace(), run->file, selection.number, [](const JournalRunHeader&) {},
      [&](const JournalDocument& document) {
        // Damaged entries count as shown too. Otherwise asking for a document whose entry is
        // damaged would end in the message that the run did not change it.
        ++shown;
        // A damaged entry is reported and left at once, before the code below uses its forms. In
        // JSON it keeps the "before" and "after" keys as null, and "damaged" says why.
        if (document.damage) {
          ++damaged;
          const std::string name =
              document.rowType + " " + (document.number.empty() ? "?" : document.number);
          if (options.json) {
            ordered_json each = {{"type", document.rowType},
                                 {"number", NumberJson(document.number)},
                                 {"damaged", DamageJson(*document.damage)},
                                 {"before", nullptr},
                                 {"after", nullptr}};
            documents.push_back(std::move(each));
          } else {
            context.out << name
                        << (document.damage->missing ? ": no readable entry - not shown ("
                                                     : ": its entry is damaged - not shown (")
                        << JournalDamageText(*document.damage) << ").\n\n";
          }
          return;
        }
        if (options.json) {
          ordered_json each = {{"type", document.rowType},
                               {"number", JournalNumber(document.number).value_or(0)},
                               {"changed_since_run", !document.unchangedSinceRun},
                               {"as_before_run", document.asBeforeRun},
                               {"before", FormJson(kind, document.number, document.before)}};
          // Only a document unchanged since the run has an "after", because it is taken from the
          // document as it is now: once someone has edited it, the present form no longer tells
          // what the run stored. The same test guards the dereference of now.
          each["after"] = document.unchangedSinceRun
                              ? FormJson(kind, document.number, *document.now)
                              : ordered_json(nullptr);
          documents.push_back(std::move(each));
          return;
        }
        const std::string name = document.rowType + " " + document.number;
        context.out << name << ", as the run read it:\n"
                    << FormatDocumentTable(Shown(kind, document.number, document.before))
                    << "Line total " << AmountText(FormLineTotal(document.before)) << "\n\n";
        // The order of these tests matters. A document that is gone has no present form to
        // dereference, so it is settled first. One that equals its state before the run is
        // reported as such even if it also counts as changed since, and only what is left is
        // printed as the run's result.
        if (!document.now) {
          context.out << name << " is no longer there.\n\n";
        } else if (document.asBeforeRun) {
          context.out << name << " is as the run read it: the run did not store it, or it was "
                      << "put back since.\n\n";
        } else if (!document.unchangedSinceRun) {
          context.out << name << " was changed since the run.\n\n";
        } else {
          context.out << name << ", as the run stored it (and as it is now):\n"
                      << FormatDocumentTable(Shown(kind, document.number, *document.now))
                      << "Line total " << AmountText(FormLineTotal(*document.now)) << "\n\n";
        }
      });
  // Stored before the read's status is looked at, so a read that breaks off still reports the
  // documents it reached.
  report.values["documents"] = std::move(documents);
  if (!read.ok()) return read;
  // Damage fails the command only after every readable document has been shown, and it takes
  // precedence over the "did not change document" answer below.
  if (damaged > 0) {
    TellDamage(run->state, context);
    return Status::Error(std::to_string(damaged) + (damaged == 1 ? " entry" : " entries") +
                         " of run " + run->header.run + " damaged or missing: not shown");
  }
  if (selection.number && shown == 0) {
    return Fail(context, kExitNotFound,
                "Run " + run->header.run + " did not change document " + *selection.number);
  }
  return Status::Ok();
}

// --- restore ---

const char* VerdictName(RestoreVerdict verdict) {
  // These names are the "verdict" values of the JSON report, so changing one changes what scripts
  // read. There is no default case, which lets a compiler warn when a new verdict has no name
  // here; the empty string after the switch serves only a value outside the enumeration.
  switch (verdict) {
    case RestoreVerdict::kRestored: return "restored";
    case RestoreVerdict::kChangedSince: return "changed_since_run";
    case RestoreVerdict::kAsBefore: return "as_before_run";
    case RestoreVerdict::kRefused: return "refused";
    case RestoreVerdict::kNotThere: return "not_there";
    case RestoreVerdict::kNotJournalled: return "not_journalled";
    case RestoreVerdict::kDamaged: return "damaged";
    case RestoreVerdict::kChangedWhileRestoring: return "changed_while_restoring";
    case RestoreVerdict::kNoEntry: return "no_entry";
  }
  return "";
}

// Works in a fixed order: folder checks, finding the run, consent, login, restore, report. Nothing
// is stored before the call to RestoreJournalRun. From there on rows and counts are reported even
// if the restore breaks off, because some documents may already have been put back, and the status
// is worked out last.
Status RestoreRun(const JournalOptions& options, CliContext& context, JournalReport& report) {
  // Preset so that each early return reports that nothing was stored. The value is replaced once
  // the restore has ended, and the key stays first.
  report.values["stored"] = false;
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  if (Status writable = CheckCompanyWritable(options.dir); !writable.ok()) return writable;
  const Selection selection = SelectionOf(options);
  // The restore reads the run's entries itself: what it found tells the
  // damage, so the run's file is read here as far as its run line.
  const Result<JournalRunSummary> run = NamedRun(options, context, SummaryReading::kRunLine);
  if (!run.ok()) return run.status();
  report.values["run"] = RunJson(run->header);
  if (Status kind = CheckRunKind(selection, run->header, context); !kind.ok()) return kind;
  TellUnchecked(run->state, context);

  // Consent comes before the password and the login, so a No leaves the company unopened. Without
  // a terminal the command fails instead of reading an answer from piped input, which may carry
  // the password.
  if (!options.yes) {
    if (!context.inputIsTerminal) {
      return Status::Error(
          "Nothing was restored: a restore needs a Yes (--yes when there is no terminal to ask "
          "on)");
    }
    const std::string what =
        selection.number ? "document " + *selection.number + " of run " : "the documents of run ";
    if (!ConfirmOnConsole(context.in, context.err,
                          "Put back " + what + run->header.run +
                              " as they were before it, where nobody changed them since?")) {
      return Status::Error("Nothing was restored: the answer was not Yes");
    }
  }

  const Result<std::string> password = Password(options, context);
  if (!password.ok()) return password.status();
  JournalSession session(options, context, *password);
  if (Status open = session.Open(options, context); !open.ok()) return open;
  // The restore is handed journal settings of its own, with this user and the retention in days. A
  // problem with the retention setting is told but does not stop the restore.
  const JournalRetention retention = ReadJournalRetention(session.registry());
  if (!retention.problem.empty()) context.err << retention.problem << ".\n";
  const JournalSettings journal{options.dir, options.user, retention.days};

  // Each document's row waits in a spool (a temporary file beyond a few
  // hundred kilobytes) until the restore ends, so that a run of any size
  // costs the memory of a few rows: its number as the run names it, then
  // its JSON entry in MessagePack.
  const auto rows = std::make_shared<RecordSpool>();
  size_t told = 0;
  int restored = 0;
  // Starts at the heading's width and grows with each document, because the rows go to the spool
  // and the column's width must be known before the first one is printed.
  size_t numberWidth = CharacterCount("Number");
  std::optional<std::string> noEntryWhy;  // of the first document without a readable entry
  std::string record;
  std::vector<std::uint8_t> packed;
  const InterruptAsStop interrupt;
  // Holds empty counts until the call below assigns its result, so that the catch block can
  // replace them with an error and the code after it has one value to test.
  Result<RestoreCounts> counts = RestoreCounts{};
  try {
    counts = RestoreJournalRun(
        session.workspace(), journal, run->file, selection.number,
        [&](const RestoredDocument& document) {
          ++told;
          if (document.verdict == RestoreVerdict::kRestored) ++restored;
          if (document.verdict == RestoreVerdict::kNoEntry && !noEntryWhy)
            noEntryWhy = document.reason;
          numberWidth = std::max(numberWidth, CharacterCount(document.number));
          ordered_json each = {{"type", document.rowType},
                               {"number", NumberJson(document.number)},
                               {"verdict", VerdictName(document.verdict)},
                               {"description", RestoreVerdictText(document)}};
          if (document.verdict == RestoreVerdict::kDamaged ||
              document.verdict == RestoreVerdict::kNoEntry) {
            each["line"] = document.line;
            each["why"] = document.reason;
          }
          // A record is the number's length in four bytes, the number, then the MessagePack entry.
          // For document "42" that is a length of 2, the two characters, and the entry. The length
          // marks where the number ends, so the number may hold any character or be empty. It is
          // kept in the machine's own byte order, which suits a spool read back by the same
          // process.
          const auto length = static_cast<std::uint32_t>(document.number.size());
          record.assign(reinterpret_cast<const char*>(&length), sizeof length);
          record += document.number;
          packed.clear();
          ordered_json::to_msgpack(each, packed);
          record.append(packed.begin(), packed.end());
          rows->Add(record);
        },
        &InterruptAsStop::Requested);
  } catch (const SdoError& error) {
    // Turned into a failed result rather than left to propagate, so the rows of the documents
    // handled before the error are still reported. The status is returned further down.
    counts = Status::Error(std::string("Sage ended the restore: ") + error.what());
  }

  report.values["stored"] = restored > 0;
  report.values["documents"] = nullptr;  // written from the spool, in its place
  report.values["restored"] = restored;
  report.values["summary"] = RestoredSummary(restored);
  // The spool outlives the command when its rows are written into the JSON
  // document after it.
  const auto eachRow = [rows](const std::function<void(const std::string&, const ordered_json&)>& row) {
    return rows->ForEach([&](std::string_view stored) {
      std::uint32_t length = 0;
      // A record too short to hold a length is skipped. Below, substr and the min keep a length
      // larger than the record from reading past its end.
      if (stored.size() < sizeof length) return;
      std::memcpy(&length, stored.data(), sizeof length);
      stored.remove_prefix(sizeof length);
      const std::string number(stored.substr(0, length));
      stored.remove_prefix(std::min<size_t>(length, stored.size()));
      row(number, ordered_json::from_msgpack(stored.begin(), stored.end()));
    });
  };
  Status rowsRead = Status::Ok();
  if (options.json) {
    // Runs in Reported, after this function has returned, so it captures eachRow by value and with
    // it a share of the spool. Capturing a local by reference here would leave it dangling. A
    // failed read is returned after the array is closed, so the JSON stays well formed.
    report.streamed["documents"] = [eachRow](std::ostream& out) {
      StreamedJsonArray documents(out);
      const Status read = eachRow(
          [&](const std::string&, const ordered_json& entry) { documents.Add(entry); });
      documents.End();
      return read;
    };
  } else {
    if (told > 0) {
      context.out << "Type  " << Padded("Number", numberWidth) << "  Result\n";
      // Type is padded to 4, the length of its heading, and an entry whose number could not be
      // read shows "?". The entry's JSON supplies the texts, so both report forms use the same
      // wording.
      rowsRead = eachRow([&](const std::string& number, const ordered_json& entry) {
        context.out << Padded(entry["type"].get<std::string>(), 4) << "  "
                    << Padded(number.empty() ? "?" : number, numberWidth) << "  "
                    << entry["description"].get<std::string>() << "\n";
      });
    }
    context.out << RestoredSummary(restored) << "\n";
  }
  if (!rowsRead.ok()) {
    return Status::Error("The restore's documents could not all be written (" +
                         rowsRead.message() + ")");
  }
  // The checks from here on run from the gravest down, and the first that applies gives the
  // message and exit status. A restore with both damaged entries and refused documents thus
  // reports the damage, while its rows name both.
  if (!counts.ok()) return counts.status();
  if (counts->nothingStored) {
    return Fail(context, kExitNotFound,
                "Run " + run->header.run + " stored none of its documents (" +
                    counts->read.StateText() + "): nothing of it was restored");
  }
  // Tells a run that never held the document from one that held it but did not put it back: the
  // latter has a row, so told is above 0.
  if (selection.number && told == 0) {
    return Fail(context, kExitNotFound,
                "Run " + run->header.run + " did not change document " + *selection.number);
  }
  if (counts->damaged > 0 || counts->noEntry > 0) {
    TellDamage(counts->read, context);
    std::vector<std::string> parts;
    if (counts->damaged > 0) {
      parts.push_back(std::to_string(counts->damaged) +
                      (counts->damaged == 1 ? " entry" : " entries") + " of run " +
                      run->header.run + " damaged: " +
                      (counts->damaged == 1 ? "its document was" : "their documents were") +
                      " not restored");
    }
    if (counts->noEntry > 0 && noEntryWhy) {
      parts.push_back("run " + run->header.run + " changed documents it has no readable "
                      "entry for, which were not restored: " + *noEntryWhy);
    }
    std::string text = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
    return Status::Error(text);
  }
  if (counts->refused > 0) {
    return Status::Error(std::to_string(counts->refused) +
                         (counts->refused == 1 ? " document was" : " documents were") +
                         " not restored: Sage refused to store " +
                         (counts->refused == 1 ? "it" : "them"));
  }
  // Tested last, so a stopped restore that also met damage or a refusal exits with that failure
  // instead of the "stopped" status.
  if (InterruptAsStop::Requested()) {
    return Fail(context, kExitStopped, "The restore was stopped after the document in hand");
  }
  return Status::Ok();
}

// Runs one subcommand and writes its report: with --json one document on
// standard output whatever happened.
Status Reported(const JournalOptions& options, CliContext& context,
                Status (*command)(const JournalOptions&, CliContext&, JournalReport&)) {
  JournalReport report;
  Status status = command(options, context, report);
  if (!options.json) return status;
  // Written as dump(2) writes the whole document; the exit status and the
  // errors come last, after every streamed value.
  context.out << "{\n";
  // Keys come out in the order they were set. A streamed key is written by its function at this
  // point, so its rows pass through one at a time. If that fails, the error becomes the command's
  // status only when there was none before, so the first failure is the one reported.
  for (const auto& [key, value] : report.values.items()) {
    context.out << "  " << ordered_json(key).dump() << ": ";
    const auto streamed = report.streamed.find(key);
    if (streamed == report.streamed.end()) {
      context.out << IndentedJson(value, 1);
    } else if (const Status written = streamed->second(context.out);
               !written.ok() && status.ok()) {
      status = written;
    }
    // A comma can follow every value, the last included, because "exit_status" and "errors" always
    // come after the loop.
    context.out << ",\n";
  }
  ordered_json errors = ordered_json::array();
  if (!status.ok()) errors.push_back({{"message", status.message()}});
  // Written after the values because a streamed one can still turn success into failure. The
  // status returned below is the same one, so the document and the process agree.
  context.out << "  \"exit_status\": " << (status.ok() ? kExitSuccess : context.failureExit)
              << ",\n  \"errors\": " << IndentedJson(errors, 1) << "\n}\n";
  return status;
}

// Declares the options the subcommands share. `run` adds the run's name with the kind and number
// that narrow it, and `login` adds the Sage user; list takes neither, since it does not open the
// company. The parser keeps pointers into *options, so the caller's callback must hold a share of
// it until the command has run.
void AddCommon(CLI::App* command, const std::shared_ptr<JournalOptions>& options, bool run,
               bool login) {
  command->add_option("DIR", options->dir, "The company's folder")
      ->required()
      ->transform(CompanyDirOfArgument);
  if (run) {
    command
        ->add_option("RUN", options->run,
                     "The run, by its name as journal list shows it (its beginning is enough "
                     "when only one run begins so)")
        ->required();
    // Passes no flag for "all", unlike explode, because a run has one kind to match.
    AddDocumentKindOption(*command, "--kind", options->kind, nullptr,
                          "inv, so or po: the run's kind (a run changes documents of one kind)");
    AddDocumentNumberOption(*command, "--number", options->number, "Only this document of the run");
  }
  command->add_flag("--json", options->json,
                    "Write one JSON document to standard output instead of the text report");
  if (login) {
    command
        ->add_option("--user", options->user,
                     "The Sage user to log in as; the password comes from KITSPAN_PASSWORD or "
                     "standard input")
        ->capture_default_str();
  }
}

}  // namespace

void AddJournalCommand(CLI::App& app, CliContext& context) {
  CLI::App* journal = app.add_subcommand(
      "journal", "The journal of the documents runs rewrote: list the runs, show one, restore one");
  // Exactly one subcommand must be given; "journal" alone is a command line error.
  journal->require_subcommand(1);
  journal->footer(R"(Every run that stores documents journals each one first, as it was read, in
<DIR>/CORVANE/JOURNAL (one file per run). Runs older than the retention (the
program's setting JournalRetentionDays, 90 days unless set) are removed at the
start of a run.

Every line of a run's file carries a check; a damaged entry is never
applied: list names damaged files and lines, and show and restore report
each damaged entry ("entry damaged - not restored", exit status 1) and what
a run's file lacks, such as what followed its last whole entry when it was
cut short ("no readable entry - not restored", exit status 1). A run that
stored none of its documents ("nothing stored: N failed") is not restored.

Examples:
  kitspan-cli journal list co                         the runs, oldest first, with their state
  kitspan-cli journal show co 20261218T211110Z --kind inv --number 42
                                                      invoice 42 before and after
  kitspan-cli journal restore co 20261218T211110Z --kind inv --yes
                                                      put the run's invoices back

Exit statuses: 0 done, 1 failed (a document Sage refused, a damaged entry, the journal not written),
2 wrong command line, 3 nothing found (no such run, or the run did not change the
document named), 4 login refused or user in use, 130 stopped (Ctrl-C).)");

  // Each subcommand has its own options object, so a default or flag of one cannot reach another.
  // The callback and the closure it stores both hold a share, which keeps the values alive until
  // context.run is called.
  auto list = std::make_shared<JournalOptions>();
  CLI::App* listCommand = journal->add_subcommand(
      "list", "The journal's runs: when, who, the kind, explode/unexplode/restore, documents");
  AddCommon(listCommand, list, false, false);
  listCommand->callback([list, &context] {
    context.run = [list, &context] { return Reported(*list, context, ListRuns); };
  });

  auto show = std::make_shared<JournalOptions>();
  CLI::App* showCommand = journal->add_subcommand(
      "show", "Each document of a run as the run read it and as it stored it, with line totals");
  AddCommon(showCommand, show, true, true);
  showCommand->callback([show, &context] {
    context.run = [show, &context] { return Reported(*show, context, ShowRun); };
  });

  auto restore = std::make_shared<JournalOptions>();
  CLI::App* restoreCommand = journal->add_subcommand(
      "restore",
      "Put a run's documents back as they were before it, where nobody changed them since");
  AddCommon(restoreCommand, restore, true, true);
  // Only restore has this flag, as it is the one subcommand that asks before it acts.
  restoreCommand->add_flag("--yes", restore->yes, "Restore without asking");
  restoreCommand->callback([restore, &context] {
    context.run = [restore, &context] { return Reported(*restore, context, RestoreRun); };
  });
}

}  // namespace kitspan
