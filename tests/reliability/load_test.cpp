// Sixteen processes sign in (start-up hand-off), sign out (the command-line mode) and
// write fresh records (as another app of the maker would) against one sign-in folder.
// The service hands out numbered refresh tokens and sees every use of one, so a lost
// update of the record (a token used after it was replaced) shows there.
// RELIABILITY_LOAD_SECONDS sets the length (default 20).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvik/src/record.hpp"
#include "tests/reliability/sandbox_fixture.hpp"

namespace reliability {
namespace {

constexpr int PROCESSES = 16;

// The token ledger of the fake service.
class Ledger {
public:
    std::string issue() {
        std::lock_guard lock(m_);
        current_ = "rt-" + std::to_string(1000000 + ++issued_) + "-loadtest";
        return current_;
    }
    // A use of a token that is not the live one means someone read a replaced record.
    void use(const std::string& token, bool ends_it) {
        std::lock_guard lock(m_);
        if (token != current_) stale_.push_back(token + " (live: " + (current_.empty() ? "none" : current_) + ")");
        if (ends_it) current_.clear();
    }
    std::string current() {
        std::lock_guard lock(m_);
        return current_;
    }
    std::vector<std::string> stale() {
        std::lock_guard lock(m_);
        return stale_;
    }

private:
    std::mutex m_;
    long issued_ = 0;
    std::string current_;
    std::vector<std::string> stale_;
};

std::string token_in(const tavlo::test::RecordedRequest& req) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    return body.is_object() && body.contains("refreshToken") && body["refreshToken"].is_string()
               ? body["refreshToken"].get<std::string>()
               : std::string("<none>");
}

std::size_t count_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}

TEST_F(SandboxTest, SixteenProcessesLoseNoUpdate) {
    double seconds = 20;
    if (const char* s = std::getenv("RELIABILITY_LOAD_SECONDS")) seconds = std::max(1.0, std::atof(s));

    Ledger ledger;
    std::mutex marks_mutex;
    std::vector<std::int64_t> marker_at_logout;  // read while the sign-out holds the lock
    FakeService& s = start_service();
    s.on("POST", CLIENT_SESSION, [&](const tavlo::test::RecordedRequest&) {
        return Reply::json_of(200, {{"user", {{"id", "u-load"}}}, {"token", "a"}, {"refreshToken", ledger.issue()}});
    });
    s.on("POST", REFRESH, [&](const tavlo::test::RecordedRequest& req) {
        ledger.use(token_in(req), false);
        return Reply::json_of(200, {{"token", "access"}, {"refreshToken", ledger.issue()}});
    });
    s.on("POST", TICKET, Reply::json(200, R"({"ticket":"ticket-0123456789abcdef"})"));
    s.on("POST", LOGOUT, [&](const tavlo::test::RecordedRequest& req) {
        ledger.use(token_in(req), true);
        std::lock_guard lock(marks_mutex);
        marker_at_logout.push_back(marker());
        return Reply::json(200, "{}");
    });

    // Watches the marker from outside: a rewrite may read as 0 for a moment, never lower.
    std::atomic<bool> done{false};
    std::atomic<int> marker_went_down{0};
    std::thread watcher([&] {
        std::int64_t last = 0;
        while (!done) {
            const std::int64_t m = marker();
            if (m != 0 && m < last) ++marker_went_down;
            last = std::max(last, m);
            std::this_thread::sleep_for(2ms);
        }
    });

    std::vector<Child> children;
    for (int i = 0; i < PROCESSES; ++i) {
        const std::string tag = "p" + std::to_string(i);
        children.push_back(spawn({RELIABILITY_WORKER, "loop", std::to_string(seconds), std::to_string(i + 1)},
                                 work.path() / (tag + ".out"), work.path() / (tag + ".err")));
        ASSERT_GT(children.back().pid, 0);
    }
    std::string out, err;
    for (const Child& c : children) {
        EXPECT_EQ(wait_exit(c, std::chrono::seconds(static_cast<long>(seconds) + 120)), 0) << read_file(c.err);
        out += read_file(c.out);
        err += read_file(c.err);
    }
    done = true;
    watcher.join();

    EXPECT_EQ(ledger.stale(), std::vector<std::string>{}) << "a replaced refresh token was used again";
    EXPECT_FALSE(lock_file_exists());
    EXPECT_EQ(marker_went_down, 0);

    // Between two sign-outs that found a record, the first one raised the marker.
    std::vector<std::int64_t> marks;
    {
        std::lock_guard lock(marks_mutex);
        marks = marker_at_logout;
    }
    for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_GT(marks[i], marks[i - 1]) << "sign-out " << i;
    if (!marks.empty()) {
        EXPECT_GT(marker(), marks.back());
    }

    // The store ends where the ledger ends.
    const auto last = stored();
    const std::string live = ledger.current();
    if (live.empty()) {
        EXPECT_EQ(last, std::nullopt);
    } else if (!last) {
        std::string tail;
        const auto reqs = s.requests();
        for (std::size_t i = reqs.size() > 8 ? reqs.size() - 8 : 0; i < reqs.size(); ++i)
            tail += reqs[i].path + " " + reqs[i].body + "\n";
        ADD_FAILURE() << "the live token " << live << " is not stored; the last requests:\n" << tail;
    } else {
        ASSERT_TRUE(last);
        const auto rec = orvik::parse_shared_record(*last);
        ASSERT_TRUE(rec) << *last;
        EXPECT_EQ(rec->refresh_token, live);
    }

    const std::size_t handoffs = count_of(err, "start: shared session \u2192 ticket hand-off\n");
    const std::size_t no_record = count_of(err, "start: own sign-in (no-record)\n");
    const std::size_t start_busy = count_of(err, "start: own sign-in (busy)\n");
    const std::size_t removed = count_of(out, "signed out (record removed)\n");
    const std::size_t signed_out = removed + count_of(out, "signed out (no record)\n");
    const std::size_t signout_busy = count_of(err, "sign-out failed (busy)\n");
    const std::size_t seeded = count_of(err, "seed: seeded\n");
    const std::size_t seed_busy = count_of(err, "seed: busy\n");
    // Nothing but these outcomes: no other word, no failure of the store or the service.
    const std::size_t starts = count_of(err, "start: ");
    EXPECT_EQ(starts, handoffs + no_record + start_busy) << err;
    EXPECT_EQ(count_of(err, "seed: "), seeded + seed_busy) << err;
    EXPECT_EQ(count_of(out, "shared sign-in: "), signed_out) << out;
    EXPECT_EQ(count_of(err, "sign-out failed ("), signout_busy) << err;
    EXPECT_EQ(marks.size(), removed);
    EXPECT_GT(handoffs, 0u);
    EXPECT_GT(removed, 0u);
    std::printf("load: %d processes, %.0f s: %zu hand-offs, %zu starts without record, %zu sign-outs (%zu removed a "
                "record), %zu seeds; busy: %zu starts, %zu sign-outs, %zu seeds\n",
                PROCESSES, seconds, handoffs, no_record, signed_out, removed, seeded, start_busy, signout_busy,
                seed_busy);
}

}  // namespace
}  // namespace reliability
