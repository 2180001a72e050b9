#include "sage/company_library.h"

#include <utility>
#include <vector>

#include "lib/text.h"
#include "sage/quick_access_list.h"

namespace kitspan {
namespace {

constexpr int kThisProgramBits = static_cast<int>(sizeof(void*) * 8);

CompanyLibrary StandInLibrary(const SdoAccess& sdo, const CompanySetup& setup,
                              std::optional<SageInstallation> described) {
  CompanyLibrary library;
  library.dataVersion = setup.dataVersion;
  library.versionFacts.dataVersion = std::to_string(setup.dataVersion);
  library.versionFacts.edition = setup.edition;
  // The stand-in library always has the company's own version.
  library.versionFacts.standIn = true;
  library.companyName = setup.name;
  library.installation = std::move(described);
  // The lambda holds its own copy of the factory, so it does not need `sdo` later; an empty
  // factory gives a null engine instead of being called.
  library.createEngine = [make = sdo.createStandInEngine] {
    return make ? make() : std::unique_ptr<SdoEngine>();
  };
  library.checkEngine = [](const SdoEngine&) { return CheckFinding{}; };
  // Its setup.dta names the company already.
  library.loggedIn = [](SdoWorkspace&) {};
  return library;
}

// Sage's company list names no company: a login reads the company's own name.
void RememberCompanyName(RegistryStore& registry, const std::string& dataPath,
                         SdoWorkspace& workspace) {
  try {
    const std::unique_ptr<SdoObject> setup = workspace.CreateObject("SetupData");
    if (!setup->Read(1)) return;
    const std::string name = TrimSpaces(setup->Field("NAME").AsText());
    // A blank name is not stored, so it cannot replace one already known.
    if (!name.empty()) (void)RememberLoginName(registry, dataPath, name);
  } catch (const SdoError&) {
    // A library or company without it is no fault: the name stays as it was known.
  }
}

CompanyLibrary InstalledSageLibrary(const SdoAccess& sdo, RegistryStore& registry,
                                    const std::string& dataPath,
                                    std::optional<SageInstallation> installation) {
  CompanyLibrary library;
  if (installation) {
    // What the facts need of `installation` is read here, before it is moved into the library
    // below.
    library.dataVersion = DataVersionOfCompany(*installation, dataPath);
    library.versionFacts.edition = installation->edition;
    library.versionFacts.sdoVersions = installation->sdoVersions;
    library.versionFacts.otherBitnessSdoVersions = installation->otherBitnessSdoVersions;
    library.companyName = KnownCompanyName(registry, dataPath);
  } else {
    // No Sage at all: name the library of the newest Sage, the one to install.
    library.dataVersion = kHighestDataVersion;
    library.versionFacts.edition = kEditionSage50;
  }
  // Set after both branches, so the text and the number agree whichever branch chose the version.
  library.versionFacts.dataVersion = std::to_string(library.dataVersion);
  library.installation = std::move(installation);
  library.createEngine = [make = sdo.createInstalledEngine, version = library.dataVersion] {
    return make ? make(version) : std::unique_ptr<SdoEngine>();
  };
  library.checkEngine = [version = library.dataVersion](const SdoEngine& engine) {
    return CheckSdoVersion(version, engine.Version());
  };
  // Holds a copy of the path, since the caller's string may be gone by the time of a login.
  library.loggedIn = [&registry, dataPath](SdoWorkspace& workspace) {
    RememberCompanyName(registry, dataPath, workspace);
  };
  return library;
}

}  // namespace

Result<CompanyLibrary> LibraryOfCompany(const SdoAccess& sdo, RegistryStore& registry,
                                        const std::string& dataPath,
                                        std::optional<SageInstallation> described) {
  if (sdo.readStandInSetup) {
    Result<std::optional<CompanySetup>> setup = sdo.readStandInSetup(dataPath);
    if (!setup.ok()) return setup.status();
    if (setup->has_value()) return StandInLibrary(sdo, **setup, std::move(described));
  }
  // A real company's library: the description, when there is one, is the
  // override; without one, what the system registers describes the
  // installation.
  if (sdo.findRegistered) {
    const std::vector<RegisteredSdo> registered = sdo.findRegistered();
    if (described) {
      AddRegisteredSdos(*described, registered, kThisProgramBits);
    } else {
      described = InstallationOfRegisteredSdos(registered, kThisProgramBits);
    }
  }
  return InstalledSageLibrary(sdo, registry, dataPath, std::move(described));
}

std::optional<CompanyLibrary> FindLibraryOfCompany(const SdoAccess& sdo, RegistryStore& registry,
                                                   const std::string& dataPath) {
  if (!HasSetupFile(dataPath)) return std::nullopt;
  Result<std::optional<SageInstallation>> described = FindSageInstallation(registry);
  Result<CompanyLibrary> library = LibraryOfCompany(
      sdo, registry, dataPath, described.ok() ? std::move(described).value() : std::nullopt);
  if (!library.ok()) return std::nullopt;
  return std::move(library).value();
}

int DataVersionOfLibrary(const SdoAccess& sdo, RegistryStore& registry,
                         const std::string& dataPath) {
  const std::optional<CompanyLibrary> library = FindLibraryOfCompany(sdo, registry, dataPath);
  return library ? library->dataVersion : 0;
}

std::optional<CompanySetup> StandInSetupOf(const SdoAccess& sdo, const std::string& dataPath) {
  if (!sdo.readStandInSetup || !HasSetupFile(dataPath)) return std::nullopt;
  Result<std::optional<CompanySetup>> setup = sdo.readStandInSetup(dataPath);
  return setup.ok() ? std::move(setup).value() : std::nullopt;
}

}  // namespace kitspan
