// frmGlobal, the global options dialog: the five machine-wide switches of
// the section "GlobalSettings", shared by every add-on of the maker on the
// computer, and a test of the running Sage's application object.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/registry_store.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

// What the running Sage's application object tells.
struct SageApplicationObjectReply {
  std::string dataPath;
  std::string userName;
};
// Asks the running Sage's application object; nothing when there is none.
using SageApplicationObjectQuery = std::function<std::optional<SageApplicationObjectReply>()>;

// The five switches, top to bottom: the check box array index is the place.
inline constexpr std::string_view kGlobalSwitchKeys[] = {
    kNoInternetKey, kNoUpCheckKey, kUseAppObjKey, kNoMultiWinKey, kNoQuikListKey};

class FrmGlobal : public Form {
 public:
  // `installedSageMajor` is the installed Sage's major version, 0 when none
  // is known. Opening shows each switch as stored; one that cannot be read
  // shows as unticked.
  FrmGlobal(RegistryStore& registry, UiServices& ui, int installedSageMajor,
            SageApplicationObjectQuery queryApplicationObject);

  Control& chkBox(int index) const { return *Find("chkBox", index); }
  Control& cmdTest() const { return *Find("cmdTest"); }
  Control& cmdOk() const { return *Find("cmdOk"); }
  Control& cmdCancel() const { return *Find("cmdCancel"); }

 private:
  void Test();
  void Ok();

  RegistryStore& registry_;
  UiServices& ui_;
  int installedSageMajor_;
  SageApplicationObjectQuery queryApplicationObject_;
};

}  // namespace kitspan
