#pragma once
#include <string>

#include "framework/app.hpp"

namespace tavlo {

// The setup hook: runs once when the event loop is ready, before any window exists.
fw::Status app_setup(fw::App& app, std::string title, const std::string& start_url);

}  // namespace tavlo
