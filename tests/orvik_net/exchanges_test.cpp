/*
 * Runs the sign-in exchanges over TLS against a local fake service and checks both what they send
 * and how they judge the reply. A test sets the service's replies, builds a client with the
 * time-outs it needs, and compares outcomes reduced to a name. A reply is judged in steps: the
 * status first, then whether the body is complete and valid JSON, then its members. Refused stands
 * for 401 and 403, Unavailable for other failed statuses or no reply head, and BadReply for a
 * success whose body cannot be used. The last tests look at the options of the default client and
 * of its fallback.
 */
#include "orvik/src/net/exchanges.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvik/src/net/http.hpp"
#include "tavlo/settings.hpp"
#include "tests/support/fake_service.hpp"

namespace {

using namespace std::chrono_literals;
using namespace orvik::net;
using tavlo::test::FakeService;
using tavlo::test::Reply;
using tavlo::test::TempDir;
using tavlo::test::TestPki;

constexpr const char* REFRESH = "/api/auth/refresh";
constexpr const char* TICKET = "/api/sso/ticket";
constexpr const char* CLIENT_SESSION = "/api/sso/client-session";
constexpr const char* LOGOUT = "/api/auth/logout";

// A reply that every reading exchange accepts.
constexpr const char* GOOD_FOR_ALL =
    R"({"token":"a","refreshToken":"b","ticket":"0123456789abcdef","user":{"id":"u"}})";

// The outcome of one exchange, without its value.
using Outcome = std::optional<NetError>;  // nullopt: success

// The exchanges return different value types; dropping the value lets one table cover them all.
template <class T>
Outcome outcome(const tavlo::Result<T, NetError>& r) {
    return r ? Outcome{} : Outcome{r.error()};
}

// Runs the reading exchange that posts to path.
Outcome call(const HttpClient& c, const std::string& path) {
    // The arguments are fixed, so only the reply varies between cases. A path other than the first
    // two falls through to the client-session exchange, so LOGOUT must not be passed here.
    if (path == REFRESH) return outcome(refresh_session(c, "r1"));
    if (path == TICKET) return outcome(request_ticket(c, "acc"));
    return outcome(open_client_session(c, "0123456789abcdef"));
}

// Turns outcomes into text so that a failed comparison prints names. The switch has no default,
// which lets a compiler with enum warnings on point here when NetError gains a value.
std::string name(Outcome o) {
    if (!o) return "ok";
    switch (*o) {
        case NetError::Refused: return "Refused";
        case NetError::Unavailable: return "Unavailable";
        case NetError::BadReply: return "BadReply";
    }
    return "?";
}

class Exchanges : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake service is local; a proxy from the environment must not get in between.
        setenv("no_proxy", "*", 1);
        // Set in both spellings because HTTP libraries differ in which one they read.
        setenv("NO_PROXY", "*", 1);
    }

    // Builds a new client on each call. The long defaults keep tests that are not about timing
    // away from the limits; a timing test shortens just the limit it is about. The test CA must be
    // given, or the handshake fails as in the untrusted case below.
    std::shared_ptr<const HttpClient> client(milliseconds head = 10s, milliseconds body = 10s) {
        ClientOptions o = signin_client_options();
        o.base_url = service.base_url();
        o.ca_file = pki.ca_cert.string();
        o.head_timeout = head;
        o.body_timeout = body;
        auto c = make_http_client(o);
        EXPECT_TRUE(c);
        return c;
    }

    // Declaration order matters: the keys and certificates are written into dir, and service is
    // built from pki. Destruction runs in reverse, so service is gone before its folder is.
    TempDir dir{"orvik-net"};
    TestPki pki = tavlo::test::make_test_pki(dir.path());
    FakeService service{pki};
};

