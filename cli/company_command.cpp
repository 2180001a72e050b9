// kitspan-cli company import FILE.json DIR
// kitspan-cli company export DIR [FILE.json]
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "lib/file.h"
#include "sage/local/company_io.h"

namespace kitspan {
namespace {

// The arguments of either subcommand; import and export each fill an object of their own. An empty
// `file` can only come from export, where it selects standard output.
struct CompanyOptions {
  std::string file;
  std::string dir;
};

Status ImportCommand(const CompanyOptions& options, CliContext& context) {
  Result<std::string> text = ReadWholeFile(PathFromUtf8(options.file));
  if (!text.ok()) return text.status();
  if (Status imported = ImportCompany(*text, options.dir); !imported.ok()) {
    // ReadWholeFile's failure is passed on as it stands; only ImportCompany's gets the file's name
    // put in front here.
    return Status::Error("\"" + options.file + "\": " + imported.message());
  }
  context.out << "Made the company in \"" << options.dir << "\" from \"" << options.file << "\".\n";
  return Status::Ok();
}

// Writes the export to a file that is not a plain one (a device, a pipe):
// such a file cannot be replaced, only written to.
Status WriteThrough(const std::filesystem::path& path, const std::string& text,
                    const std::string& name) {
  // Binary mode keeps the line endings of `text` as they are on every platform.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Buffered bytes may fail only on their way out. Flushing here brings that failure into the
  // check below; the destructor would drop it.
  if (file) file.flush();
  if (!file) return Status::Error("Cannot write the export to \"" + name + "\"");
  return Status::Ok();
}

// Every check and the export itself come before the first byte of output, so a failure in them
// leaves an existing target file untouched.
Status ExportCommand(const CompanyOptions& options, CliContext& context) {
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  std::filesystem::path target;
  if (!options.file.empty()) {
    // Checked before the export is made: a mistyped folder is not created.
    target = PathFromUtf8(options.file);
    const std::filesystem::path folder = target.parent_path();
    std::error_code error;
    // A bare "co.json" has an empty parent path, which means the current folder and needs no
    // check. With `error` passed, a folder that cannot be looked up counts as absent instead of
    // throwing.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
      return Status::Error("Cannot write \"" + options.file + "\": the folder \"" +
                           Utf8OfPath(folder) + "\" does not exist");
    }
  }
  Result<std::string> text = ExportCompany(options.dir);
  if (!text.ok()) return text.status();
  if (options.file.empty()) {
    context.out << *text;
    return Status::Ok();
  }
  std::error_code error;
  // Links are followed, so a link to a device counts as the device. A target that does not exist
  // yet throws nothing and goes on to WriteFileAtomically; a folder named as the target goes to
  // WriteThrough, where opening it fails.
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return WriteThrough(target, *text, options.file);
  }
  return WriteFileAtomically(target, *text);
}

}  // namespace

// Parsing only fills the options and sets `context.run`; the command's work starts when that is
// called. The lambdas hold `context` by reference, so it must outlive both steps.
void AddCompanyCommand(CLI::App& app, CliContext& context) {
  CLI::App* company =
      app.add_subcommand("company", "Make a stand-in company from a JSON file, or write one to it");
  company->require_subcommand(1);
  company->footer(
      "Examples:\n"
      "  kitspan-cli company import co.json co   make the company in the folder co\n"
      "  kitspan-cli company export co co.json   write it back to JSON");

  // CLI11 keeps references to these strings after this function has returned. The callback's copy
  // of the pointer keeps them alive until parsing.
  auto importOptions = std::make_shared<CompanyOptions>();
  CLI::App* importCommand = company->add_subcommand(
      "import",
      "Make the company in DIR from FILE.json (all or nothing; DIR must hold no company)");
  importCommand->add_option("FILE.json", importOptions->file, "The company as JSON")->required();
  importCommand->add_option("DIR", importOptions->dir, "The folder to make the company in")
      ->required();
  importCommand->footer(
      "Examples:\n"
      "  kitspan-cli company import co.json co     make the company in the folder co\n"
      "  kitspan-cli company import co.json copy   the same company again, in the folder copy");
  importCommand->callback([importOptions, &context] {
    // The inner lambda takes its own share of the options, so the run does not depend on the
    // callback still existing.
    context.run = [importOptions, &context] { return ImportCommand(*importOptions, context); };
  });

  auto exportOptions = std::make_shared<CompanyOptions>();
  CLI::App* exportCommand = company->add_subcommand(
      "export",
      "Write the company in DIR as JSON: every field of every record (passwords only as hashes)");
  // DIR is rewritten during parsing, so ExportCommand sees the result; import takes its DIR as
  // typed.
  exportCommand->add_option("DIR", exportOptions->dir, "The company's folder")
      ->required()
      ->transform(CompanyDirOfArgument);
  exportCommand->add_option(
      "FILE.json", exportOptions->file,
      "The file to write (replaced whole; its folder must exist); standard output "
      "without it");
  exportCommand->footer(
      "Examples:\n"
      "  kitspan-cli company export co co.json   write the company in co to co.json\n"
      "  kitspan-cli company export co           write it to standard output");
  exportCommand->callback([exportOptions, &context] {
    context.run = [exportOptions, &context] { return ExportCommand(*exportOptions, context); };
  });
}

}  // namespace kitspan
