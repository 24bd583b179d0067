// Start-up time of the shell against the floor program (one bare wxWebView), both
// loading the same page from the local test service: wall time from spawn until the
// page's load report reaches the service, median of RUNS runs each (after one warm-up
// run each, which fills the fresh HOME's caches), and the shell's resident memory once
// its page has loaded. Run inside tests/e2e/sandbox.sh (target bench_startup).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e = tavlo::e2e;
using namespace std::chrono_literals;

namespace {

constexpr int RUNS = 10;

struct Program {
    const char* name;
    e2e::LaunchSpec spec;
    std::vector<double> load_ms;
    std::vector<long> rss_kib;       // the program's own process
    std::vector<long> tree_rss_kib;  // with its web processes
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double median(const std::vector<long>& v) { return median(std::vector<double>(v.begin(), v.end())); }

// One run: spawn, wait for the page's load report, read memory, stop.
bool run_once(e2e::PageService& service, Program& p, bool record) {
    service.main().clear_records();
    auto proc = e2e::Process::spawn(p.spec);
    if (!proc.ok()) {
        std::fprintf(stderr, "%s: %s\n", p.name, proc.error().c_str());
        return false;
    }
    auto report = service.wait_report("load", e2e::REPORT_TIMEOUT);
    const auto arrived = std::chrono::steady_clock::now();
    if (!report) {
        std::fprintf(stderr, "%s: no load report; stderr:\n%s\n", p.name, (*proc)->stderr_text().c_str());
        (*proc)->stop();
        return false;
    }
    if (record) {
        p.load_ms.push_back(std::chrono::duration<double, std::milli>(arrived - (*proc)->started_at()).count());
        if (auto rss = (*proc)->rss_kib()) p.rss_kib.push_back(*rss);
        if (auto rss = (*proc)->tree_rss_kib()) p.tree_rss_kib.push_back(*rss);
    }
    (*proc)->stop();
    return true;
}

}  // namespace

int main() {
    if (!e2e::in_sandbox()) {
        std::fprintf(stderr, "run inside tests/e2e/sandbox.sh (cmake --build <dir> --target bench_startup)\n");
        return 2;
    }
    auto service = e2e::PageService::start({});
    if (!service.ok()) {
        std::fprintf(stderr, "test service: %s\n", service.error().c_str());
        return 1;
    }
    const std::string url{tavlo::settings::PANEL_START_URL};
    const std::vector<std::pair<std::string, std::string>> env{{"LANG", "en_US.UTF-8"}};

    std::vector<Program> programs;
    programs.push_back({"floor", {TAVLO_FLOOR_PATH, {url}, env, {"LC_ALL"}}, {}, {}, {}});
#ifdef TAVLO_SHELL_PATH
    if (access(TAVLO_SHELL_PATH, X_OK) == 0) {
        programs.push_back({"shell", {TAVLO_SHELL_PATH, {url}, env, {"LC_ALL"}}, {}, {}, {}});
    }
#endif
    if (programs.size() == 1) std::fprintf(stderr, "the shell is not built: measuring the floor only\n");

    for (auto& p : programs) {
        if (!run_once(**service, p, false)) return 1;
    }
    // Interleaved, so that a slow spell of the machine hits both alike.
    for (int i = 0; i < RUNS; ++i) {
        for (auto& p : programs) {
            if (!run_once(**service, p, true)) return 1;
        }
    }

    std::printf("start-up to first page load (spawn -> page load report), median of %d runs\n", RUNS);
    std::printf("%-8s %10s %10s %10s %14s %14s\n", "program", "median ms", "min ms", "max ms", "RSS MiB", "+web MiB");
    for (const auto& p : programs) {
        std::printf("%-8s %10.1f %10.1f %10.1f %14.1f %14.1f\n", p.name, median(p.load_ms),
                    *std::min_element(p.load_ms.begin(), p.load_ms.end()),
                    *std::max_element(p.load_ms.begin(), p.load_ms.end()), median(p.rss_kib) / 1024.0,
                    median(p.tree_rss_kib) / 1024.0);
    }
    if (programs.size() == 2) {
        std::printf("ratio shell/floor: start-up %.2f, RSS %.2f, RSS with web processes %.2f\n",
                    median(programs[1].load_ms) / median(programs[0].load_ms),
                    median(programs[1].rss_kib) / median(programs[0].rss_kib),
                    median(programs[1].tree_rss_kib) / median(programs[0].tree_rss_kib));
    }
    return 0;
}
