// Stands in for the program's entry in the command-line tests: the same mode lookup
// and run, and "no mode" where the program would go on to open its window.
#include <cstdio>
#include <string>
#include <vector>

#include "src/main/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    auto mode = tavlo::find_cli_mode(args);
    if (!mode) {
        std::puts("no mode");
        return 3;
    }
    return tavlo::run_cli_mode(*mode);
}
