// The shared state of the shell under threads (run under ThreadSanitizer too): the
// device lock between threads of one process, the watcher's last-seen stamp with
// overlapping checks, and the update slot with chunks from several tasks at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvik/src/lock.hpp"
#include "orvik/src/marker.hpp"
#include "src/main/commands/update.hpp"
#include "src/signin/watcher.hpp"
#include "tests/reliability/fake_window.hpp"
#include "tests/reliability/process.hpp"
#include "tests/support/test_pki.hpp"

namespace reliability {
namespace {

using namespace std::chrono_literals;

TEST(Concurrency, DeviceLockExcludesThreadsOfOneProcess) {
    tavlo::test::TempDir tmp{"reliability-lock"};
    const auto dir = tmp.path() / "signin";
    constexpr int THREADS = 8, ROUNDS = 40;
    std::atomic<int> inside{0}, overlaps{0}, taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                auto lock = orvik::acquire_device_lock(dir, 30s);
                if (!lock) continue;
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
                ++taken;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(taken, THREADS * ROUNDS);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

// Checks from the watcher and the focus handler overlap while sign-outs stamp the
// marker: every stamp is taken up, the last-seen value never goes back, and each
// action navigates to the start address.
TEST(Concurrency, OverlappingChecksNeverLowerTheLastSeenStamp) {
    tavlo::test::TempDir tmp{"reliability-watch"};
    const auto dir = tmp.path() / "signin";
    setenv("TAVLO_SIGNIN_DIR", dir.c_str(), 1);
    tavlo::last_seen_signed_out_at = 0;
    fw::Window window = make_fake_window();
    const std::string start = "https://app.tavlo.test/app?x=1";

    std::atomic<bool> stop{false};
    std::atomic<int> went_back{0};
    std::vector<std::thread> checkers;
    for (int t = 0; t < 4; ++t) {
        checkers.emplace_back([&] {
            std::int64_t seen = 0;
            while (!stop) {
                fw::Window w = window;
                EXPECT_TRUE(tavlo::check_signed_out_elsewhere(w, start));
                const std::int64_t now = tavlo::last_seen_signed_out_at.load();
                if (now < seen) ++went_back;
                seen = now;
            }
        });
    }
    std::int64_t last_written = 0;
    for (int i = 0; i < 50; ++i) {
        auto lock = orvik::acquire_device_lock(dir, 5s);
        ASSERT_TRUE(lock.ok());
        last_written = orvik::raise_signed_out_marker(dir).value_or(last_written);
        std::this_thread::sleep_for(1ms);
    }
    // One more check after the last stamp, as the next wake-up would make.
    std::this_thread::sleep_for(20ms);
    stop = true;
    for (auto& t : checkers) t.join();
    fw::Window w = window;
    EXPECT_TRUE(tavlo::check_signed_out_elsewhere(w, start));

    EXPECT_EQ(went_back, 0);
    EXPECT_EQ(tavlo::last_seen_signed_out_at.load(), last_written);
    std::lock_guard lock(window.state()->mutex);
    EXPECT_GE(window.state()->navigations.size(), 1u);
    EXPECT_EQ(window.state()->clears, static_cast<int>(window.state()->navigations.size()));
    for (const auto& n : window.state()->navigations) EXPECT_EQ(n, start);
    unsetenv("TAVLO_SIGNIN_DIR");
}

TEST(Concurrency, WatcherEndsOnceTheMainWindowIsGone) {
    tavlo::test::TempDir tmp{"reliability-watch"};
    setenv("TAVLO_SIGNIN_DIR", (tmp.path() / "signin").c_str(), 1);
    fw::Window window = make_fake_window();
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        tavlo::watch_signed_out_elsewhere(window, "https://app.tavlo.test/app");
        ended = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(ended);
    window.state()->alive = false;
    watcher.join();  // at the next wake-up, 1.5 s later at most
    EXPECT_TRUE(ended);
    unsetenv("TAVLO_SIGNIN_DIR");
}

// Chunks from several worker threads at once: every byte lands once, the count and the
// progress agree, and the file holds what was sent.
TEST(Concurrency, UpdateChunksFromManyThreadsAllLand) {
    tavlo::test::TempDir tmp{"reliability-update"};
    setenv("TMPDIR", tmp.path().c_str(), 1);
    constexpr int THREADS = 8, CHUNKS = 25;
    // "QUFB" is "AAA", "QkJC" "BBB", ...: each thread sends its own letter.
    auto chunk_of = [](int t) {
        static const char* const B64[] = {"QUFB", "QkJC", "Q0ND", "RERE", "RUVF", "RkZG", "R0dH", "SEhI"};
        return std::string(B64[t]) + B64[t] + B64[t] + B64[t];  // 12 bytes
    };
    const std::uint64_t total = THREADS * CHUNKS * 12;
    tavlo::UpdateSlot slot;
    auto begun = tavlo::tavlo_update_begin(slot, "tavlo-setup.exe", total);
    ASSERT_TRUE(begun.ok()) << begun.error();

    std::atomic<std::uint64_t> max_progress{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < CHUNKS; ++i) {
                auto r = tavlo::tavlo_update_chunk(slot, chunk_of(t), [&](const tavlo::UpdateProgress& p) {
                    std::uint64_t seen = max_progress.load();
                    while (p.received > seen && !max_progress.compare_exchange_weak(seen, p.received)) {
                    }
                });
                EXPECT_TRUE(r.ok());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(max_progress.load(), total);
    {
        std::lock_guard lock(*slot.mutex);
        ASSERT_TRUE(slot.download);
        EXPECT_EQ(slot.download->received, total);
    }
    const std::string content = read_file(begun.value());
    ASSERT_EQ(content.size(), total);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(std::count(content.begin(), content.end(), static_cast<char>('A' + t)), CHUNKS * 12);
    // Whole chunks: no chunk was split by another thread's write.
    for (std::size_t i = 0; i < content.size(); i += 12)
        EXPECT_EQ(content.substr(i, 12), std::string(12, content[i])) << "at " << i;
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace reliability
