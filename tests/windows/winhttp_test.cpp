// The WinHTTP client under Wine against fake_signin_service, inside the sandbox:
// replies judged as on Linux, the request's headers, no redirects, the body cap, the
// trust check and the three deadlines (timed with generous bounds).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "common/weburl.hpp"
#include "orvik/src/net/http.hpp"
#include "tavlo/settings.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvik::net;
using Clock = std::chrono::steady_clock;

std::optional<NetError> judged(const tavlo::Result<HttpReply, NetError>& reply) {
    if (!reply) return reply.error();
    auto value = read_json_reply(*reply);
    if (!value) return value.error();
    return std::nullopt;
}

std::string name(std::optional<NetError> e) {
    if (!e) return "ok";
    switch (*e) {
        case NetError::Refused: return "Refused";
        case NetError::Unavailable: return "Unavailable";
        case NetError::BadReply: return "BadReply";
    }
    return "?";
}

std::shared_ptr<const HttpClient> client_on(const std::string& base) {
    ClientOptions o = signin_client_options();
    o.base_url = base;
    auto c = make_http_client(o);
    EXPECT_TRUE(c) << base;
    return c;
}

const std::string BASE(tavlo::settings::SIGNIN_BASE_URL);

TEST(WinHttp, RepliesJudgedAsOnLinux) {
    struct Case {
        const char* path;
        std::optional<NetError> want;
        BodyState body;
    };
    const auto c = client_on(BASE);
    for (const Case& k : {
             Case{"/ok", std::nullopt, BodyState::Complete},
             Case{"/status/204", NetError::BadReply, BodyState::Complete},  // empty: not JSON
             Case{"/status/401", NetError::Refused, BodyState::NotRead},
             Case{"/status/403", NetError::Refused, BodyState::NotRead},
             Case{"/status/404", NetError::Unavailable, BodyState::NotRead},
             Case{"/status/500", NetError::Unavailable, BodyState::NotRead},
             Case{"/redirect", NetError::Unavailable, BodyState::NotRead},  // 302 not followed
             Case{"/huge", NetError::BadReply, BodyState::TooLarge},
             Case{"/huge-chunked", NetError::BadReply, BodyState::TooLarge},
             Case{"/cut", NetError::BadReply, BodyState::Incomplete},
             Case{"/nowhere", NetError::Unavailable, BodyState::NotRead},
         }) {
        auto reply = post_json(*c, {.path = k.path, .json_body = "{}"});
        EXPECT_EQ(name(judged(reply)), name(k.want)) << k.path;
        if (reply) {
            EXPECT_EQ(static_cast<int>(reply->body_state), static_cast<int>(k.body)) << k.path;
        }
    }
    auto ok = post_json(*c, {.path = "/ok", .json_body = "{}"});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, " {\"a\":1,\"b\":\"\xC3\xBC\"} ");
}

TEST(WinHttp, SendsThePostAsTheServiceExpects) {
    const auto c = client_on(BASE);
    const std::string body = R"({"panel":"lirk-desktop"})";
    auto reply = post_json(*c, {.path = "/echo", .json_body = body, .bearer = "acc-1"});
    ASSERT_TRUE(reply);
    auto echo = read_json_reply(*reply);
    ASSERT_TRUE(echo) << reply->status;
    const auto& h = (*echo)["headers"];
    EXPECT_EQ((*echo)["body"], body);
    EXPECT_EQ(h.value("User-Agent", ""), SIGNIN_USER_AGENT);
    EXPECT_EQ(h.value("Accept", ""), "*/*");
    EXPECT_EQ(h.value("Content-Type", ""), "application/json");
    EXPECT_EQ(h.value("Authorization", ""), "Bearer acc-1");

    // The plain fallback client sends no agent name of its own.
    ClientOptions plain = plain_client_options();
    plain.base_url = BASE;
    auto pc = make_http_client(plain);
    ASSERT_TRUE(pc);
    auto plain_echo = read_json_reply(*post_json(*pc, {.path = "/echo", .json_body = "{}"}));
    ASSERT_TRUE(plain_echo);
    EXPECT_FALSE((*plain_echo)["headers"].contains("User-Agent")) << plain_echo->dump();
}

