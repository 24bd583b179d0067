#pragma once
// Starting other programs: by name through the search path or by path, an argument
// vector handed over as it is (never through a shell).
#include <cstdint>
#include <string>
#include <vector>

#include "framework/window.hpp"

namespace tavlo::platform {

// Capture: standard output and error of run_and_wait only.
enum class Stdio { Inherit, Null, Capture };

// CREATE_NO_WINDOW; only Windows reads creation flags.
inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x08000000;

struct ProcessSpec {
    std::string program;  // a name looked up on the search path, or a path (UTF-8)
    std::vector<std::string> args;
    Stdio stdin_mode = Stdio::Inherit;  // Inherit or Null
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    std::uint32_t creation_flags = 0;
};

struct ProcessOutput {
    bool exited = false;  // ended by itself (not by a signal)
    int exit_code = -1;
    std::string out, err;  // what was captured
};

// Starts the program and waits for it to end. Errors are the operating system's text.
fw::Fallible<ProcessOutput> run_and_wait(const ProcessSpec& spec);
// Starts the program and leaves it to run on its own; it never lingers as a zombie.
fw::Status spawn_detached(const ProcessSpec& spec);
// The running program's own executable file (UTF-8).
fw::Fallible<std::string> current_executable();

// One command line from an argument vector by the quoting rules Windows programs
// parse with: empty as "", blanks, quotes or cmd's operators (& | < > ^ ( )) inside
// double quotes, backslashes before a quote doubled. Plain text in, no platform calls, so it is tested everywhere.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace tavlo::platform
