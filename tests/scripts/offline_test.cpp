/*
 * Checks the offline page from its escaping helper up to its running script. The first tests
 * compare text: escaped characters, the error code line, the failure code that gives no page, and
 * the filled-in title. The last one builds a page for each awkward address, counts the tags in it,
 * then runs all the page scripts in a single Node process and expects one "ok" line per address.
 */
#include "src/main/offline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scripts/node_run.hpp"

using namespace tavlo::shell;
using tavlo_test::hex;
using tavlo_test::run_node;

namespace {

// Only the text searched is lowered, so the needle must be given in lower case.
std::size_t count_ci(std::string_view hay, std::string_view needle) {
    std::string h(hay);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t n = 0;
    for (auto at = h.find(needle); at != std::string::npos; at = h.find(needle, at + 1)) ++n;
    return n;
}

std::size_t count(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

TEST(Offline, HtmlEscapeTurnsAmpersandFirstAndLeavesSingleQuotes) {
    EXPECT_EQ(html_escape(R"(a&b<c>d"e'f)"), R"(a&amp;b&lt;c&gt;d&quot;e'f)");
    // Text that already looks escaped is escaped again. The ampersand has to go first: done last,
    // it would turn "<" into "&amp;lt;" by way of "&lt;".
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(html_escape("شبکهٔ آگهی"), "شبکهٔ آگهی");
}

TEST(Offline, ErrorCodeTextIsASignedDecimal) {
    const std::string prefix = "کدِ خطا · error ";
    EXPECT_EQ(offline_error_code_text(0), prefix + "0");
    EXPECT_EQ(offline_error_code_text(12), prefix + "12");
    EXPECT_EQ(offline_error_code_text(-7), prefix + "-7");
    // INT_MIN has no positive counterpart in int, so formatting by negating the value would
    // overflow.
    EXPECT_EQ(offline_error_code_text(INT_MIN), prefix + "-2147483648");
}

TEST(Offline, CancelledNavigationShowsNoPage) {
    // Code 14 gives no page, while its neighbour 13 gives exactly what offline_page builds.
    EXPECT_FALSE(offline_page_for_failure("Ad Network", 14, "https://app.tavlo.test/"));
    const auto page = offline_page_for_failure("Ad Network", 13, "https://app.tavlo.test/");
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, offline_page("Ad Network", 13, "https://app.tavlo.test/"));
}

TEST(Offline, PageShowsTitleAndCodeEscaped) {
    const std::string page = offline_page("A&B <i>\"x\"</i> 'q' {{CODE}}", -3, "https://app.tavlo.test/");
    const std::string title = "A&amp;B &lt;i&gt;&quot;x&quot;&lt;/i&gt; 'q' {{CODE}}";
    EXPECT_NE(page.find("<title>" + title + "</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>" + title + "</h1>"), std::string::npos);
    EXPECT_NE(page.find("<small>" + html_escape(offline_error_code_text(-3)) + "</small>"), std::string::npos);
    // The title appears twice, and its own {{CODE}} must survive in both places. A second filling
    // pass would replace it; the next check shows that no other slot was left open.
    EXPECT_EQ(count(page, "{{CODE}}"), 2u) << "filled-in text must not be filled again";
    EXPECT_EQ(count(page, "{{"), 2u);
    EXPECT_TRUE(page.starts_with("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">"));
}

// The page's script runs in Node with a stub document: the button and the 10 s timer
// must both replace the page with exactly the start address.
TEST(Offline, ScriptRetriesExactlyTheStartAddressWhateverItHolds) {
    const std::vector<std::string> urls = {
        "https://app.tavlo.test/app/adnetwork?standalone=1&sv=1.0.0.18",
        "https://app.tavlo.test/x?a=\"b\"&c='d'",
        "https://app.tavlo.test/</script><script>alert(1)</script>",
        "https://app.tavlo.test/</SCRIPT >",
        "https://app.tavlo.test/<!--<script>",
        "https://app.tavlo.test/\\\";alert(1);//",
        "https://app.tavlo.test/\u2028\u2029",
        "https://app.tavlo.test/\\u{3c}\\x3c&lt;",
        std::string("https://app.tavlo.test/\0" "1", 24),
    };
    // The script is cut from the first opening tag to the first closing tag, where 8 is the length
    // of "<script>". The stubs record instead of acting: calling the click handler and the timer
    // function directly must give two replacements with the exact address, with no waiting. The
    // timer's period is checked as the recorded 10000 ms.
    std::string js =
        "const vm = require('vm');\n"
        "function run(pageHex, urlHex) {\n"
        "  const page = Buffer.from(pageHex, 'hex').toString('utf8');\n"
        "  const url = Buffer.from(urlHex, 'hex').toString('utf8');\n"
        "  const open = page.indexOf('<script>'), close = page.indexOf('</script>');\n"
        "  const src = page.slice(open + 8, close);\n"
        "  const replaced = [], timers = [], clicks = [];\n"
        "  const ctx = { location: { replace: u => replaced.push(u) },\n"
        "    document: { getElementById: id => id === 'r' ? { addEventListener: (t, f) => t === 'click' && clicks.push(f) } : null },\n"
        "    setInterval: (f, ms) => timers.push([f, ms]) };\n"
        "  vm.createContext(ctx); vm.runInContext(src, ctx);\n"
        "  clicks.forEach(f => f()); timers.forEach(([f]) => f());\n"
        "  const ok = replaced.length === 2 && replaced.every(u => u === url) && timers.length === 1 && timers[0][1] === 10000;\n"
        "  console.log(ok ? 'ok' : 'bad:' + JSON.stringify({ replaced, url, timers: timers.map(t => t[1]) }));\n"
        "}\n";
    for (const auto& url : urls) {
        const std::string page = offline_page("Ad Network", 2, url);
        // The page's own script must be the only one, so an address holding a closing tag in any
        // letter case must not add another. "<!--" is barred too, because an HTML parser that
        // meets it and then "<script" inside a script no longer ends the element at the next
        // closing tag.
        EXPECT_EQ(count_ci(page, "</script"), 1u) << url;
        EXPECT_EQ(count_ci(page, "<script"), 1u) << url;
        EXPECT_EQ(count(page, "<!--"), 0u) << url;
        js += "run('" + hex(page) + "', '" + hex(url) + "');\n";
    }
    const auto out = run_node(js);
    ASSERT_TRUE(out);
    std::istringstream lines(*out);
    std::string line;
    std::size_t i = 0;
    while (std::getline(lines, line)) {
        // Guards the index used in the message below, in case the script prints more lines than
        // there are addresses.
        ASSERT_LT(i, urls.size());
        EXPECT_EQ(line, "ok") << "start address hex " << hex(urls[i]);
        ++i;
    }
    EXPECT_EQ(i, urls.size());
}

}  // namespace
