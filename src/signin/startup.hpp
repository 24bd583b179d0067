#pragma once
#include <string>

namespace tavlo {

// Turns a shared session left by the maker's other apps into a ticket hand-off address
// for the main window; any failure gives a copy of start_url and one log line.
std::string shared_signin_start(const std::string& start_url);

}  // namespace tavlo
