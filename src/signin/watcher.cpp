/*
 * Polling and window focus both lead to one check, which compares the stored sign-out stamp with
 * the last one this process acted on. A newer stamp clears the window's browsing data and sends it
 * back to the start address.
 */
#include "src/signin/watcher.hpp"

#include <cstdlib>
#include <thread>

#include "common/weburl.hpp"
#include "orvik/src/log.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/signin_dir.hpp"
#include "common/utf8.hpp"

namespace tavlo {

std::atomic<std::int64_t> last_seen_signed_out_at{0};

bool shared_signin_enabled() {
    const char* value = std::getenv("TAVLO_SHARED_SIGNIN");
    // An unset variable or one that is not UTF-8 leaves the feature on; " 0 " turns it off, "00"
    // does not.
    if (value == nullptr || !is_valid_utf8(value)) return true;
    return trim_unicode_space(value) != "0";
}

bool check_signed_out_elsewhere(fw::Window& window, const std::string& start_url) {
    const std::int64_t marker = orvik::read_signed_out_at(orvik::signin_dir());
    const std::int64_t seen = last_seen_signed_out_at.load();
    if (marker > seen) {
        last_seen_signed_out_at.exchange(marker);
        orvik::signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        (void)window.clear_browsing_data();
        // A start address that does not parse falls through to the window query below, so watching
        // can go on.
        if (auto url = parse_web_url(start_url)) return window.navigate(url->serialized).ok();
    }
    return window.url().ok();
}

void watch_signed_out_elsewhere(fw::Window window, std::string start_url) {
    do {
        std::this_thread::sleep_for(WATCH_PERIOD);
    } while (check_signed_out_elsewhere(window, start_url));
}

void on_main_window_focus(fw::Window& window, const std::string& start_url, const fw::WindowEvent& event) {
    if (event.kind == fw::WindowEventKind::Focused) (void)check_signed_out_elsewhere(window, start_url);
}

}  // namespace tavlo
