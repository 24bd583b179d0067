// The Windows console program of the command-line modes: the shell's entry up to the
// point where it would open its window, which this build does not have.
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "orvik/src/utf.hpp"
#include "src/main/cli.hpp"

namespace {

// The arguments as the caller gave them, in UTF-8; one that is no valid UTF-16 is
// taken as an empty text, which matches no switch.
std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 0; i < count; ++i) args.push_back(orvik::utf::from_wide(wide[i]).value_or(""));
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    // Each line ends in a line feed alone, also on a redirected handle.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (auto code = tavlo::run_cli_mode_if_asked(utf8_arguments())) return *code;
    std::cerr << "error while running tavlo desktop shell: this program has no window; use "
              << tavlo::SIGNIN_STATE_SWITCH << " or " << tavlo::SIGNOUT_SWITCH << "\n";
    return 1;
}
