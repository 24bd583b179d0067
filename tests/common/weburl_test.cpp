#include "common/weburl.hpp"

#include <gtest/gtest.h>

using tavlo::parse_web_url;

TEST(WebUrl, NormalFormOfWebAddresses) {
    struct Case {
        const char* in;
        const char* serialized;
        const char* host;
    } cases[] = {
        {"https://app.example.com/a?b=1#c", "https://app.example.com/a?b=1#c", "app.example.com"},
        {"HTTPS://APP.Example.COM", "https://app.example.com/", "app.example.com"},
        {"https://app.example.com:443/x", "https://app.example.com/x", "app.example.com"},
        {"https://app.example.com:8443/x", "https://app.example.com:8443/x", "app.example.com"},
        {"https://user:pw@app.example.com/", "https://user:pw@app.example.com/", "app.example.com"},
        {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        {"https://app.example.com?q", "https://app.example.com/?q", "app.example.com"},
    };
    for (const auto& c : cases) {
        auto url = parse_web_url(c.in);
        ASSERT_TRUE(url) << c.in;
        EXPECT_EQ(url->serialized, c.serialized) << c.in;
        EXPECT_EQ(url->host, c.host) << c.in;
        EXPECT_TRUE(url->has_host);
    }
}

TEST(WebUrl, RefusesWhatIsNotAnAbsoluteAddress) {
    for (const char* in : {"", "--foo", "app.example.com/x", "/relative", "https://", "http:// spaced"}) {
        EXPECT_FALSE(parse_web_url(in)) << in;
    }
}

TEST(WebUrl, HttpsOnHostOf) {
    const char* ref = "https://app.example.com/app/adnetwork?standalone=1";
    EXPECT_TRUE(tavlo::is_https_on_host_of("https://APP.example.com:8443/other#f", ref));
    EXPECT_FALSE(tavlo::is_https_on_host_of("http://app.example.com/", ref));
    EXPECT_FALSE(tavlo::is_https_on_host_of("https://x.app.example.com/", ref));
    EXPECT_FALSE(tavlo::is_https_on_host_of("https://example.com/", ref));
    EXPECT_FALSE(tavlo::is_https_on_host_of("not a url", ref));
}
