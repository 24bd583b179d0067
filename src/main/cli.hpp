#pragma once
// The two command-line modes that print or clear the shared sign-in without a window.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvik {
struct SigninContext;
}

namespace tavlo {

inline constexpr std::string_view SIGNIN_STATE_SWITCH = "--tavlo-signin-state";
inline constexpr std::string_view SIGNOUT_SWITCH = "--tavlo-signout";
inline constexpr int CLI_EXIT_OK = 0;
inline constexpr int CLI_EXIT_SIGNOUT_FAILED = 2;

enum class CliMode { State, SignOut };

// Every argument is looked at, the program path's included, each matched whole and
// byte for byte; the state switch wins when both are present.
std::optional<CliMode> find_cli_mode(const std::vector<std::string>& args);

// Runs the mode with the given context, writing its one line to `out` or `err`;
// gives the exit code.
int run_cli_mode(CliMode mode, const orvik::SigninContext& ctx, std::ostream& out, std::ostream& err);

// Runs the mode with a fresh context on standard output and standard error.
int run_cli_mode(CliMode mode);

// The first step of the program's entry: runs the mode the arguments ask for and gives
// its exit code, or nothing when they ask for none.
std::optional<int> run_cli_mode_if_asked(const std::vector<std::string>& args);

}  // namespace tavlo
