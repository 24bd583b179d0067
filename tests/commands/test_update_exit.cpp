// The exit after an installer start, through the framework's own exit request.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"
#include "src/main/commands/update.hpp"

namespace tavlo {
namespace {

// An application whose event loop never runs: its exit request cannot be delivered,
// as when the loop has already ended. The installer runs by then, so the program
// must still end, with code 0 and its buffered output written.
TEST(DelayedExitDeathTest, EndsTheProcessItselfWhenTheExitRequestCannotBeDelivered) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Never destroyed, as in the program: its pool threads wait on it for good.
    auto& app = (new fw::AppImpl(1))->app;
    EXPECT_FALSE(app.exit(0));
    EXPECT_EXIT(
        {
            std::setvbuf(stderr, nullptr, _IOFBF, 4096);  // held until something flushes it
            std::fputs("written before the exit\n", stderr);
            delayed_exit(app);
            std::fputs("delayed_exit came back\n", stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "^written before the exit\n$");
}

}  // namespace
}  // namespace tavlo
