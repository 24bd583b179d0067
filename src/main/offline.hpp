#pragma once
// The offline page shown in place of the web view's error page when the main window
// cannot load the panel: its text, the decision which navigations show it, and the
// hook-up to a web view through OfflineWebView (the calls WebView2 offers on Windows;
// on Linux the framework's load-failure hook feeds the same decision).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlo::shell {

inline constexpr std::string_view OFFLINE_ERROR_CODE_PREFIX = "کدِ خطا · error ";
// COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: a cancelled load is no failure.
inline constexpr int WEB_ERROR_STATUS_OPERATION_CANCELED = 14;

// "&" first, then "<", ">" and the double quote; a single quote stays as it is.
std::string html_escape(std::string_view text);

// OFFLINE_ERROR_CODE_TEXT: the prefix and the status as a signed decimal number.
std::string offline_error_code_text(int web_error_status);

// A script string literal whose value is exactly `text`, safe inside a <script>
// element: no character of `text` can end the literal or the element.
std::string script_literal_for_html(std::string_view text);

// OFFLINE_PAGE with the title, the error code and the start address retried every 10 s.
std::string offline_page(std::string_view title, int web_error_status, std::string_view start_url);

// The page to show after a failed top-level navigation, or nothing for a cancelled one.
std::optional<std::string> offline_page_for_failure(std::string_view title, int web_error_status,
                                                    std::string_view start_url);

// What a completed top-level navigation reports; nothing where reading it failed.
struct NavigationCompleted {
    std::optional<bool> is_success;
    std::optional<int> web_error_status;
};

// The page to show after a completed navigation, or nothing: an unreadable success
// counts as failed, an unreadable status as 0, a cancelled navigation shows nothing.
std::optional<std::string> offline_page_after(const NavigationCompleted& event, std::string_view title,
                                              std::string_view start_url);

// The web view calls the offline page needs. Each reports only whether it worked.
// Main thread.
class OfflineWebView {
public:
    using CompletedHandler = std::function<void(const NavigationCompleted&)>;
    virtual ~OfflineWebView() = default;
    // Turns the web view's built-in error page off.
    virtual bool disable_builtin_error_page() = 0;
    // Registers the handler of every completed top-level navigation for the view's
    // life; the view owns it and never removes it.
    virtual bool add_navigation_completed(CompletedHandler handler) = 0;
    // Shows a page given as text.
    virtual bool navigate_to_string(std::u16string_view page) = 0;
};

// Turns the built-in error page off and registers the handler that shows the offline
// page; every failure of these calls is ignored. No view (it could not be obtained):
// nothing is installed.
void install_offline_page(OfflineWebView* view, std::string title, std::string start_url);

// UTF-8 to UTF-16; an ill-formed sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view utf8);

}  // namespace tavlo::shell