TEST(WinHttp, RefusesWhatCannotBeSentSafely) {
    const auto c = client_on(BASE);
    for (const std::string& bad : {std::string("a\r\nX-Injected: 1"), std::string("a\0b", 3), std::string("a\tb")}) {
        auto reply = post_json(*c, {.path = "/echo", .json_body = "{}", .bearer = std::string_view(bad)});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), NetError::Unavailable);
    }
    // A certificate of a CA nobody trusts, and a closed port.
    for (const char* base : {"https://app.tavlo.test:8444", "https://app.tavlo.test:9"}) {
        auto other = client_on(base);
        auto reply = post_json(*other, {.path = "/ok", .json_body = "{}"});
        EXPECT_FALSE(reply) << base;
    }
    // Settings the client cannot honour give no client (the caller falls back).
    ClientOptions with_file = signin_client_options();
    with_file.ca_file = "Z:\\etc\\ssl\\certs\\ca-certificates.crt";
    EXPECT_FALSE(make_http_client(with_file));
    ClientOptions not_web = signin_client_options();
    not_web.base_url = "ftp://app.tavlo.test";
    EXPECT_FALSE(make_http_client(not_web));
}

// Each deadline ends the exchange in the right word near its own time-out, far from
// the operating system's own waits (which run to minutes).
TEST(WinHttp, EachPhaseKeepsItsOwnDeadline) {
    struct Case {
        const char* name;
        std::string base;
        const char* path;
        std::optional<NetError> want;
        std::chrono::milliseconds at_least, at_most;
    };
    for (const Case& k : {
             Case{"no head", BASE, "/stall-head", NetError::Unavailable, 7500ms, 11000ms},
             Case{"stalled body", BASE, "/stall-body", NetError::BadReply, 7500ms, 11000ms},
             Case{"dripping, then stalled", BASE, "/drip-then-stall", NetError::BadReply, 7500ms, 11000ms},
             Case{"silent TLS handshake", "https://app.tavlo.test:8443", "/ok", NetError::Unavailable, 3500ms,
                  11000ms},
         }) {
        const auto c = client_on(k.base);
        const auto start = Clock::now();
        auto reply = post_json(*c, {.path = k.path, .json_body = "{}"});
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::printf("deadline %-22s %6lld ms\n", k.name, static_cast<long long>(took.count()));
        EXPECT_EQ(name(judged(reply)), name(k.want)) << k.name;
        EXPECT_GE(took, k.at_least) << k.name;
        EXPECT_LE(took, k.at_most) << k.name;
    }
}

// What the client needs of addresses builds here too: Boost.URL, and IdnToAscii for IDNA.
TEST(WinUrl, AddressesAndInternationalHosts) {
    EXPECT_EQ(tavlo::ascii_domain("B\xC3\xBC" "cher.Example").value_or("-"), "xn--bcher-kva.example");
    EXPECT_EQ(tavlo::ascii_domain("app.tavlo.test").value_or("-"), "app.tavlo.test");
    EXPECT_FALSE(tavlo::ascii_domain("\xFF.example"));
    // IdnToAscii is transitional ("fass.de"), the web view is not ("xn--fa-hia.de"):
    // such a host is refused, never taken for another.
    EXPECT_FALSE(tavlo::ascii_domain("fa\xC3\x9F.de"));
    EXPECT_FALSE(tavlo::ascii_domain("\xCF\x83\xCF\x82.example"));      // final sigma
    EXPECT_FALSE(tavlo::ascii_domain("a\xE2\x80\x8D" "b.example"));      // zero-width joiner
    auto u = tavlo::parse_web_url("HTTPS://App.Tavlo.Test:443?x=1&y=2");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->serialized, "https://app.tavlo.test/?x=1&y=2");
    EXPECT_TRUE(tavlo::is_https_on_host_of("https://app.tavlo.test/a", BASE));
    EXPECT_FALSE(tavlo::is_https_on_host_of("http://app.tavlo.test/a", BASE));
}

}  // namespace
