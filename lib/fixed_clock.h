// FixedClock: the Clock of tests, on a day the test chooses.
#pragma once

#include <cstdint>

#include "lib/date.h"

namespace kitspan {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(int32_t today) : today_(today) {}
  int32_t Today() const override { return today_; }
  void Set(int32_t today) { today_ = today; }

 private:
  int32_t today_;
};

}  // namespace kitspan
