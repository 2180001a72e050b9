// kitspan-cli toolbar update|remove [--ini FILE] [--folder DIR]
//
// The setup program calls "toolbar remove" when Kitspan is uninstalled, so
// that Sage's toolbars keep no buttons that start a removed program; "toolbar
// update" writes the buttons as Kitspan.exe does at its start.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "lib/platform.h"
#include "toolbar/sage_toolbars.h"

namespace kitspan {
namespace {

// Filled by whichever subcommand is given; only update offers --folder.
struct ToolbarOptions {
  std::string ini;     // empty: Sage's own SAGE.INI
  std::string folder;  // empty: this program's folder
};

// Keeps the one message the toolbar code tells, so that the command can
// print it as a result or return it as its failure.
class KeptMessage : public UiServices {
 public:
  // Answers at once, without waiting for anybody. A second message would replace the first.
  MessageAnswer ShowMessage(const Message& message) override {
    text_ = message.text;
    return MessageAnswer::kOk;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A path from --ini is returned as given, without a look at the file, and Sage's own is not looked
// up, so --ini works even where that lookup fails.
Result<std::string> IniPathOf(const ToolbarOptions& options) {
  if (!options.ini.empty()) return options.ini;
  return SageIniPath();
}

// The result comes in two parts: the returned value says which way it went, and `told` holds the
// words for it.
Status UpdateCommand(const ToolbarOptions& options, CliContext& context) {
  Result<std::string> ini = IniPathOf(options);
  if (!ini.ok()) return Status::Error("Could not find SAGE.INI: " + ini.message());
  const std::string folder = options.folder.empty() ? ProgramFolder() : options.folder;
  KeptMessage told;
  switch (UpdateSageToolbars(told, *ini, folder)) {
    case ToolbarUpdate::kUpdated:
      context.out << told.text() << " (\"" << *ini << "\")\n";
      return Status::Ok();
    case ToolbarUpdate::kUnchanged:
      // This text is the command's own; `told` is not consulted when nothing changed.
      context.out << "Kitspan's buttons are on the Sage toolbars already (\"" << *ini << "\")\n";
      return Status::Ok();
    case ToolbarUpdate::kFailed: break;
  }
  // Reached through kFailed, where the kept message is the reason for the failure.
  return Status::Error(told.text());
}

// Finding no buttons counts as success, so the command can be run again after it has done its
// work.
Status RemoveCommand(const ToolbarOptions& options, CliContext& context) {
  Result<std::string> ini = IniPathOf(options);
  if (!ini.ok()) return Status::Error("Could not find SAGE.INI: " + ini.message());
  Result<int> removed = RemoveSageToolbarButtons(*ini);
  if (!removed.ok()) return removed.status();
  if (*removed == 0) {
    context.out << "No Kitspan buttons on the Sage toolbars (\"" << *ini << "\")\n";
  } else {
    // A count of 1 prints "1 Kitspan button line", 3 prints "3 Kitspan button lines".
    context.out << "Removed " << *removed << " Kitspan button line" << (*removed == 1 ? "" : "s")
                << " from \"" << *ini << "\"\n";
  }
  return Status::Ok();
}

}  // namespace

// Both subcommands write into one set of options, which is enough because a command line may name
// only one of them. The callbacks copy the shared pointer, which keeps the options alive after
// this function returns.
void AddToolbarCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<ToolbarOptions>();
  CLI::App* toolbar =
      app.add_subcommand("toolbar", "Kitspan's buttons on Sage's toolbars (lines of SAGE.INI)");
  // Exactly one subcommand: a bare "toolbar" is a parse error, not a run that does nothing.
  toolbar->require_subcommand(1);
  toolbar->footer(
      "Examples:\n"
      "  kitspan-cli toolbar update                         the buttons in Sage's own SAGE.INI\n"
      "  kitspan-cli toolbar remove --ini C:\\Sage\\SAGE.INI    the lines out of that file");
  // Capturing the pointer by reference is enough here, since addIni is called only before this
  // function returns.
  auto addIni = [&options](CLI::App* command) {
    command->add_option("--ini", options->ini,
                        "The SAGE.INI to change (default: Sage's own, below the common "
                        "application data folder)");
  };

  CLI::App* update = toolbar->add_subcommand(
      "update",
      "Add whichever of the three buttons SAGE.INI lacks; Sage shows them after a restart");
  addIni(update);
  update->add_option("--folder", options->folder,
                     "The folder the buttons start Kitspan.exe from (default: this program's)");
  update->footer(
      "Examples:\n"
      "  kitspan-cli toolbar update                         the buttons in Sage's own SAGE.INI\n"
      "  kitspan-cli toolbar update --folder \"C:\\Kitspan\"    buttons that start that copy");
  // Copies the pointer, unlike addIni, because it is called during parsing; the file is touched
  // only when context.run is called.
  update->callback([options, &context] {
    context.run = [options, &context] { return UpdateCommand(*options, context); };
  });

  CLI::App* remove = toolbar->add_subcommand(
      "remove",
      "Remove Kitspan's button lines (those naming Kitspan.bmp), keeping every other byte");
  addIni(remove);
  remove->footer(
      "Examples:\n"
      "  kitspan-cli toolbar remove                         the lines out of Sage's own SAGE.INI\n"
      "  kitspan-cli toolbar remove --ini C:\\Sage\\SAGE.INI    the lines out of that file");
  remove->callback([options, &context] {
    context.run = [options, &context] { return RemoveCommand(*options, context); };
  });
}

}  // namespace kitspan
