#include <gtest/gtest.h>
#include <signal.h>

#include "cli/console.h"

namespace kitspan {
namespace {

// The first Ctrl-C only asks for a stop; the program goes on.
TEST(InterruptAsStop, TheFirstInterruptAsksForAStop) {
  {
    const InterruptAsStop interrupt;
    EXPECT_FALSE(InterruptAsStop::Requested());
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_TRUE(InterruptAsStop::Requested());
    // The second one would end the program: the handler is taken down.
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  // A new run starts without a stop asked for.
  const InterruptAsStop again;
  EXPECT_FALSE(InterruptAsStop::Requested());
}

}  // namespace
}  // namespace kitspan
