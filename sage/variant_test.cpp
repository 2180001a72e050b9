/*
 * Checks how Variant converts values, and that whole-number reads throw SdoError when the value
 * does not fit.
 */
#include "sage/variant.h"

#include <gtest/gtest.h>

#include "sage/sdo.h"

namespace kitspan {
namespace {

// Halves go to the even neighbour, so 2.5 reads 2 and " 3.5 " reads 4, while AsDayNumber cuts
// 45366.75 to 45366.
TEST(Variant, ConvertsAsTheProgramReadsFields) {
  EXPECT_EQ(Variant("12abc").AsDouble(), 12);
  EXPECT_EQ(Variant("").AsInt32(), 0);
  EXPECT_EQ(Variant().AsText(), "");
  EXPECT_EQ(Variant(2.25).AsText(), "2.25");
  EXPECT_EQ(Variant(int32_t{1042}).AsText(), "1042");
  EXPECT_EQ(Variant(2.5).AsInt16(), 2);
  EXPECT_EQ(Variant(" 3.5 ").AsInt32(), 4);
  EXPECT_EQ(Variant(SdoDate{45366}).AsText(), "15/03/2024");
  EXPECT_EQ(Variant(SdoDate{45366}).AsDayNumber(), 45366);
  EXPECT_EQ(Variant(45366.75).AsDayNumber(), 45366);
  EXPECT_EQ(Variant(true).AsDouble(), -1);
  EXPECT_EQ(Variant("&H10").AsByte(), 16);
}

// 40000 is above int16_t's 32767, and 256 is one above a byte's 255.
TEST(Variant, OutOfRangeWholeNumbersRaise) {
  EXPECT_THROW(Variant(40000.0).AsInt16(), SdoError);
  EXPECT_THROW(Variant("99999999999").AsInt32(), SdoError);
  EXPECT_THROW(Variant(int32_t{256}).AsByte(), SdoError);
  EXPECT_THROW(Variant(-1.0).AsByte(), SdoError);
}

}  // namespace
}  // namespace kitspan
