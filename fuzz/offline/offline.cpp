// The offline page with a window title and a start address from outside. Properties:
// the title is only text (no tag, attribute or entity of its own) and reads back; the
// start address literal reads back, holds no "<" (so no "</script" and no "<!--"), and
// the page has exactly the template's markup.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "fuzz/fuzz_util.hpp"
#include "scripts/embedded.hpp"
#include "src/main/offline.hpp"

namespace {

std::optional<std::string> html_unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<' || s[i] == '>' || s[i] == '"') return std::nullopt;
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        bool matched = false;
        for (auto [entity, c] : {std::pair{"&amp;", '&'}, std::pair{"&lt;", '<'}, std::pair{"&gt;", '>'},
                                 std::pair{"&quot;", '"'}}) {
            const std::string_view e(entity);
            if (s.substr(i, e.size()) == e) {
                out += c;
                i += e.size() - 1;
                matched = true;
                break;
            }
        }
        if (!matched) return std::nullopt;
    }
    return out;
}

std::size_t count(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const int status = in.ConsumeIntegral<int>();
    const std::string title = in.ConsumeRandomLengthString(128);
    const std::string url = in.ConsumeRemainingBytesAsString();

    FUZZ_CHECK(html_unescape(tavlo::shell::html_escape(title)) == title);

    const std::string literal = tavlo::shell::script_literal_for_html(url);
    FUZZ_CHECK(literal.find_first_of("<>&") == std::string::npos);
    std::size_t pos = 0;
    const auto read = fuzz::read_script_literal(literal, pos);
    FUZZ_CHECK(read && pos == literal.size() && *read == fuzz::scalars_lossy(url));

    const std::string page = tavlo::shell::offline_page(title, status, url);
    // Every "<" and ">" of the page is the template's own.
    const std::string_view tpl = tavlo::scripts::OFFLINE_PAGE_TEMPLATE;
    FUZZ_CHECK(count(page, '<') == count(tpl, '<'));
    FUZZ_CHECK(count(page, '>') == count(tpl, '>'));
    // The address is read back where the script takes it.
    const std::string_view anchor = "<script>\nvar U = ";
    const auto at = page.find(anchor);
    FUZZ_CHECK(at != std::string::npos);
    pos = at + anchor.size();
    const auto value = fuzz::read_script_literal(page, pos);
    FUZZ_CHECK(value && *value == fuzz::scalars_lossy(url));
    FUZZ_CHECK(std::string_view(page).substr(pos, 2) == ";\n");

    FUZZ_CHECK(tavlo::shell::offline_page_for_failure(title, tavlo::shell::WEB_ERROR_STATUS_OPERATION_CANCELED, url) ==
               std::nullopt);
    return 0;
}
