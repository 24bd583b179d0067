// Bad input found by the fuzz targets, kept as regressions.
#include <gtest/gtest.h>

#include <string>

#include "common/weburl.hpp"
#include "framework/acl.hpp"
#include "orvik/src/url/handoff.hpp"

namespace reliability {
namespace {

// A host that holds a character no domain may hold once decoded is no host. A NUL made
// the international-name step read the text before it, here the panel host; an encoded
// "%" made the parser throw while writing the host back, which ended the program.
TEST(Findings, HostWithAForbiddenCharacterOnceDecodedIsNoAddress) {
    for (const std::string url : {"https://app.tavlo.test%00\xC3\xA9/x", "https://app.tavlo.test%00.example/",
                                  "https://app.tavlo.test%00/", "https://a%25zz.tavlo.test/", "https://x%25/",
                                  "https://zzz@1%70%70%2E%74!61%76%25%73:1/", "https://a%20b.tavlo.test/",
                                  "https://a%2Fb.tavlo.test/"}) {
        EXPECT_FALSE(tavlo::parse_web_url(url)) << url;
        EXPECT_FALSE(tavlo::is_https_on_host_of(url, "https://app.tavlo.test/app")) << url;
    }
    EXPECT_TRUE(tavlo::is_https_on_host_of("https://APP.tavlo.test/x", "https://app.tavlo.test/app"));
}

// The URL parser read "host:12ab/" as port 12 and a path "ab/" without its "/"; such an
// address, or one whose port is past 65535, is no web address (and opens no window).
TEST(Findings, PortIsDecimalAndAtMost65535) {
    for (const std::string url : {"https://app.tavlo.test:12ab/", "https://app.tavlo.test:65536/",
                                  "https://app.tavlo.test:99999999999999999999/", "https://app.tavlo.test:-1/"})
        EXPECT_FALSE(tavlo::parse_web_url(url)) << url;
    EXPECT_EQ(tavlo::parse_web_url("https://app.tavlo.test:65535/x")->serialized, "https://app.tavlo.test:65535/x");
    EXPECT_EQ(tavlo::parse_web_url("https://app.tavlo.test:443/x")->serialized, "https://app.tavlo.test/x");
    EXPECT_EQ(tavlo::parse_web_url("https://app.tavlo.test:/x")->serialized, "https://app.tavlo.test/x");
}

// The capability check reads the origin with the same parser: "host:443ab" is no page on
// the default port of host.
TEST(Findings, PageOriginWithLettersAfterThePortIsRefused) {
    auto pattern = fw::acl::OriginPattern::compile("https://app.tavlo.test");
    ASSERT_TRUE(pattern.ok());
    EXPECT_FALSE(pattern.value().admits("https://app.tavlo.test:443ab/x"));
    EXPECT_FALSE(pattern.value().admits("https://app.tavlo.test:ab"));
    EXPECT_TRUE(pattern.value().admits("https://app.tavlo.test:443/x"));
    EXPECT_TRUE(pattern.value().admits("https://app.tavlo.test?q"));
}

// Ill-formed UTF-8 is never trimmed: an overlong TAB (C0 89) or blank (C0 A0) is no
// white space, so next_path keeps what follows the last separator.
TEST(Findings, OverlongFormsAreNotTrimmedAsWhiteSpace) {
    using orvik::url::next_path;
    using orvik::url::trim_white_space;
    EXPECT_EQ(trim_white_space("a\xC0\x89"), "a\xC0\x89");
    EXPECT_EQ(trim_white_space("\xC0\xA0" "a"), "\xC0\xA0" "a");
    EXPECT_EQ(trim_white_space("a\xED\xA0\x80"), "a\xED\xA0\x80");  // a surrogate
    EXPECT_EQ(trim_white_space("\xE2\x80\xA8" "a\xC2\xA0 "), "a");  // real white space still goes
    EXPECT_EQ(next_path("https://app.tavlo.test/x\xC0\x89"), "/x\xC0\x89");
}

}  // namespace
}  // namespace reliability
