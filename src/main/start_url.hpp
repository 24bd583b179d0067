#pragma once
// The run's start address: the first argument when it is an https address on the
// panel host, unchanged; else the built-in panel start address.
#include <string>
#include <vector>

namespace tavlo {

// args: the whole command line, the program's path first.
std::string choose_start_url(const std::vector<std::string>& args);

}  // namespace tavlo
