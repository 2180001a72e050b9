/*
 * Finds the label by testing the entry number against ranges: first the two triples with wording
 * of their own, then the table of the other triples, then a switch over the single entries. The
 * ranges do not overlap, so the order of the tests does not change the result. A number that no
 * step claims gives the empty text.
 */
#include "settings/setting_labels.h"

#include "settings/settings_table.h"

namespace kitspan {

std::string SettingLabel(int n) {
  // In the order of the kind index, since n minus the base of its triple is used as the subscript.
  static const char* const kKinds[] = {"Invoices", "Sales Orders", "Purchase Orders"};
  struct Group {
    int base;
    const char* label;
  };
  // Options that exist once per kind; the kind names the entry.
  static const Group kPerKind[] = {
      {setting::kRecordPointer, "Record Pointer"},
      {setting::kShowSubAssembly, "Show Sub Assembly"},
      {setting::kPostComponents, "Post Components"},
      {setting::kBomLineLayout, "BOM Line Layout"},
      {setting::kTitleLineOne, "Title Line One"},
      {setting::kTitleLineTwo, "Title Line Two"},
      {setting::kAssemblyLineType, "Assembly Line Type"},
      {setting::kAssemblyLineLayout, "Assembly Line Layout"},
      {setting::kFirstLevelOnly, "First Level Only"},
  };
  if (n >= setting::kExplodeKind && n < setting::kExplodeKind + kDocumentKindCount) {
    return std::string("Explode ") + kKinds[n - setting::kExplodeKind];
  }
  if (n >= setting::kIgnoreStatus && n < setting::kIgnoreStatus + kDocumentKindCount) {
    // Worded per kind, so also in kind order: n = 25 gives index 1, "Ignore Allocated".
    static const char* const kIgnore[] = {"Ignore Posted", "Ignore Allocated", "Ignore Ordered"};
    return kIgnore[n - setting::kIgnoreStatus];
  }
  for (const Group& group : kPerKind) {
    // For n = 36 the base 34 matches and leaves index 2: "First Level Only (Purchase Orders)".
    if (n >= group.base && n < group.base + kDocumentKindCount) {
      return std::string(group.label) + " (" + kKinds[n - group.base] + ")";
    }
  }
  switch (n) {
    case setting::kLookBackDays: return "Process Records up to (days old)";
    case setting::kIndentCharacters: return "Indent Characters";
    case setting::kUseProductNominal: return "Use Product Nominal";
    case setting::kAllowUnexplode: return "Allow Unexplode";
    default: return "";
  }
}

}  // namespace kitspan
