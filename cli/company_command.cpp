// kitspan-cli company import FILE.json DIR
// kitspan-cli company export DIR [FILE.json]
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "lib/file.h"
#include "sage/local/company_io.h"

namespace kitspan {
namespace {

struct CompanyOptions {
  std::string file;
  std::string dir;
};

Status ImportCommand(const CompanyOptions& options, CliContext& context) {
  Result<std::string> text = ReadWholeFile(PathFromUtf8(options.file));
  if (!text.ok()) return text.status();
  if (Status imported = ImportCompany(*text, options.dir); !imported.ok()) {
    return Status::Error(options.file + ": " + imported.message());
  }
  context.out << "Made the company in " << options.dir << " from " << options.file << ".\n";
  return Status::Ok();
}

Status ExportCommand(const CompanyOptions& options, CliContext& context) {
  Result<std::string> text = ExportCompany(options.dir);
  if (!text.ok()) return text.status();
  if (options.file.empty()) {
    context.out << *text;
    return Status::Ok();
  }
  return WriteFileAtomically(PathFromUtf8(options.file), *text);
}

}  // namespace

void AddCompanyCommand(CLI::App& app, CliContext& context) {
  CLI::App* company =
      app.add_subcommand("company", "Make a stand-in company from a JSON file, or write one to it");
  company->require_subcommand(1);

  auto importOptions = std::make_shared<CompanyOptions>();
  CLI::App* importCommand = company->add_subcommand(
      "import",
      "Make the company in DIR from FILE.json (all or nothing; DIR must hold no company)");
  importCommand->add_option("FILE.json", importOptions->file, "The company as JSON")->required();
  importCommand->add_option("DIR", importOptions->dir, "The folder to make the company in")
      ->required();
  importCommand->callback([importOptions, &context] {
    context.run = [importOptions, &context] { return ImportCommand(*importOptions, context); };
  });

  auto exportOptions = std::make_shared<CompanyOptions>();
  CLI::App* exportCommand = company->add_subcommand(
      "export",
      "Write the company in DIR as JSON: every field of every record (passwords only as hashes)");
  exportCommand->add_option("DIR", exportOptions->dir, "The company's folder")->required();
  exportCommand->add_option("FILE.json", exportOptions->file,
                            "The file to write (replaced whole); standard output without it");
  exportCommand->callback([exportOptions, &context] {
    context.run = [exportOptions, &context] { return ExportCommand(*exportOptions, context); };
  });
}

}  // namespace kitspan
