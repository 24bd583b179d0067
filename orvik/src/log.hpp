#pragma once
#include <string_view>

namespace orvik {

inline constexpr std::string_view SIGNIN_LOG_PREFIX = "[tavlo-signin] ";

// One whole line "[tavlo-signin] " + message + "\n" on standard error, written in one
// go under a process-wide mutex so lines of different threads never interleave. A line
// that cannot be written (no standard error, a closed pipe) is dropped without effect.
// Messages never carry a token, access value or ticket.
void signin_log(std::string_view message);

}  // namespace orvik