TEST_F(Exchanges, SendsEachExchangeExactly) {
    // The extra member is there to be ignored.
    service.on("POST", REFRESH, Reply::json(200, R"({"token":"acc","refreshToken":"r2","extra":[1,{}]})"));
    service.on("POST", TICKET, Reply::json(200, R"({"ticket":"0123456789abcdef","ttl":60})"));
    service.on("POST", CLIENT_SESSION,
               Reply::json(200, R"({"user":{"id":"u1","name":"N"},"token":"t3","refreshToken":"r3"})"));
    service.on("POST", LOGOUT, Reply::json(200, "{}"));
    auto c = client();

    auto refreshed = refresh_session(*c, "r\"1\xC3\xA9");
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->token, "acc");
    EXPECT_EQ(refreshed->refresh_token, "r2");
    // The leading space must be kept, not trimmed: the expected header below has two spaces after
    // Bearer.
    auto ticket = request_ticket(*c, " acc");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(*ticket, "0123456789abcdef");
    auto session = open_client_session(*c, *ticket);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->user_id, "u1");
    EXPECT_EQ(session->token, "t3");
    EXPECT_EQ(session->refresh_token, "r3");
    logout_everywhere(*c, "r3");

    struct Want {
        std::string path, body, authorization;
    };
    const std::vector<Want> want = {
        {REFRESH, "{\"refreshToken\":\"r\\\"1\xC3\xA9\"}", ""},
        {TICKET, R"({"panel":"lirk-desktop"})", "Bearer  acc"},
        {CLIENT_SESSION, R"({"ticket":"0123456789abcdef"})", ""},
        {LOGOUT, R"({"everywhere":true,"refreshToken":"r3"})", ""},
    };
    const auto got = service.requests();
    // Stops before the loop could index past the end, and also shows that no exchange sent a
    // second request.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(got[i].method, "POST");
        EXPECT_EQ(got[i].target, want[i].path);
        EXPECT_EQ(got[i].body, want[i].body);
        EXPECT_EQ(got[i].header("User-Agent"), "TavloDesktop-Signin/0.1.0");
        EXPECT_EQ(got[i].header("Accept"), "*/*");
        EXPECT_EQ(got[i].header("Content-Type"), "application/json");
        // Presence is checked apart from the value, because an Authorization header sent with an
        // empty value would also compare equal to "".
        EXPECT_EQ(got[i].has_header("Authorization"), !want[i].authorization.empty());
        EXPECT_EQ(got[i].header("Authorization"), want[i].authorization);
    }
}

TEST_F(Exchanges, StatusDecidesBeforeTheBody) {
    // 299 is the top of the accepted range. A redirect such as 302 is a failure like 404 or 500,
    // and only 401 and 403 mean that the sign-in was refused.
    const std::vector<std::pair<int, Outcome>> cases = {
        {200, std::nullopt},          {299, std::nullopt},          {401, NetError::Refused},
        {403, NetError::Refused},     {302, NetError::Unavailable}, {404, NetError::Unavailable},
        {500, NetError::Unavailable}, {503, NetError::Unavailable},
    };
    auto c = client();
    for (const auto& [status, want] : cases) {
        for (const char* path : {REFRESH, TICKET, CLIENT_SESSION}) {
            // Registering the path again replaces its reply. The body would satisfy each of the
            // three exchanges, so the status alone decides the outcome.
            service.on("POST", path, Reply::json(status, GOOD_FOR_ALL));
            EXPECT_EQ(name(call(*c, path)), name(want)) << status << " " << path;
        }
    }
    // 204 counts as success, so the body is looked at, and empty text is not a JSON value.
    service.on("POST", REFRESH, Reply::json(204, ""));
    EXPECT_EQ(name(call(*c, REFRESH)), "BadReply") << "204 without a body";
}

TEST_F(Exchanges, BodyOfAFailedStatusIsNeverRead) {
    // A body that never ends: waiting for it would time out and show as Incomplete.
    for (int status : {403, 500}) {
        Reply r = Reply::json(status, GOOD_FOR_ALL);
        r.chunked = true;
        r.stall_after = 4;
        service.on("POST", "/x", r);
        // post_json hands back a failed status as a normal reply; turning it into a NetError is
        // left to the exchanges.
        auto reply = post_json(*client(10s, 60s), {.path = "/x", .json_body = "{}"});
        ASSERT_TRUE(reply) << status;
        EXPECT_EQ(reply->status, status);
        EXPECT_EQ(reply->body_state, BodyState::NotRead);
        EXPECT_TRUE(reply->body.empty());
    }
}

