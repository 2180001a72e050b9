#include "cli/explode_run.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/company_options.h"
#include "cli/console.h"
#include "cli/console_run_host.h"
#include "cli/preview_workspace.h"
#include "engine/explode.h"
#include "lib/text.h"
#include "main/engine_connection.h"
#include "main/module_labels.h"
#include "main/program_sdo_access.h"
#include "main/run_request.h"
#include "sage/connection.h"
#include "settings/options_file.h"
#include "settings/registry_store.h"
#include "ui/console_ui_services.h"

namespace kitspan {
namespace {

// The document {"exploded", "rows", "summary"} as nlohmann's dump(2) writes
// it, a row at a time, so that the rows need not all be held.
void WriteJson(ConsoleRunHost& host, const RunOutcome& total, std::ostream& out) {
  out << "{\n  \"exploded\": " << nlohmann::json(total.exploded).dump() << ",\n  \"rows\": ";
  if (host.rowCount() == 0) {
    out << "[]";
  } else {
    out << "[";
    bool first = true;
    host.ForEachRow([&](const ResultRow& row) {
      const std::string text = nlohmann::json{
          {"type", row.type},
          {"number", row.number},
          {"code", row.code},
          {"description",
           row.description}}.dump(2);
      out << (first ? "\n" : ",\n") << "    ";
      for (char c : text) {
        out << c;
        if (c == '\n') out << "    ";
      }
      first = false;
    });
    out << "\n  ]";
  }
  out << ",\n  \"summary\": " << nlohmann::json(host.statusText()).dump() << "\n}\n";
}

std::string Documents(int count) {
  return std::to_string(count) + (count == 1 ? " document" : " documents");
}

// Why a run that was made did not end well; OK when it did.
Status RunFailure(const RunOutcome& total, const std::string& number) {
  switch (total.end) {
    case RunEnd::kNotConnected: return Status::Error("The Sage connection could not be opened");
    case RunEnd::kNotFound:
      return Status::Error("Document " + number + " is not there: nothing was run");
    case RunEnd::kFailed: return Status::Error("The run ended early: " + total.error);
    case RunEnd::kStopped:
    case RunEnd::kCompleted: break;
  }
  if (total.saveFailures > 0)
    return Status::Error(Documents(total.saveFailures) + " could not be saved");
  if (total.documentErrors > 0) {
    return Status::Error(Documents(total.documentErrors) + " could not be read or exploded");
  }
  if (total.optionsNotSaved) {
    return Status::Error("The record pointer could not be stored with the company's options");
  }
  if (total.end == RunEnd::kStopped) return Status::Error("The run was stopped");
  return Status::Ok();
}

}  // namespace

Status RunExplode(const ExplodeRunOptions& options, CliContext& context) {
  const bool storesNothing = options.check || options.preview;
  Result<SettingsTable> loaded = LoadCompanyOptions(options.dir, context, !storesNothing);
  if (!loaded.ok()) return loaded.status();
  SettingsTable settings = std::move(loaded).value();

  ConsoleUiServices ui(context.in, context.err, context.inputIsTerminal);
  // Without a terminal to ask on, a run over every recent document goes
  // ahead only when --yes says so.
  if (options.yes) {
    ui.SetFixedAnswer(MessageAnswer::kYes);
  } else if (!context.inputIsTerminal) {
    ui.SetFixedAnswer(MessageAnswer::kNo);
  }

  std::unique_ptr<RegistryStore> registry = OpenRegistryStore();
  ConnectionState state{options.dir, options.user, options.password, false, false};
  ConnectionOptions connectionOptions;
  connectionOptions.showStatus = [&context](const std::string& text) {
    context.err << text << "\n";
  };
  SageConnection connection(state, ui, *registry, ProgramSdoAccess(), connectionOptions);
  SageEngineConnection sage(connection);
  PreviewConnection preview(sage, context.out);
  EngineConnection& engineConnection =
      options.preview ? static_cast<EngineConnection&>(preview) : sage;

  // --kind all takes every kind, enabled or not, as a letter takes its own.
  const std::vector<DocumentKind> kinds =
      options.kind == "all"
          ? std::vector<DocumentKind>(kDocumentKinds.begin(), kDocumentKinds.end())
          : KindsToProcess(DocumentKindOfArgument(options.kind), settings);
  if (kinds.empty()) {
    return Status::Error(
        "No kind of document is enabled in the company's options: name one "
        "with --kind");
  }
  const ModuleLabels labels = LabelsForKinds(kinds);

  const InterruptAsStop interrupt;
  ConsoleRunHost host(ui, context.out, context.err, context.errorIsTerminal,
                      &InterruptAsStop::Requested);
  host.SetNumberBox(options.number);
  host.SetNumberLabel(labels.numberLabel);
  host.SetUnexplode(options.unexplode);

  std::function<Status()> save;
  if (!storesNothing) save = [&] { return SaveOptions(options.dir, settings); };
  EngineServices services{host, settings, engineConnection, save, options.check};
  RunRequest request{kinds, labels.title, "/", options.refresh};
  // A check changes nothing, so it needs no confirmation.
  request.confirm = !options.check;
  const RequestOutcome outcome = RunExplodeRequest(request, services, SystemClock());
  if (!outcome.ran && !outcome.notConnected) {
    return Status::Error(options.number.empty()
                             ? "Nothing was run: a run over every recent document needs a Yes "
                               "(--yes when there is no terminal to ask on)"
                             : "Nothing was run");
  }

  const RunOutcome total = outcome.Total();
  if (outcome.ran) {
    if (options.json) {
      WriteJson(host, total, context.out);
    } else {
      host.PrintResults();
      context.out << host.statusText() << "\n";
    }
  }
  return RunFailure(total, TrimSpaces(options.number));
}

}  // namespace kitspan
