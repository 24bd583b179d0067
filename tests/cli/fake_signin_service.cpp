// The fake service the Windows programs talk to under Wine, in a sandbox of its own
// (tests/e2e/sandbox.sh: app.tavlo.test is 127.0.0.1, the test CA trusted):
//   :443   the scripted paths below, every request logged to STATE/requests.log
//   :8443  accepts TCP connections and never answers the TLS handshake
//   :8444  a TLS service whose certificate comes from a CA nobody trusts
// The logout path answers as STATE/logout-mode says: "ok" (200), a status number, or
// "stall" (no head for 20 s). "STATE/ready" appears once everything listens.
//   fake_signin_service STATE
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/fake_service.hpp"
#include "tests/support/test_pki.hpp"

using namespace tavlo::test;
using namespace std::chrono_literals;

namespace {

// Past the clients' 1 MiB cap on a reply body.
constexpr std::size_t MAX_BODY_FOR_TESTS = 1024 * 1024 + 1024;

std::string state_dir;
std::mutex log_mutex;

void log_request(const RecordedRequest& r) {
    nlohmann::json line = {{"method", r.method}, {"path", r.path}, {"body", r.body}};
    for (const auto& [k, v] : r.headers) line["headers"][k] = v;
    std::lock_guard lock(log_mutex);
    std::ofstream(state_dir + "/requests.log", std::ios::app) << line.dump() << '\n';
}

std::string logout_mode() {
    std::ifstream in(state_dir + "/logout-mode");
    std::string mode;
    in >> mode;
    return mode.empty() ? "ok" : mode;
}

// A TCP listener that takes connections and then says nothing.
void silent_listener(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        std::perror("silent listener");
        std::exit(1);
    }
    std::thread([fd] {
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            if (c < 0) return;
            std::thread([c] {
                char buf[4096];
                while (read(c, buf, sizeof buf) > 0) {
                }
                close(c);
            }).detach();
        }
    }).detach();
}

Reply stalled_body() {
    Reply r = Reply::json(200, R"({"token":"t","refreshToken":"r"})");
    r.chunked = true;
    r.chunk_size = 4;
    r.stall_after = 4;
    r.stall_for = 20s;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fake_signin_service STATE\n";
        return 64;
    }
    state_dir = argv[1];
    const char* cert = std::getenv("E2E_SERVER_CERT");
    const char* key = std::getenv("E2E_SERVER_KEY");
    const char* ca = std::getenv("E2E_CA_CERT");
    if (!cert || !key || !ca) {
        std::cerr << "fake_signin_service runs inside tests/e2e/sandbox.sh\n";
        return 64;
    }
    TestPki pki{ca, cert, key};
    FakeService service(pki, "127.0.0.1", 443);

    auto route = [&](const std::string& path, Responder reply) {
        service.on("POST", path, [reply](const RecordedRequest& r) {
            log_request(r);
            return reply(r);
        });
    };
    auto fixed = [&](const std::string& path, Reply reply) {
        route(path, [reply](const RecordedRequest&) { return reply; });
    };

    fixed("/ok", Reply::json(200, R"( {"a":1,"b":"ü"} )"));
    for (int status : {204, 401, 403, 404, 500}) fixed("/status/" + std::to_string(status), Reply::json(status, R"({"a":1})"));
    Reply redirect = Reply::json(302, "");
    redirect.headers = {{"Location", "/ok"}};
    fixed("/redirect", redirect);
    fixed("/huge", Reply::huge(MAX_BODY_FOR_TESTS));
    Reply chunked_huge = Reply::huge(MAX_BODY_FOR_TESTS);
    chunked_huge.chunked = true;
    chunked_huge.chunk_size = 64 * 1024;
    fixed("/huge-chunked", chunked_huge);
    Reply cut = Reply::json(200, R"({"a":1,"b":2})");
    cut.close_after = 6;
    fixed("/cut", cut);
    Reply late = Reply::json(200, "{}");
    late.head_delay = 20s;
    fixed("/stall-head", late);
    fixed("/stall-body", stalled_body());
    // A few bytes a second for 5 s, then silence: the body's deadline falls inside a wait.
    Reply drip = Reply::json(200, R"({"token":"t","refreshToken":"r","pad":"0123456789012345678901234567890123456789"})");
    drip.chunked = true;
    drip.chunk_size = 4;
    drip.chunk_delay = 1000ms;
    drip.stall_after = 20;
    drip.stall_for = 20s;
    fixed("/drip-then-stall", drip);
    route("/echo", [](const RecordedRequest& r) {
        nlohmann::json out = {{"body", r.body}};
        for (const auto& [k, v] : r.headers) out["headers"][k] = v;
        return Reply::json_of(200, out);
    });
    route("/api/auth/logout", [](const RecordedRequest&) {
        const std::string mode = logout_mode();
        if (mode == "stall") {
            Reply r = Reply::json(200, "{}");
            r.head_delay = 20s;
            return r;
        }
        if (mode == "ok") return Reply::json(200, "{}");
        return Reply::json(std::atoi(mode.c_str()), "{}");
    });

    silent_listener(8443);
    TempDir untrusted_dir("untrusted-pki");
    const TestPki untrusted = make_test_pki(untrusted_dir.path());
    FakeService stranger(untrusted, "127.0.0.1", 8444);
    stranger.on("POST", "/ok", Reply::json(200, "{}"));

    std::ofstream(state_dir + "/ready") << "ready\n";
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    for (;;) pause();
}
