#include "cli/explode_run.h"

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/company_options.h"
#include "cli/preview_workspace.h"
#include "engine/console_run_host.h"
#include "engine/explode.h"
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

constexpr const char* kUpdateFailed = "ERROR - Order Update Failed";

// The command-line letter a --kind stands for; "" for the enabled kinds.
std::string LetterOfKind(const std::string& kind) {
  if (kind == "inv") return "I";
  if (kind == "so") return "S";
  if (kind == "po") return "P";
  return "";
}

void WriteJson(const ConsoleRunHost& host, std::ostream& out) {
  nlohmann::json rows = nlohmann::json::array();
  for (const ResultRow& row : host.rows()) {
    rows.push_back({{"type", row.type},
                    {"number", row.number},
                    {"code", row.code},
                    {"description", row.description}});
  }
  out << nlohmann::json{{"rows", rows},
                        {"exploded", host.ExplodedCount()},
                        {"summary", host.statusText()}}
             .dump(2)
      << "\n";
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

  SettingsTable labelSettings = settings;
  if (options.kind == "all") {
    for (int kind = 0; kind < kDocumentKindCount; ++kind) labelSettings.SetEntry(1 + kind, "Y");
  }
  const std::string letter = LetterOfKind(options.kind);
  const ModuleLabels labels = LabelsForRun(letter, labelSettings);

  ConsoleRunHost host(ui, context.out, context.err, context.errorIsTerminal);
  host.SetNumberBox(options.number);
  host.SetNumberLabel(labels.numberLabel);
  host.SetUnexplode(options.unexplode);

  std::function<void()> save;
  if (!storesNothing) save = [&] { SaveOptions(options.dir, settings, ui); };
  EngineServices services{host, settings, engineConnection, save, options.check};
  const std::vector<std::string_view> kinds = KindsToProcess(letter, labelSettings);
  auto explode = [&](std::string_view kind, bool fullRescan) {
    ExplodeDocuments(services, kind, fullRescan);
  };

  if (options.check) {
    // A check changes nothing, so it needs no confirmation.
    host.SetExplodedCount(0);
    for (std::string_view kind : kinds) explode(kind, options.refresh);
  } else if (!RunExplodeRequest(host, settings,
                                RunRequest{kinds, labels.title, "/", options.refresh}, explode)) {
    return Status::Error(options.number.empty()
                             ? "Nothing was run: a run over every recent document needs a Yes "
                               "(--yes when there is no terminal to ask on)"
                             : "Nothing was run");
  }

  if (options.json) {
    WriteJson(host, context.out);
  } else {
    host.PrintResults();
    context.out << host.statusText() << "\n";
  }
  if (sage.failedOpens() > 0) return Status::Error("The Sage connection could not be opened");
  int failed = 0;
  for (const ResultRow& row : host.rows()) failed += row.description == kUpdateFailed ? 1 : 0;
  if (failed > 0) {
    return Status::Error(std::to_string(failed) + (failed == 1 ? " document" : " documents") +
                         " could not be saved");
  }
  return Status::Ok();
}

}  // namespace kitspan
