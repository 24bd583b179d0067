/*
 * Pins down which argument lists select a command-line mode and which leave the program to start
 * normally.
 */
#include "src/main/cli.hpp"

#include <gtest/gtest.h>

using tavlo::CliMode;
using tavlo::find_cli_mode;

namespace {

// An argument has to equal the switch exactly: other letter case, "=1" or a trailing space makes
// it an unknown word. When both switches are given, State wins in either order, so the result does
// not depend on which comes first.
TEST(FindCliMode, Table) {
    struct Case {
        std::vector<std::string> args;
        std::optional<CliMode> mode;
    };
    const std::string url = "https://app.tavlo.test/app/adnetwork";
    for (const Case& c : {
             Case{{"prog"}, std::nullopt},
             Case{{"prog", url}, std::nullopt},
             Case{{"prog", "--tavlo-signin-state"}, CliMode::State},
             Case{{"prog", "--tavlo-signout"}, CliMode::SignOut},
             Case{{"prog", "--tavlo-signout", "--tavlo-signin-state"}, CliMode::State},
             Case{{"prog", "--tavlo-signin-state", "--tavlo-signout"}, CliMode::State},
             Case{{"prog", url, "--tavlo-signout"}, CliMode::SignOut},
             Case{{"--tavlo-signout"}, CliMode::SignOut},  // the program path is searched too
             Case{{"prog", "--TAVLO-SIGNOUT"}, std::nullopt},
             Case{{"prog", "--tavlo-signout=1"}, std::nullopt},
             Case{{"prog", "--tavlo-signin-state "}, std::nullopt},
             Case{{}, std::nullopt},
         }) {
        EXPECT_EQ(find_cli_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
    }
}

}  // namespace
