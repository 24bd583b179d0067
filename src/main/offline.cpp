#include "src/main/offline.hpp"

#include <array>
#include <utility>

#include "common/utf8.hpp"
#include "scripts/embedded.hpp"
#include "src/main/init_script.hpp"

namespace tavlo::shell {

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string offline_error_code_text(int web_error_status) {
    std::string s(OFFLINE_ERROR_CODE_PREFIX);
    s += std::to_string(web_error_status);
    return s;
}

std::string script_literal_for_html(std::string_view text) {
    // js_string_literal writes "<", ">" and "&" only as themselves (its escapes use
    // backslashes, letters, digits and braces), so they can be escaped afterwards:
    // with no "<" left, neither "</script" nor "<!--" can appear.
    const std::string literal = js_string_literal(text);
    std::string out;
    out.reserve(literal.size());
    for (char c : literal) {
        switch (c) {
            case '<': out += "\\u{3c}"; break;
            case '>': out += "\\u{3e}"; break;
            case '&': out += "\\u{26}"; break;
            default: out += c;
        }
    }
    return out;
}

std::string offline_page(std::string_view title, int web_error_status, std::string_view start_url) {
    const std::string title_html = html_escape(title);
    const std::string code_html = html_escape(offline_error_code_text(web_error_status));
    const std::string url_literal = script_literal_for_html(start_url);
    const std::array<std::pair<std::string_view, std::string_view>, 3> fills{{
        {scripts::OFFLINE_TITLE_PLACEHOLDER, title_html},
        {scripts::OFFLINE_CODE_PLACEHOLDER, code_html},
        {scripts::OFFLINE_START_URL_PLACEHOLDER, url_literal},
    }};

    // One pass over the template, so that filled-in text is never searched again.
    const std::string_view tpl = scripts::OFFLINE_PAGE_TEMPLATE;
    std::string out;
    out.reserve(tpl.size() + 2 * title_html.size() + code_html.size() + url_literal.size());
    std::size_t i = 0;
    while (i < tpl.size()) {
        const std::size_t at = tpl.find("{{", i);
        if (at == std::string_view::npos) {
            out += tpl.substr(i);
            break;
        }
        out += tpl.substr(i, at - i);
        i = at;
        bool filled = false;
        for (const auto& [token, value] : fills) {
            if (tpl.substr(at, token.size()) == token) {
                out += value;
                i += token.size();
                filled = true;
                break;
            }
        }
        if (!filled) {
            out += "{{";
            i += 2;
        }
    }
    return out;
}

std::optional<std::string> offline_page_for_failure(std::string_view title, int web_error_status,
                                                    std::string_view start_url) {
    return offline_page_after({.is_success = false, .web_error_status = web_error_status}, title, start_url);
}

std::optional<std::string> offline_page_after(const NavigationCompleted& event, std::string_view title,
                                              std::string_view start_url) {
    if (event.is_success.value_or(false)) return std::nullopt;
    const int status = event.web_error_status.value_or(0);
    if (status == WEB_ERROR_STATUS_OPERATION_CANCELED) return std::nullopt;
    return offline_page(title, status, start_url);
}

void install_offline_page(OfflineWebView* view, std::string title, std::string start_url) {
    if (!view) return;
    (void)view->disable_builtin_error_page();
    // The view owns the handler, so the view outlives every call of it.
    (void)view->add_navigation_completed(
        [view, title = std::move(title), start_url = std::move(start_url)](const NavigationCompleted& event) {
            if (auto page = offline_page_after(event, title, start_url)) (void)view->navigate_to_string(to_utf16(*page));
        });
}

std::u16string to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) append_utf16(out, next_scalar(utf8, pos));
    return out;
}

}  // namespace tavlo::shell
