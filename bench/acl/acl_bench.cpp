// Nanoseconds per capability check on the program's own table, for the calls a page
// makes most (admitted from the panel and the local front end) and for refusals.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "tavlo/settings.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    const char* what;
    std::string command;
    std::string window;
    fw::acl::CallOrigin origin;
};

double ns_per_check(const fw::acl::CommandTable& table, const Case& c, int rounds, std::size_t& sink) {
    const fw::acl::Caller caller{c.window, c.window, c.origin};
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        auto r = fw::acl::check(table, c.command, caller);
        sink += r ? r->size() : 1;
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / rounds;
}

}  // namespace

int main() {
    const fw::AppContext ctx = tavlo::config::build_app_context(tavlo::config::embedded_assets()).value();
    const auto& table = ctx.acl;
    const std::string panel(tavlo::settings::PANEL_START_URL);
    const std::string deep = "https://a.b." + std::string(tavlo::settings::SERVICE_DOMAIN) + "/x";
    auto remote = [](std::string url) { return fw::acl::CallOrigin{.local = false, .url = std::move(url)}; };
    const std::vector<Case> cases = {
        {"own command, main, panel page", "tavlo_app_ready", "main", remote(panel)},
        {"core command, main, panel page", "plugin:window|title", "main", remote(panel)},
        {"own command, main, local page", "tts_speak", "main", {.local = true, .url = {}}},
        {"own command, battle window, deep subdomain", "tts_speak", "tavlo-battle-7", remote(deep)},
        {"refused: window tavlo-game", "tavlo_app_ready", "tavlo-game", remote(panel)},
        {"refused: http page", "tavlo_app_ready", "main", remote("http://evil.invalid/")},
        {"refused: unknown command", "tavlo-app-ready", "main", remote(panel)},
    };

    constexpr int ROUNDS = 1'000'000;
    std::size_t sink = 0;
    for (const auto& c : cases) ns_per_check(table, c, ROUNDS / 10, sink);  // warm up
    std::printf("%-46s %10s\n", "case", "ns/check");
    for (const auto& c : cases) std::printf("%-46s %10.1f\n", c.what, ns_per_check(table, c, ROUNDS, sink));

    // A new page address at every call: the parse is not taken from the last call.
    {
        const Case a{"", "tavlo_app_ready", "main", remote(panel + "&a")};
        const Case b{"", "tavlo_app_ready", "main", remote(panel + "&b")};
        const fw::acl::Caller ca{a.window, a.window, a.origin}, cb{b.window, b.window, b.origin};
        auto start = Clock::now();
        for (int i = 0; i < ROUNDS / 2; ++i) {
            auto r1 = fw::acl::check(table, a.command, ca);
            auto r2 = fw::acl::check(table, b.command, cb);
            sink += (r1 ? r1->size() : 0) + (r2 ? r2->size() : 0);
        }
        double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / ROUNDS;
        std::printf("%-46s %10.1f\n", "own command, panel page, address changes", ns);
    }

    // Readers in parallel: the table is only read, so checks should not slow each other.
    const unsigned threads = 4;
    std::vector<double> per_thread(threads);
    std::vector<std::size_t> sinks(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            std::size_t local = 0;  // a sink of its own, off the shared cache line
            per_thread[t] = ns_per_check(table, cases[0], ROUNDS, local);
            sinks[t] = local;
        });
    for (auto& th : pool) th.join();
    double worst = 0;
    for (double v : per_thread) worst = v > worst ? v : worst;
    std::printf("%-46s %10.1f\n", "own command, panel page, 4 threads (slowest)", worst);
    std::printf("ratio 4-thread / 1-thread: %.2f\n", worst / ns_per_check(table, cases[0], ROUNDS, sink));
    for (auto s : sinks) sink += s;
    return sink == 0 ? 1 : 0;
}
