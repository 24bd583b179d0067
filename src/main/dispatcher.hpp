#pragma once
// The shell's command handler: matches a page command by its exact name and answers it
// within the call (synchronous commands) or hands it whole to a task (asynchronous ones).
#include <string_view>

#include "framework/invoke.hpp"
#include "framework/window.hpp"

namespace tavlo {

// True when the name is one of the shell's commands and the call is taken.
bool dispatch_invoke(fw::Invoke&& call);

// The own-page check: the window "main" showing an https page on the panel host.
bool is_main_panel_window(const fw::Window& window);

}  // namespace tavlo
