/*
 * Pins the text functions behind the hand-off address by exact string comparison. Two tests walk
 * tables of input and wanted output, where a mismatch is reported with its input and the loop goes
 * on. The last one compares whole addresses from handoff_url, which fixes parameter order and
 * escaping together.
 */
#include "orvik/src/url/handoff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tavlo/settings.hpp"

namespace {

using orvik::url::handoff_url;
using orvik::url::next_path;
using orvik::url::percent_encode;

TEST(PercentEncode, KeepsUnreservedAndEscapesEveryOtherByte) {
    // The row that starts with a NUL passes its length, 4, because a string built from the bare
    // literal would end there and be empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "abc"},
        {"a b", "a%20b"},
        {"~", "~"},
        {"AZaz09-._~", "AZaz09-._~"},
        {"/", "%2F"},
        {"?&=#+%", "%3F%26%3D%23%2B%25"},
        {"\xC3\xA9", "%C3%A9"},  // a two-byte character becomes six characters
        {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(percent_encode(in), want) << "input: " << in;
}

TEST(NextPath, TakesPathQueryAndFragmentTextually) {
    // Leading slashes shrink to one while inner ones stay: "//a//b" after the host gives "/a//b".
    // Where "?" or "#" follows the host directly, a slash is put before it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string(tavlo::settings::PANEL_START_URL), "/app/adnetwork?standalone=1&sv=1.0.0.18"},
        {"https://app.tavlo.test", "/"},
        {"https://app.tavlo.test?x=1", "/?x=1"},
        {"https://app.tavlo.test#top", "/#top"},
        {"https://app.tavlo.test?q=/x#f", "/?q=/x#f"},
        {"https://app.tavlo.test//a//b", "/a//b"},
        {"https://app.tavlo.test///", "/"},
        {"https://user:pw@app.tavlo.test:8443/p?q#f", "/p?q#f"},
        {"https://app.tavlo.test/a/../b/./c", "/a/../b/./c"},
        {"https://app.tavlo.test/p%20q?a=%2F", "/p%20q?a=%2F"},
        {"no-scheme/path?q", "/path?q"},
        {"abc?x", "/?x"},
        {"abc", "/"},
        {"a://b://c/d", "/c/d"},  // only the first "://" is cut
        {"", "/"},
        {"   ", "/"},
        {" \t https://h/p \r\n", "/p"},
        {"\xC2\xA0https://h/p\xE3\x80\x80", "/p"},  // no-break space, ideographic space
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(next_path(in), want) << "input: " << in;
}

TEST(HandoffUrl, EncodesTicketAndNextOnTheServiceOrigin) {
    // The & and # in here must come out as %26 and %23; left bare, they would end the parameter or
    // the query early.
    const std::string next = "/app/adnetwork?standalone=1&sv=1.0.0.18#x y";
    EXPECT_EQ(handoff_url("https://o.test", "tk+/=~", next),
              "https://o.test/api/sso/session?ticket=tk%2B%2F%3D~"
              "&next=%2Fapp%2Fadnetwork%3Fstandalone%3D1%26sv%3D1.0.0.18%23x%20y");
    EXPECT_EQ(handoff_url("T1234567890abcdef", "/"),
              std::string(tavlo::settings::SIGNIN_BASE_URL) + "/api/sso/session?ticket=T1234567890abcdef&next=%2F");
}

}  // namespace
