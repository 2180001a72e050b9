// frmHelp, the help and agreement viewer: Help.rtf or Eula.rtf from the
// program's folder in a read-only rich-text box, with Print (the common
// print dialog) and, for the agreement, an "I agree" tick kept as
// "EulaAgree".
#pragma once

#include <string>

#include "settings/registry_store.h"
#include "ui/form.h"
#include "ui/ui_services.h"

namespace kitspan {

enum class HelpDocument { kHelp, kAgreement };

inline constexpr const char* kHelpFileName = "Help.rtf";
inline constexpr const char* kAgreementFileName = "Eula.rtf";

class FrmHelp : public Form {
 public:
  // A document that cannot be read is replaced by a note saying so.
  FrmHelp(HelpDocument document, const std::string& programFolder, UiServices& ui,
          RegistryStore& registry);

  Control& rtfText() const { return *Find("rtfText"); }
  Control& chkAgree() const { return *Find("chkAgree"); }
  Control& cmdPrint() const { return *Find("cmdPrint"); }
  Control& cmdClose() const { return *Find("cmdClose"); }

 private:
  void Arrange();

  UiServices& ui_;
  RegistryStore& registry_;
};

}  // namespace kitspan
