// kitspan-cli show DIR inv|so|po NUMBER [--json] [--user NAME]
#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/command.h"
#include "cli/document_view.h"
#include "cli/login.h"
#include "sage/local/demo_company.h"

namespace kitspan {
namespace {

// Prints one document of a company, header and lines, as a table or as JSON. AddShowCommand binds
// the arguments to a shared ShowOptions, and its parse callback only stores ShowCommand in the
// context's run, so no company is opened while arguments are parsed. When run is called,
// ShowCommand goes from folder check to password, session and read, and returns at the first step
// that fails.
struct ShowOptions {
  std::string dir;
  std::optional<DocumentKind> kind;
  std::optional<int32_t> number;  // required
  bool json = false;
  std::string user = kDemoUserName;
};

Status ShowCommand(const ShowOptions& options, CliContext& context) {
  // Checked before the password is read, so a bad folder ends the command without asking for one.
  if (Status company = CheckCompanyFolder(options.dir); !company.ok()) return company;
  Result<std::string> password = ReadLoginPassword(context, options.user);
  if (!password.ok()) return password.status();
  Result<std::unique_ptr<SdoSession>> session =
      SdoSession::Open(context, options.dir, options.user, *password);
  if (!session.ok()) return session.status();
  // Neither value() can throw after a parse: both options are marked required, so CLI11 rejects a
  // command line that lacks one.
  const DocumentKind kind = options.kind.value();
  const int32_t number = options.number.value();
  Result<std::optional<ShownDocument>> document =
      ReadShownDocument((*session)->workspace(), kind, number);
  if (!document.ok()) return document.status();
  // A read that worked but found nothing is an empty optional, kept apart from a failed read by
  // its own exit code.
  if (!document->has_value()) {
    return Fail(context, kExitNotFound,
                std::string(kind.displayName) + " " + std::to_string(number) + " not found");
  }
  if (options.json) {
    context.out << DocumentJson(**document).dump(2) << '\n';
  } else {
    context.out << FormatDocumentTable(**document);
  }
  return Status::Ok();
}

}  // namespace

void AddShowCommand(CLI::App& app, CliContext& context) {
  // Shared because the parsed values must outlive this function: both lambdas below hold a copy of
  // the pointer.
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand(
      "show", "Show one document with its lines, read through Sage Data Objects as a user");
  show->footer(
      "Examples:\n"
      "  kitspan-cli show co inv 42          invoice 42 (or credit note 42) with its lines\n"
      "  kitspan-cli show co so 7 --json     sales order 7 as JSON, in the export's shape");
  show->add_option("DIR", options->dir, "The company's folder")
      ->required()
      ->transform(CompanyDirOfArgument);
  AddDocumentKindOption(*show, "KIND", options->kind, nullptr,
                        "inv (invoices and credit notes), so or po")
      ->required();
  AddDocumentNumberOption(*show, "NUMBER", options->number, "The document's number")->required();
  show->add_flag("--json", options->json, "Write the document as JSON, in the export's shape");
  show->add_option("--user", options->user,
                   "The Sage user to log in as; the password comes from KITSPAN_PASSWORD or "
                   "standard input")
      ->capture_default_str();
  show->callback([options, &context] {
    context.run = [options, &context] { return ShowCommand(*options, context); };
  });
}

}  // namespace kitspan