TEST(ReadJsonReply, AcceptsExactlyOneJsonValueNestedAtMost128Deep) {
    // The innermost 1 is not a level: depth 2 with brackets gives [[1]]. So 128 openers are
    // accepted and 129 are not.
    auto nested = [](int depth, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "1";
        for (int i = 0; i < depth; ++i) s += close;
        return s;
    };
    // The strings with a NUL byte are built with an explicit length, since a plain literal would
    // end at the NUL and become the valid "{}". Numbers too large for a double are accepted when
    // they follow the JSON grammar, so an unread member cannot spoil a reply, but text after the
    // value is still rejected.
    const std::vector<std::pair<std::string, bool>> cases = {
        {" \r\n\t{\"a\":1} \n", true},
        {"[]", true},
        {"\"text\"", true},
        {nested(128, "[", "]"), true},
        {nested(128, "{\"k\":", "}"), true},
        {nested(129, "[", "]"), false},
        {nested(129, "{\"k\":", "}"), false},
        {"", false},
        {"   ", false},
        {"{", false},
        {R"({"token":"a")", false},
        {"{} x", false},
        {"{}{}", false},
        {"[1,]", false},
        {"{'a':1}", false},
        {"nul", false},
        {"\"\xFF\"", false},  // not UTF-8
        {std::string("{}\0", 3), false},
        {std::string("{} \0x", 5), false},
        {R"({"unread":1e400,"also":[-1E+999,)" + std::string(400, '7') + "]}", true},
        {"{\"unread\":1e400} x", false},
    };
    for (const auto& [body, ok] : cases) {
        const HttpReply reply{200, BodyState::Complete, body};
        const auto r = read_json_reply(reply);
        EXPECT_EQ(r.ok(), ok) << "body: " << body.substr(0, 40);
        // Also tests r.ok(), so that error() is not called on a success when the expectation above
        // has already failed.
        if (!ok && !r.ok()) {
            EXPECT_EQ(r.error(), NetError::BadReply);
        }
    }
    // The text is valid JSON here, so the body state alone must cause the failure.
    for (BodyState s : {BodyState::Incomplete, BodyState::TooLarge}) {
        const auto r = read_json_reply(HttpReply{200, s, "{}"});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), NetError::BadReply);
    }
}

TEST_F(Exchanges, RepliesNeedTheirMembersOfTheRightType) {
    struct Case {
        const char* path;
        std::string body;
        bool ok;
    };
    // Empty tokens are accepted, but an empty user id is not. A missing member and one of the
    // wrong type give the same BadReply, and the ticket's minimum length is counted in bytes, not
    // characters.
    const std::vector<Case> cases = {
        {REFRESH, R"({"token":"","refreshToken":""})", true},
        {REFRESH, R"({"token":"a","expires":1e400,"refreshToken":"b"})", true},
        {REFRESH, R"({"token":"a"})", false},
        {REFRESH, R"({"refreshToken":"b"})", false},
        {REFRESH, R"({"token":1,"refreshToken":"b"})", false},
        {REFRESH, R"({"token":"a","refreshToken":null})", false},
        {REFRESH, R"([{"token":"a","refreshToken":"b"}])", false},
        {REFRESH, R"("token")", false},
        {TICKET, R"({"ticket":"0123456789abcde"})", false},  // 15 bytes
        {TICKET, R"({"ticket":"0123456789abcdef"})", true},  // 16 bytes
        {TICKET, "{\"ticket\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}", true},  // 8 characters, 16 bytes
        {TICKET, R"({"ticket":1234567890123456789})", false},
        {TICKET, R"({})", false},
        {CLIENT_SESSION, R"({"user":{"id":"u"},"token":"","refreshToken":""})", true},
        {CLIENT_SESSION, R"({"user":"u","token":"t","refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"user":{"id":""},"token":"t","refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"user":{"id":7},"token":"t","refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"user":{},"token":"t","refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"id":"u","token":"t","refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"user":{"id":"u"},"refreshToken":"r"})", false},
        {CLIENT_SESSION, R"({"user":{"id":"u"},"token":"t","refreshToken":5})", false},
    };
    auto c = client();
    for (const auto& [path, body, ok] : cases) {
        service.on("POST", path, Reply::json(200, body));
        EXPECT_EQ(name(call(*c, path)), ok ? "ok" : "BadReply") << path << " " << body;
    }
}

