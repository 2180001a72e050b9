// The data versions at which a Sage company's records change in ways the
// program meets: the engine works to them and the stand-in company has them,
// so each is named here once. A data version is compared by its number
// value ("29" reads 29).
#pragma once

#include <cstddef>

namespace kitspan {

// The Pricing object, which prices a component for a customer or supplier.
inline constexpr int kPricingFrom = 11;
// Assemblies list 50 components (COMPONENT_CODE_1 to _50), not 10.
inline constexpr int kMoreComponentsFrom = 12;
inline constexpr int kFewerComponentCount = 10;
inline constexpr int kComponentCount = 50;
// Purchase order lines have PURCHASE_NOMINAL_CODE.
inline constexpr int kPurchaseNominalFrom = 13;
// JOB_REFERENCE holds 30 characters, not 20.
inline constexpr int kLongJobReferenceFrom = 17;
inline constexpr std::size_t kShortJobReferenceLength = 20;
inline constexpr std::size_t kLongJobReferenceLength = 30;
// DESCRIPTION holds 120 characters, not 60.
inline constexpr int kLongDescriptionFrom = 29;
inline constexpr std::size_t kShortDescriptionLength = 60;
inline constexpr std::size_t kLongDescriptionLength = 120;

// How many characters a line description holds at the data version.
constexpr std::size_t LineDescriptionLength(double dataVersion) {
  return dataVersion >= kLongDescriptionFrom ? kLongDescriptionLength : kShortDescriptionLength;
}

// How many components an assembly lists at the data version.
constexpr int ComponentLimitAt(double dataVersion) {
  return dataVersion >= kMoreComponentsFrom ? kComponentCount : kFewerComponentCount;
}

}  // namespace kitspan
