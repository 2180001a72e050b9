#include "cli/explode_run.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/company_options.h"
#include "cli/confirm.h"
#include "cli/console.h"
#include "cli/console_run_host.h"
#include "cli/login.h"
#include "cli/preview_workspace.h"
#include "cli/run_report.h"
#include "engine/explode.h"
#include "frontend/engine_connection.h"
#include "frontend/module_labels.h"
#include "frontend/program_sdo_access.h"
#include "frontend/run_request.h"
#include "lib/date.h"
#include "lib/text.h"
#include "sage/connection.h"
#include "settings/options_file.h"
#include "settings/registry_store.h"
#include "settings/setting_labels.h"
#include "ui/console_ui_services.h"

namespace kitspan {
namespace {

std::string Documents(int count) {
  return std::to_string(count) + (count == 1 ? " document" : " documents");
}

// The summary of the run, in the words of its mode: what it did, or for a
// check or a preview, which store nothing, what a run would do. `count` is
// the documents changed, or those that would be.
std::string Summary(int count, bool stopped, bool unexplode, bool storesNothing) {
  const std::string end = stopped ? " (stopped)" : "";
  if (storesNothing) {
    if (unexplode) return "Explosions would be removed from " + Documents(count) + end;
    return Documents(count) + " would be exploded" + end;
  }
  if (!unexplode) return ExplodedSummary(count, stopped);
  return "Explosions removed from " + Documents(count) + end;
}

// "a, b and c".
std::string JoinedWithAnd(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// "Invoice 40, Sales Order 40 and Purchase Order 40".
std::string DocumentsNamed(const std::vector<DocumentKind>& kinds, int32_t number) {
  std::vector<std::string> names;
  for (const DocumentKind& kind : kinds) {
    names.push_back(std::string(kind.displayName) + " " + std::to_string(number));
  }
  return JoinedWithAnd(names);
}

// "invoices, sales orders and purchase orders".
std::string KindsNamed(const std::vector<DocumentKind>& kinds) {
  std::vector<std::string> names;
  for (const DocumentKind& kind : kinds) names.push_back(ToLowerAscii(kind.displayName) + "s");
  return JoinedWithAnd(names);
}

// The messages of the run as the console shows them, but for the engine's
// reports of why it stopped (critical, with OK alone): those are held, since
// the run's failure at the end says the same, so that each is said once.
// Messages with a dropped text are not shown: the command says that in its
// own words, once for all kinds.
class RunMessages : public UiServices {
 public:
  explicit RunMessages(UiServices& shown) : shown_(shown) {}
  void Drop(std::string text) { dropped_ = std::move(text); }
  MessageAnswer ShowMessage(const Message& message) override {
    if (!dropped_.empty() && message.text == dropped_ && message.buttons == MessageButtons::kOk) {
      return MessageAnswer::kOk;
    }
    if (message.icon != MessageIcon::kCritical || message.buttons != MessageButtons::kOk) {
      return shown_.ShowMessage(message);
    }
    held_.push_back(message);
    return MessageAnswer::kOk;
  }
  // Shows the held reports but the one the run's failure gives.
  void ShowHeldBut(const std::string& given) {
    for (const Message& message : held_) {
      if (message.text != given) shown_.ShowMessage(message);
    }
    held_.clear();
  }

 private:
  UiServices& shown_;
  std::vector<Message> held_;
  std::string dropped_;
};

// "Invoice 40 is not there", "Invoice 40 and Sales Order 40 are not there".
std::string NotThere(const std::vector<DocumentKind>& kinds, int32_t number) {
  return DocumentsNamed(kinds, number) + (kinds.size() == 1 ? " is" : " are") + " not there";
}

// The kinds of the run's calls that found no document of the number.
std::vector<DocumentKind> KindsLacking(const RequestOutcome& outcome,
                                       const std::vector<DocumentKind>& kinds) {
  std::vector<DocumentKind> lacking;
  for (size_t i = 0; i < outcome.calls.size() && i < kinds.size(); ++i) {
    if (outcome.calls[i].end == RunEnd::kNotFound) lacking.push_back(kinds[i]);
  }
  return lacking;
}

// Why a run that was made did not end well, with its exit status; OK when it
// did.
Status RunFailure(const RunOutcome& total, const std::vector<DocumentKind>& lacking,
                  std::optional<int32_t> number, CliContext& context) {
  switch (total.end) {
    case RunEnd::kNotConnected: return Status::Error("The Sage connection could not be opened");
    case RunEnd::kNotFound:
      return Fail(context, kExitNotFound,
                  (number ? NotThere(lacking, *number) : std::string("No document is there")) +
                      ": nothing was run");
    case RunEnd::kFailed:
      return Status::Error(StartsWith(total.error, "The run stopped")
                               ? total.error
                               : "The run ended early: " + total.error);
    case RunEnd::kStopped:
    case RunEnd::kCompleted: break;
  }
  if (total.saveFailures > 0)
    return Status::Error(Documents(total.saveFailures) + " could not be saved");
  if (total.journalRefusals > 0) {
    const bool one = total.journalRefusals == 1;
    return Status::Error(Documents(total.journalRefusals) +
                         " not unexploded: the journal is " +
                         (total.journalDamaged ? "damaged (" : "incomplete (") + total.journalDamage +
                         "), and Kitspan may have exploded " + (one ? "it" : "them") +
                         " in a run whose entry for " + (one ? "it" : "them") +
                         " is lost; --without-journal removes only "
                         "Kitspan's own lines from " +
                         (one ? "it" : "them"));
  }
  if (total.documentErrors > 0) {
    return Status::Error(Documents(total.documentErrors) + " could not be read or exploded");
  }
  if (total.optionsNotSaved) {
    return Status::Error("The record pointer could not be stored with the company's options");
  }
  if (total.end == RunEnd::kStopped) {
    return Fail(context, kExitStopped,
                "The run was stopped after the document in hand; the record pointer was stored");
  }
  return Status::Ok();
}

// The kinds the run processes: --kind all takes every kind, enabled or not,
// as a letter takes its own; no --kind takes those the options enable.
std::vector<DocumentKind> KindsOfRun(const ExplodeRunOptions& options,
                                     const SettingsTable& settings) {
  return options.allKinds ? std::vector<DocumentKind>(kDocumentKinds.begin(), kDocumentKinds.end())
                          : KindsToProcess(options.kind, settings);
}

// Refuses a run the company's options do not allow: no kind to process, or
// an Unexplode while option 37 is off (the window offers Unexplode only while
// the option allows it).
Status CheckRunAllowed(const ExplodeRunOptions& options, const SettingsTable& settings,
                       const std::vector<DocumentKind>& kinds, CliContext& context) {
  if (kinds.empty()) {
    return Fail(context, kExitNotFound,
                "No kind of document is enabled in the company's options (1 to 3): name one "
                "with --kind, or enable one with \"kitspan-cli options DIR 1 Y\"");
  }
  if (options.unexplode && !settings.IsChecked(setting::kAllowUnexplode)) {
    return Status::Error("Unexplode is not allowed for this company: option 37 \"" +
                         SettingLabel(setting::kAllowUnexplode) +
                         "\" is off; turn it on with \"kitspan-cli options " + options.dir +
                         " 37 Y\"");
  }
  return Status::Ok();
}

// Says which documents the number of the command line names when it names
// one of each of several kinds.
void TellNumberOfRun(const std::optional<int32_t>& number, const std::vector<DocumentKind>& kinds,
                     CliContext& context) {
  if (number && kinds.size() > 1) {
    context.err << "The number names a document of each kind of the run: "
                << DocumentsNamed(kinds, *number) << ".\n";
  }
}

// Asks on the terminal before a run over every recent document that stores
// documents, unless --yes answered already; without a terminal to ask on the
// run needs --yes. A check or a preview stores nothing, so asks nothing.
Status ConfirmRunOverRecent(const ExplodeRunOptions& options, const SettingsTable& settings,
                            const std::vector<DocumentKind>& kinds, CliContext& context) {
  if (options.check || options.preview || options.yes) return Status::Ok();
  if (!context.inputIsTerminal) {
    return Status::Error(
        "Nothing was run: a run over every recent document needs a Yes (--yes when there is "
        "no terminal to ask on)");
  }
  const std::string date = ConfirmationDate(TodayDayNumber(), settings, "/");
  const std::string question =
      options.unexplode
          ? "Remove the explosions from every one of the " + KindsNamed(kinds) +
                " dated on or after " + date + "?"
          : "Explode every one of the " + KindsNamed(kinds) + " dated on or after " + date + "?";
  if (!ConfirmOnConsole(context.in, context.err, question)) {
    return Status::Error("Nothing was run: the answer was not Yes");
  }
  return Status::Ok();
}

// The login's password: --password, else read as for every login.
Result<std::string> PasswordOfRun(const ExplodeRunOptions& options, CliContext& context) {
  if (options.password) return *options.password;
  return ReadLoginPassword(context, options.user);
}

// Why a run request made no engine call.
Status NothingRun(const RequestOutcome& outcome, const SageConnection& connection,
                  const ExplodeRunOptions& options, CliContext& context) {
  if (outcome.notConnected && connection.LoginRefused()) {
    return Fail(context, kExitLogin,
                "Nothing was run: the login as " + options.user + " was refused");
  }
  return Status::Error(outcome.notConnected ? "Nothing was run: the company in \"" + options.dir +
                                                  "\" could not be opened"
                                            : "Nothing was run");
}

// The run's ending for its report from the calls it made: what changed, the
// documents not found, the summary and why documents were not saved.
void EndingOfRun(const ExplodeRunOptions& options, const RequestOutcome& outcome,
                 const RunOutcome& total, const ConsoleRunHost& host,
                 const std::vector<DocumentKind>& kinds, RunReport& report,
                 RunReport::Ending& ending) {
  const bool storesNothing = options.check || options.preview;
  for (size_t i = 0; i < outcome.calls.size() && ending.number; ++i) {
    if (outcome.calls[i].end == RunEnd::kNotFound) report.NotFound(kinds[i], *ending.number);
  }
  // A preview's documents count as exploded as a run's would; a check
  // counts those its findings say need a rewrite.
  ending.changed = options.check ? host.rewritesFound() : total.exploded;
  ending.stopped = total.end == RunEnd::kStopped;
  ending.summary = Summary(ending.changed, ending.stopped, options.unexplode, storesNothing);
  // Why documents were not saved, as the library said, before what it adds up to.
  ending.errors = host.notSaved();
  if (host.notSavedCount() > static_cast<int>(host.notSaved().size())) {
    ending.errors.push_back(
        "and " + Documents(host.notSavedCount() - static_cast<int>(host.notSaved().size())) +
        " more not saved");
  }
}

// The console host of the run: the number's label, the Unexplode and
// journal choices, and with --json the report it adds its rows to.
void SetUpHost(const ExplodeRunOptions& options, const std::string& numberLabel, RunReport& report,
               ConsoleRunHost& host) {
  host.SetTerminalColumns(&TerminalColumns);
  if (options.json) host.SetReport(&report);
  host.SetNumberLabel(numberLabel);
  host.SetUnexplode(options.unexplode);
  host.SetWithoutJournal(options.withoutJournal);
}

// A run that stores documents keeps a journal of them, for as long as the
// retention setting says; check and preview store nothing, so they keep none.
std::optional<JournalSettings> JournalOfRun(const ExplodeRunOptions& options,
                                            RegistryStore& registry, CliContext& context) {
  if (options.check || options.preview) return std::nullopt;
  const JournalRetention retention = ReadJournalRetention(registry);
  if (!retention.problem.empty()) context.err << retention.problem << ".\n";
  return JournalSettings{options.dir, options.user, retention.days};
}

// The run itself, up to its report. `report` gathers what the JSON document
// needs; `ending` receives the kinds, the number and the outcome.
Status RunAndReport(const ExplodeRunOptions& options, CliContext& context, RunReport& report,
                    RunReport::Ending& ending) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  const bool storesNothing = options.check || options.preview;
  Result<SettingsTable> loaded = LoadCompanyOptions(options.dir, context, !storesNothing);
  if (!loaded.ok()) return loaded.status();
  SettingsTable settings = std::move(loaded).value();

  const std::vector<DocumentKind> kinds = KindsOfRun(options, settings);
  ending.kinds = kinds;
  if (Status allowed = CheckRunAllowed(options, settings, kinds, context); !allowed.ok()) {
    return allowed;
  }
  ending.number = options.number;
  TellNumberOfRun(options.number, kinds, context);

  ConsoleUiServices ui(context.in, context.err, context.inputIsTerminal);
  // The run asks its own question below; any other question takes its
  // default button unless the input is a terminal.
  if (!context.inputIsTerminal) ui.SetFixedAnswer(MessageAnswer::kNo);
  RunMessages messages(ui);
  if (!ending.number) {
    if (Status confirmed = ConfirmRunOverRecent(options, settings, kinds, context);
        !confirmed.ok()) {
      return confirmed;
    }
  }

  Result<std::string> password = PasswordOfRun(options, context);
  if (!password.ok()) return password.status();
  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  ConnectionState state{options.dir, options.user, std::move(password).value(), false, false};
  ConnectionOptions connectionOptions;
  connectionOptions.showStatus = [&context](const std::string& text) {
    context.err << text << "\n";
  };
  SageConnection connection(state, ui, *registry, ProgramSdoAccess(), connectionOptions);
  SageEngineConnection sage(connection);
  PreviewConnection preview(sage, [&](const PreviewedDocument& document) {
    if (options.json) {
      report.Previewed(document);
    } else {
      WritePreviewText(document, context.out);
    }
  });
  EngineConnection& engineConnection =
      options.preview ? static_cast<EngineConnection&>(preview) : sage;
  const ModuleLabels labels = LabelsForKinds(kinds);
  // The engine's "not found", once for each kind that lacks the number, is
  // said once for them all below.
  if (ending.number) {
    messages.Drop(labels.numberLabel + " " + std::to_string(*ending.number) + " not found");
  }

  const InterruptAsStop interrupt;
  ConsoleRunHost host(messages, context.out, context.err, context.progressBar,
                      &InterruptAsStop::Requested);
  SetUpHost(options, labels.numberLabel, report, host);

  std::function<Status()> save;
  if (!storesNothing) save = [&] { return SaveOptions(options.dir, settings); };
  const std::optional<JournalSettings> journal = JournalOfRun(options, *registry, context);
  EngineServices services{host, settings,      engineConnection,
                          save, options.check, journal ? &*journal : nullptr};
  RunRequest request;
  request.kinds = kinds;
  request.moduleTitle = labels.title;
  request.dateSeparator = "/";
  request.fullRescan = options.refresh;
  request.confirm = false;  // asked above
  if (ending.number) request.byNumber = DocumentOfNumber(*ending.number);
  const RequestOutcome outcome = RunExplodeRequest(request, services, SystemClock());
  if (!outcome.ran) {
    messages.ShowHeldBut("");
    return NothingRun(outcome, connection, options, context);
  }

  RunOutcome total = outcome.Total();
  for (const RunOutcome& call : outcome.calls) {
    if (total.journalDamage.empty()) total.journalDamage = call.journalDamage;
  }
  messages.ShowHeldBut(total.end == RunEnd::kFailed ? total.error : std::string());
  EndingOfRun(options, outcome, total, host, kinds, report, ending);
  if (!options.json) {
    if (Status printed = host.PrintResults(); !printed.ok()) return printed;
    context.out << ending.summary << "\n";
  }
  const std::vector<DocumentKind> lacking = KindsLacking(outcome, kinds);
  if (ending.number && !lacking.empty() && total.end != RunEnd::kNotFound) {
    context.err << NotThere(lacking, *ending.number) << ".\n";
  }
  return RunFailure(total, lacking, ending.number, context);
}

}  // namespace

Status RunExplode(const ExplodeRunOptions& options, CliContext& context) {
  const RunMode mode = options.check     ? RunMode::kCheck
                       : options.preview ? RunMode::kPreview
                                         : RunMode::kRun;
  RunReport report(mode, options.unexplode);
  RunReport::Ending ending;
  Status status = RunAndReport(options, context, report, ending);
  if (options.json) {
    ending.exitStatus = status.ok() ? kExitSuccess : context.failureExit;
    if (!status.ok()) ending.errors.push_back(status.message());
    Status written = report.WriteJson(ending, context.out);
    context.out << "\n";
    if (status.ok() && !written.ok()) status = written;
  }
  return status;
}

}  // namespace kitspan
