// Test support: a stand-in company made from a JSON document in a scratch
// folder, the engine's connection to it, and reads of its documents.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/explode.h"
#include "engine/testing/sdo_engine_connection.h"
#include "lib/scratch_folder.h"
#include "sage/sdo.h"

namespace kitspan {

// A company with the user MANAGER (password "secret"), data version 30 unless
// the document says otherwise; removed again with the object.
class StandInCompany {
 public:
  explicit StandInCompany(nlohmann::json company);
  StandInCompany(const StandInCompany&) = delete;
  StandInCompany& operator=(const StandInCompany&) = delete;

  const std::string& path() const { return path_; }
  // The company as exported (every field of every record).
  nlohmann::json Export() const;
  // One document's lines as exported ("invoices", "sales_orders", "purchase_orders").
  nlohmann::json Lines(const std::string& documents, int number) const;

 private:
  ScratchFolder folder_;
  std::string path_;
};

// A user of a StandInCompany's "users": the name, with the password "secret".
nlohmann::json StandInUser(const std::string& name);

// The engine's connection over the stand-in library, logged in as MANAGER
// (or `user`) with the password "secret".
class StandInConnection : public SdoEngineConnection {
 public:
  explicit StandInConnection(std::string dataPath, std::string dataVersion = "30",
                             std::string user = "MANAGER");
};

}  // namespace kitspan
