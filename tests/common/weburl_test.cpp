#include "common/weburl.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

using tavlo::parse_web_url;

namespace {

std::string percent_decoded(std::string_view s) {
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Each address read as the URL Standard reads it (the table holds what its parser gave):
// where the reader accepts, the same scheme and host, and the same address but for
// percent-encodings; where the table marks it, the reader must accept.
TEST(WebUrl, AgreesWithTheUrlStandard) {
    std::ifstream in(TAVLO_URL_ORACLE);
    ASSERT_TRUE(in) << TAVLO_URL_ORACLE;
    const auto table = nlohmann::json::parse(in);
    ASSERT_FALSE(table.at("cases").empty());
    for (const auto& c : table.at("cases")) {
        const std::string input = c.at("input");
        auto url = parse_web_url(input);
        // The origin alone reads the same.
        auto origin = tavlo::parse_web_origin(input);
        EXPECT_EQ(bool(origin), bool(url)) << nlohmann::json(input);
        if (origin && url) {
            EXPECT_EQ(origin->scheme, url->scheme);
            EXPECT_EQ(origin->host, url->host);
            EXPECT_EQ(origin->port, url->port);
            EXPECT_EQ(origin->host_is_domain, url->host_is_domain);
        }
        if (c.at("accept").get<bool>()) {
            EXPECT_TRUE(url) << "refused: " << nlohmann::json(input);
        }
        if (!url) continue;
        ASSERT_FALSE(c.at("scheme").is_null()) << "accepted what the standard refuses: " << nlohmann::json(input);
        EXPECT_EQ(url->scheme, c.at("scheme").get<std::string>()) << nlohmann::json(input);
        EXPECT_EQ(url->host, c.at("host").get<std::string>()) << nlohmann::json(input);
        EXPECT_EQ(percent_decoded(url->serialized), percent_decoded(c.at("href").get<std::string>()))
            << nlohmann::json(input) << " as " << url->serialized;
        // The normal form reads back as itself.
        auto again = parse_web_url(url->serialized);
        ASSERT_TRUE(again) << url->serialized;
        EXPECT_EQ(again->serialized, url->serialized);
    }
}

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
