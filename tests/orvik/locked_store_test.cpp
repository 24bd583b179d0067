// The store against a keyring that holds the record but is locked (with_keyring.sh
// --locked): with a prompter that never answers, while a main loop runs as in the
// shell, and with none, so that every unlock is refused at once.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "orvik/src/store.hpp"

namespace {

std::atomic<int> criticals{0};
std::string first_critical;

void count_criticals(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) && criticals++ == 0) {
        first_critical = std::string(domain ? domain : "") + ": " + (message ? message : "");
    }
}

TEST(LockedKeyring, ACallPastItsDeadlineEndsOnceAndQuietly) {
    g_log_set_default_handler(count_criticals, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread main_loop([loop] { g_main_loop_run(loop); });

    const auto start = std::chrono::steady_clock::now();
    auto loaded = orvik::load_shared_record(orvik::signin_entry_spec());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(loaded.ok()) << "a locked record is neither read nor missing";
    EXPECT_LT(took, std::chrono::seconds(15));
    // The service's answer to the dismissed prompt comes in now, if at all.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(criticals.load(), 0) << first_critical;

    g_main_loop_quit(loop);
    main_loop.join();
    g_main_loop_unref(loop);
}

TEST(LockedKeyring, ARefusedUnlockIsAStoreErrorNotAMissingRecord) {
    const auto spec = orvik::signin_entry_spec();
    auto loaded = orvik::load_shared_record(spec);
    EXPECT_FALSE(loaded.ok()) << "read as " << (loaded.ok() && loaded->has_value() ? "a record" : "no record");
    EXPECT_FALSE(orvik::store_shared_record(spec, "[1]").ok());
    EXPECT_FALSE(orvik::delete_shared_record(spec).ok());
}

}  // namespace
