/*
 * Checks the labels along the whole path from a command letter and the enabled settings, through
 * KindsToProcess, to LabelsForKinds. Each table row is one case with a settings table of its own.
 */
#include "frontend/module_labels.h"

#include <gtest/gtest.h>

#include "frontend/run_request.h"

namespace kitspan {
namespace {

TEST(LabelsForKinds, FollowTheLetterOrTheEnabledKinds) {
  // The "s" and "SO" rows expect the labels of the enabled kinds, so neither text may count as a
  // command letter.
  const struct {
    const char* letter;
    const char* enabled;  // settings 1 to 3
    const char* title;
    const char* numberLabel;
  } cases[] = {
      {"S", "NNN", "Sales Order Explosion", "Sales Order Number"},
      {"P", "NNN", "Purchase Order Explosion", "Purchase Order Number"},
      {"I", "NYY", "Invoice Explosion", "Invoice Number"},
      {"s", "YYY", "SO, PO and Invoice Explosion", "Invoice/Order Number"},
      {"SO", "YYN", "SO and Invoice Explosion", "Invoice/Order Number"},
      {"", "YNY", "PO and Invoice Explosion", "Invoice/Order Number"},
      {"", "NYY", "SO and PO Explosion", "Order Number"},
      {"", "NYN", "Sales Order Explosion", "Sales Order Number"},
      {"", "NNN", "No Module Selected", "Document Number"},
  };
  for (const auto& c : cases) {
    SettingsTable settings;
    // Character n of `enabled` goes to setting n + 1: "YNY" turns on settings 1 and 3, for
    // invoices and purchase orders.
    for (int kind = 0; kind < 3; ++kind)
      settings.SetEntry(1 + kind, std::string(1, c.enabled[kind]));
    const ModuleLabels labels =
        LabelsForKinds(KindsToProcess(DocumentKindOfLetter(c.letter), settings));
    EXPECT_EQ(labels.title, c.title) << c.letter << " " << c.enabled;
    EXPECT_EQ(labels.numberLabel, c.numberLabel) << c.letter << " " << c.enabled;
  }
}

}  // namespace
}  // namespace kitspan