TEST_F(Exchanges, ReplyHeadLaterThanTheHeadTimeoutIsUnavailable) {
    Reply late = Reply::json(200, GOOD_FOR_ALL);
    // Four seconds against a head limit of one. The reply itself would be accepted, so only the
    // delay can make this fail.
    late.head_delay = 4s;
    service.on("POST", REFRESH, late);
    EXPECT_EQ(name(call(*client(1s, 10s), REFRESH)), "Unavailable");
}

TEST_F(Exchanges, BodyNotCompleteInTimeIsBadReply) {
    // In all three cases the head arrives with status 200, so the failure belongs to the body and
    // is BadReply, not Unavailable.
    Reply stalled = Reply::json(200, GOOD_FOR_ALL);
    stalled.chunked = true;
    stalled.stall_after = 5;  // and never goes on
    service.on("POST", REFRESH, stalled);

    Reply cut = Reply::json(200, GOOD_FOR_ALL);
    cut.close_after = 10;
    service.on("POST", TICKET, cut);

    service.on("POST", CLIENT_SESSION, Reply::huge(MAX_REPLY_BODY + 1024));

    // The short body limit ends the stalled reply soon. The oversized one uses the default client
    // further down, so that its size and not a one-second limit is what ends it.
    auto c = client(10s, 1s);
    EXPECT_EQ(name(call(*c, REFRESH)), "BadReply") << "stalled";
    EXPECT_EQ(name(call(*c, TICKET)), "BadReply") << "connection closed mid-body";
    EXPECT_EQ(name(call(*client(), CLIENT_SESSION)), "BadReply") << "too large";
}

TEST_F(Exchanges, HeadAndBodyEachHaveTheirOwnDeadline) {
    // 2 s until the head plus 2 s of body: longer than either time-out, within each.
    Reply slow = Reply::json(200, GOOD_FOR_ALL);
    slow.head_delay = 2s;
    slow.chunked = true;
    slow.stall_after = 5;
    // Unlike the stalled reply in the test above, this one goes on after the pause and completes.
    slow.stall_for = 2s;
    service.on("POST", REFRESH, slow);
    EXPECT_EQ(name(call(*client(3500ms, 3500ms), REFRESH)), "ok");
}

