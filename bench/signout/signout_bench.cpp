// Sign-out elsewhere, seen from a running shell:
//  1. latency: from the stamp a `--tavlo-signout` run writes into signed-out-at to the
//     main window's new page (its first script, and its load event), both as wall-clock
//     milliseconds, over ROUNDS rounds spaced at random so they fall anywhere in the
//     watcher's 1.5 s period; median and maximum.
//  2. cost: CPU time of the idle shell process (all its threads; clock ticks of 10 ms)
//     over an idle interval with shared sign-in on and with it off; the difference,
//     extrapolated to an hour, is what the watcher costs. The watcher thread's own time
//     is shown too (the one thread asleep in nanosleep that the off run lacks).
// Run inside tests/e2e/sandbox.sh (target bench_signout). Arguments: [rounds] [idle seconds].
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace e2e = tavlo::e2e;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr double WATCH_PERIOD_MS = 1500;
const std::vector<std::pair<std::string, std::string>> BASE_ENV{{"LANG", "en_US.UTF-8"}};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * (v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - lo);
}

std::vector<json> reports_named(e2e::PageService& s, const std::string& name) {
    std::vector<json> out;
    for (auto& [n, v] : s.main().reports())
        if (n == name) out.push_back(v);
    return out;
}

std::optional<json> wait_nth(e2e::PageService& s, const std::string& name, std::size_t index) {
    std::optional<json> found;
    e2e::wait_until(
        [&] {
            auto r = reports_named(s, name);
            if (r.size() <= index) return false;
            found = r[index];
            return true;
        },
        e2e::REPORT_TIMEOUT);
    return found;
}

std::int64_t read_marker() {
    const char* dir = std::getenv("TAVLO_SIGNIN_DIR");
    std::ifstream in(std::string(dir ? dir : "") + "/signed-out-at");
    std::int64_t v = 0;
    in >> v;
    return v;
}

