#pragma once
// The feature switch, the last signed-out stamp this process has acted on, and the
// checks that drop this app's web session when the user signed out in another app.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "framework/window.hpp"

namespace tavlo {

inline constexpr auto WATCH_PERIOD = std::chrono::milliseconds(1500);

// Off only when TAVLO_SHARED_SIGNIN is exactly "0" after trimming; read afresh each call.
bool shared_signin_enabled();

extern std::atomic<std::int64_t> last_seen_signed_out_at;

// True to go on watching, false once the window is gone.
bool check_signed_out_elsewhere(fw::Window& window, const std::string& start_url);
void watch_signed_out_elsewhere(fw::Window window, std::string start_url);
void on_main_window_focus(fw::Window& window, const std::string& start_url, const fw::WindowEvent& event);

}  // namespace tavlo