TEST_F(Exchanges, ConnectionOrTlsFailureIsUnavailable) {
    // A bound socket that does not listen refuses connections.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    // The port stays zero, so the system picks a free one and getsockname reads it back. The
    // socket is closed only after the request, so that no other program can take the port in
    // between.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ClientOptions refused = signin_client_options();
    refused.base_url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    EXPECT_EQ(name(call(*make_http_client(refused), REFRESH)), "Unavailable") << "refused";
    ::close(sock);

    service.on("POST", REFRESH, Reply::json(200, GOOD_FOR_ALL));
    // Copies the options of a working client, so that this case differs from a passing one in the
    // CA alone.
    ClientOptions untrusted = client()->options();
    untrusted.ca_file.clear();  // the system store does not know the test CA
    EXPECT_EQ(name(call(*make_http_client(untrusted), REFRESH)), "Unavailable") << "untrusted";

    TempDir other_dir{"orvik-net"};
    // The certificate is for another host name. The client below is given this service's own CA,
    // so the name is the one thing left to fail.
    const TestPki other = tavlo::test::make_test_pki(other_dir.path(), {"elsewhere.test"}, {});
    FakeService misnamed(other);
    misnamed.on("POST", REFRESH, Reply::json(200, GOOD_FOR_ALL));
    ClientOptions wrong_name = client()->options();
    wrong_name.base_url = misnamed.base_url();
    wrong_name.ca_file = other.ca_cert.string();
    EXPECT_EQ(name(call(*make_http_client(wrong_name), REFRESH)), "Unavailable") << "name mismatch";
    // Both handshakes failed before a request was sent, so the refresh token never left the
    // client.
    EXPECT_TRUE(misnamed.requests().empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Exchanges, AccessThatCannotBeAHeaderValueIsNeverSent) {
    service.on("POST", TICKET, Reply::json(200, GOOD_FOR_ALL));
    auto c = client();
    // A line break inside the value would start a new header line. The other control characters,
    // tab and DEL included, are rejected as well, while the leading space in the first test is
    // allowed. The NUL case needs its explicit length to keep the bytes after it.
    for (const std::string& access : {std::string("a\r\nX-Evil: 1"), std::string("a\nb"), std::string("a\rb"),
                                      std::string("a\0b", 3), std::string("a\x01"), std::string("tab\t"),
                                      std::string("del\x7f")}) {
        EXPECT_EQ(name(outcome(request_ticket(*c, access))), "Unavailable");
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Exchanges, ParallelExchangesEachGetTheirOwnReply) {
    // Echoes the token it was sent, so a reply that reached the wrong caller would show up as
    // another thread's number.
    service.on("POST", REFRESH, [](const tavlo::test::RecordedRequest& req) {
        const auto body = nlohmann::json::parse(req.body);
        return Reply::json_of(200, nlohmann::json{{"token", "t"}, {"refreshToken", body["refreshToken"]}});
    });
    auto c = client();
    // Sized before the threads start and never resized, so each thread can append to its own
    // string without a lock.
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            for (int k = 0; k < 4; ++k) {
                auto r = refresh_session(*c, "r" + std::to_string(i));
                got[i] += r ? r->refresh_token + ";" : "fail;";
            }
        });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < got.size(); ++i) {
        const std::string r = "r" + std::to_string(i) + ";";
        // Thread 3, for example, must have collected "r3;r3;r3;r3;"; a failed call would leave
        // "fail;" in its place.
        EXPECT_EQ(got[i], r + r + r + r);
    }
    // Eight threads with four calls each: one request per call, with no repeats.
    EXPECT_EQ(service.requests().size(), 32u);
}

TEST(SigninClient, DefaultSettings) {
    const auto c = signin_http_client();
    ASSERT_TRUE(c);
    const ClientOptions& o = c->options();
    EXPECT_EQ(o.base_url, tavlo::settings::SIGNIN_BASE_URL);
    EXPECT_EQ(o.connect_timeout, 4000ms);
    EXPECT_EQ(o.head_timeout, 8000ms);
    EXPECT_EQ(o.body_timeout, 8000ms);
    EXPECT_EQ(o.user_agent, "TavloDesktop-Signin/0.1.0");
    // No CA file is named, so certificates are checked against the system store.
    EXPECT_TRUE(o.ca_file.empty());
}

TEST(SigninClient, FallsBackToThePlainClientWhenTheConfiguredOneCannotBeBuilt) {
    ClientOptions broken = signin_client_options();
    broken.base_url = "https://fallback.tavlo.test";
    // A CA file that cannot be read is what stops the configured client from being built.
    broken.ca_file = "/nonexistent/ca.pem";
    const auto c = signin_http_client(broken);
    ASSERT_TRUE(c);
    const ClientOptions& o = c->options();
    // Only the base URL is carried over, so requests still go to the configured service. The
    // time-outs, the user agent and the CA file are those of the plain client.
    EXPECT_EQ(o.base_url, "https://fallback.tavlo.test");
    EXPECT_EQ(o.connect_timeout, 0ms);
    EXPECT_EQ(o.head_timeout, 30000ms);
    EXPECT_EQ(o.body_timeout, 30000ms);
    EXPECT_TRUE(o.user_agent.empty());
    EXPECT_TRUE(o.ca_file.empty());
}

}  // namespace
