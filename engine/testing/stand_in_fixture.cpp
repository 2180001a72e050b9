/*
 * Builds a company on disk from a JSON document and reads it back by exporting it. The constructor
 * supplies a company record and a user list where the document has none, then imports. Lines reads
 * through Export, so it sees what is stored at that moment. A failed hash, import or export throws
 * std::runtime_error, which stops the test.
 */
#include "engine/testing/stand_in_fixture.h"

#include <stdexcept>

#include "lib/file.h"
#include "sage/local/company_io.h"
#include "sage/local/local_sdo.h"
#include "sage/local/password_hash.h"

namespace kitspan {

namespace {

// A password hash of few iterations, so that every login of a test does not
// pay for a stored password's key derivation.
std::string QuickHash(std::string_view password) {
  Result<std::string> hash = standin::HashPassword(password, 1000);
  if (!hash.ok()) throw std::runtime_error("fixture password: " + hash.message());
  return *hash;
}

}  // namespace

nlohmann::json StandInUser(const std::string& name) {
  return {{"name", name}, {"password_hash", QuickHash("secret")}};
}

// path_ is built from folder_, so folder_ must stay declared before it in the class.
StandInCompany::StandInCompany(nlohmann::json company) : path_(folder_.Sub("company")) {
  if (!company.contains("company")) {
    // The default goes in only when the whole "company" object is absent; a document that brings
    // its own gets no fields added here.
    company["company"] = {
        {"name", "Engine Test Ltd"}, {"data_version", 30}, {"edition", "Sage 50"}};
  }
  if (!company.contains("users")) company["users"] = {StandInUser("MANAGER")};
  const Status imported = ImportCompany(company, path_);
  if (!imported.ok()) throw std::runtime_error("fixture company: " + imported.message());
}

nlohmann::json StandInCompany::Export() const {
  Result<std::string> exported = ExportCompany(path_);
  if (!exported.ok()) throw std::runtime_error("export: " + exported.message());
  return nlohmann::json::parse(*exported);
}

nlohmann::json StandInCompany::Lines(const std::string& documents, int number) const {
  const nlohmann::json company = Export();
  // Every name but "invoices" is matched by ORDER_NUMBER, which serves both order lists; a name
  // the export lacks makes company.at throw.
  const char* numberField = documents == "invoices" ? "INVOICE_NUMBER" : "ORDER_NUMBER";
  for (const nlohmann::json& document : company.at(documents)) {
    if (document.at(numberField) == number) return document.at("items");
  }
  throw std::runtime_error("no document " + std::to_string(number));
}

StandInConnection::StandInConnection(std::string dataPath, std::string dataVersion,
                                     std::string user)
    : SdoEngineConnection(std::move(dataPath), std::move(user), "secret", std::move(dataVersion),
                          [] { return CreateLocalSdoEngine(); }) {}

}  // namespace kitspan