// Per thread of pid: CPU time (utime + stime, in clock ticks turned into ns; this
// kernel keeps no finer per-task run time) and the system call it waits in.
struct TaskSample {
    std::int64_t ns = 0;
    long syscall = -1;
};
std::int64_t task_cpu_ns(const std::filesystem::path& task) {
    std::ifstream in(task / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(stat.substr(paren + 1));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 0; fields >> field; ++i) {  // i 0 is the state (field 3)
        if (i == 11) utime = std::atoll(field.c_str());
        if (i == 12) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return (utime + stime) * (1'000'000'000LL / sysconf(_SC_CLK_TCK));
}
std::map<int, TaskSample> sample_tasks(pid_t pid) {
    std::map<int, TaskSample> out;
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        TaskSample t;
        t.ns = task_cpu_ns(entry.path());
        std::ifstream(entry.path() / "syscall") >> t.syscall;
        out[tid] = t;
    }
    return out;
}
std::int64_t total_ns(const std::map<int, TaskSample>& tasks) {
    std::int64_t sum = 0;
    for (const auto& [tid, t] : tasks) sum += t.ns;
    return sum;
}

bool is_nanosleep(long nr) { return nr == 35 || nr == 230; }  // nanosleep, clock_nanosleep (x86-64)

struct IdleRun {
    double cpu_ms = 0;       // the shell process over the idle interval
    double total_ms = 0;     // the shell process since it started
    double sleeper_ms = -1;  // the threads asleep in nanosleep, or -1 when there is none
    int sleepers = 0;
};

std::optional<IdleRun> idle_run(e2e::PageService& service, bool shared_on, std::chrono::seconds idle) {
    service.main().clear_records();
    auto env = BASE_ENV;
    env.emplace_back("TAVLO_SHARED_SIGNIN", shared_on ? "1" : "0");
    auto shell = e2e::Process::spawn({TAVLO_SHELL_PATH, {}, env, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
    if (!shell.ok()) {
        std::fprintf(stderr, "shell: %s\n", shell.error().c_str());
        return std::nullopt;
    }
    if (!wait_nth(service, "load", 0)) {
        std::fprintf(stderr, "no page; stderr:\n%s\n", (*shell)->stderr_text().c_str());
        return std::nullopt;
    }
    std::this_thread::sleep_for(3s);  // let the first load's work settle
    const auto before = sample_tasks((*shell)->pid());
    std::this_thread::sleep_for(idle);
    const auto after = sample_tasks((*shell)->pid());
    IdleRun run;
    run.cpu_ms = (total_ns(after) - total_ns(before)) / 1e6;
    run.total_ms = total_ns(after) / 1e6;
    for (const auto& [tid, t] : after) {
        auto it = before.find(tid);
        if (it == before.end() || !is_nanosleep(t.syscall)) continue;
        run.sleeper_ms = std::max(run.sleeper_ms, 0.0) + (t.ns - it->second.ns) / 1e6;
        ++run.sleepers;
    }
    (*shell)->stop();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!e2e::in_sandbox()) {
        std::fprintf(stderr, "run inside tests/e2e/sandbox.sh (cmake --build <dir> --target bench_signout)\n");
        return 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const auto idle = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 60);

    e2e::PageService::Options options;
    options.pages_dir = BENCH_PAGES_DIR;
    auto service = e2e::PageService::start(options);
    if (!service.ok()) {
        std::fprintf(stderr, "test service: %s\n", service.error().c_str());
        return 1;
    }
    e2e::PageService& svc = *service.value();

    // 1. Latency.
    auto shell = e2e::Process::spawn({TAVLO_SHELL_PATH, {}, BASE_ENV, {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
    if (!shell.ok() || !wait_nth(svc, "load", 0)) {
        std::fprintf(stderr, "the shell did not show its page\n");
        return 1;
    }
    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> spacing_ms(0, static_cast<int>(WATCH_PERIOD_MS) - 1);
    std::vector<double> to_start, to_load;
    for (int i = 0; i < rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(spacing_ms(rng)));
        const std::size_t starts = reports_named(svc, "start").size();
        const std::size_t loads = reports_named(svc, "load").size();
        auto cli = e2e::Process::spawn({TAVLO_SHELL_PATH, {"--tavlo-signout"}, {}, {}});
        auto status = cli.ok() ? (*cli)->wait_exit(e2e::REPORT_TIMEOUT) : std::nullopt;
        if (!status || status->signaled || status->code != 0) {
            std::fprintf(stderr, "round %d: the sign-out run failed (%s): %s\n", i,
                         status ? status->describe().c_str() : "did not end",
                         cli.ok() ? (*cli)->stderr_text().c_str() : cli.error().c_str());
            return 1;
        }
        const std::int64_t stamp = read_marker();
        auto start = wait_nth(svc, "start", starts);
        auto load = wait_nth(svc, "load", loads);
        if (!start || !load) {
            std::fprintf(stderr, "round %d: the main window was not sent back; stderr:\n%s\n", i,
                         (*shell)->stderr_text().c_str());
            return 1;
        }
        to_start.push_back(static_cast<double>(start->value("t", std::int64_t{0}) - stamp));
        to_load.push_back(static_cast<double>(load->value("t", std::int64_t{0}) - stamp));
    }
    const std::string err = (*shell)->stderr_text();
    std::size_t acted = 0;
    for (auto at = err.find("signed out elsewhere"); at != std::string::npos; at = err.find("signed out elsewhere", at + 1))
        ++acted;
    (*shell)->stop();

    std::printf("sign-out elsewhere -> main window navigation, %d rounds (watcher period %.0f ms)\n", rounds,
                WATCH_PERIOD_MS);
    std::printf("  stamp -> new page's first script: median %6.0f ms  p90 %6.0f ms  max %6.0f ms  min %6.0f ms\n",
                percentile(to_start, 0.5), percentile(to_start, 0.9), percentile(to_start, 1), percentile(to_start, 0));
    std::printf("  stamp -> new page loaded:         median %6.0f ms  p90 %6.0f ms  max %6.0f ms  min %6.0f ms\n",
                percentile(to_load, 0.5), percentile(to_load, 0.9), percentile(to_load, 1), percentile(to_load, 0));
    std::printf("  max / period: %.2f   median / (period / 2): %.2f   \"signed out elsewhere\" lines: %zu\n",
                percentile(to_load, 1) / WATCH_PERIOD_MS, percentile(to_load, 0.5) / (WATCH_PERIOD_MS / 2), acted);

    // 2. Idle cost.
    auto off = idle_run(svc, false, idle);
    auto on = idle_run(svc, true, idle);
    if (!off || !on) return 1;
    const double per_hour = 3600.0 / idle.count();
    std::printf("idle shell process CPU over %llds (all threads, utime+stime, 10 ms ticks):\n", static_cast<long long>(idle.count()));
    std::printf("  shared sign-in off: %8.2f ms  (%7.1f ms per hour; %.0f ms since start)\n", off->cpu_ms,
                off->cpu_ms * per_hour, off->total_ms);
    std::printf("  shared sign-in on:  %8.2f ms  (%7.1f ms per hour; %.0f ms since start)\n", on->cpu_ms,
                on->cpu_ms * per_hour, on->total_ms);
    std::printf("  on - off:           %8.2f ms  (%7.1f ms per hour, %.4f%% of one core)\n", on->cpu_ms - off->cpu_ms,
                (on->cpu_ms - off->cpu_ms) * per_hour, (on->cpu_ms - off->cpu_ms) / (idle.count() * 1000.0) * 100);
    const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);
    std::printf("  resolution: one tick (%.0f ms) per interval, %.0f ms per hour; a difference under one tick\n"
                "  bounds the watcher's cost below that\n", tick_ms, tick_ms * per_hour);
    if (on->sleepers > 0)
        std::printf("  nanosleep threads: on %d (%.3f ms, %.1f ms per hour), off %d\n", on->sleepers, on->sleeper_ms,
                    on->sleeper_ms * per_hour, off->sleepers);
    return 0;
}
