// kitspan-cli show DIR inv|so|po NUMBER [--json] [--user NAME]
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>

#include "cli/command.h"
#include "cli/document_view.h"
#include "cli/login.h"
#include "sage/local/demo_company.h"

namespace kitspan {
namespace {

struct ShowOptions {
  std::string dir;
  std::string kind;
  int32_t number = 0;
  bool json = false;
  std::string user = kDemoUserName;
};

Status ShowCommand(const ShowOptions& options, CliContext& context) {
  Result<std::string> password = ReadLoginPassword(context, options.user);
  if (!password.ok()) return password.status();
  Result<std::unique_ptr<SdoSession>> session =
      SdoSession::Open(options.dir, options.user, *password);
  if (!session.ok()) return session.status();
  Result<ShownDocument> document = ReadShownDocument(
      (*session)->workspace(), DocumentKindOfArgument(options.kind).value_or(kInvoiceKind),
      options.number);
  if (!document.ok()) return document.status();
  if (options.json) {
    context.out << DocumentJson(*document).dump(2) << '\n';
  } else {
    context.out << FormatDocumentTable(*document);
  }
  return Status::Ok();
}

}  // namespace

void AddShowCommand(CLI::App& app, CliContext& context) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* show = app.add_subcommand(
      "show", "Show one document with its lines, read through Sage Data Objects as a user");
  show->add_option("DIR", options->dir, "The company's folder")->required();
  show->add_option("KIND", options->kind, "inv (invoices and credit notes), so or po")
      ->required()
      ->check(CLI::IsMember({"inv", "so", "po"}));
  show->add_option("NUMBER", options->number, "The document's number")
      ->required()
      ->check(CLI::PositiveNumber);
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
