#pragma once
// The offline page shown in place of the web view's error page when the main window
// cannot load the panel. Pure text building; the web-view hook-up lives elsewhere.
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

}  // namespace tavlo::shell
