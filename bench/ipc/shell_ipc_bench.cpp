// Round trips page -> native -> page of the shell's own tavlo_app_ready, as the
// program runs it: the built-in configuration (capability check with its four entries
// per command), the shell's dispatcher and own-page check, the main window made by the
// shell's setup on an https panel page with the shell's initialization script. Beside
// it, in the same web view and the same run, the floor: a bare script message answered
// at once with RunScriptAsync.
//
// Each round trip is timed natively, as the gap between two successive arrivals of the
// page's sequential calls (the page's own clock is too coarse). Needs the sandbox for
// the panel host, its certificate and port 443:
//   tests/e2e/sandbox.sh <build>/bench/ipc/shell_ipc_bench [rounds]
// or: cmake --build <build> --target bench_shell_ipc
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/stats.hpp"
#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"
#include "src/main/dispatcher.hpp"
#include "src/main/setup.hpp"
#include "tests/support/fake_service.hpp"

namespace {

using tavlo::bench::Clock;
using tavlo::bench::Figures;
using tavlo::bench::figures;

constexpr int WARM_UP = 200;
constexpr int BLOCK = 100;
constexpr const char* START_URL = "https://app.tavlo.test/app/adnetwork?standalone=1&bench=1";
int g_rounds = 2000;

// The page drives both loops; "done:<kind>", "loaded" and "check:<outcome>" come back
// on the bare channel, which stamps only its "x" messages.
constexpr const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><script>
window.__echoResolve = null;
function echo(text) { window.webkit.messageHandlers.bench_echo.postMessage(text); }
function bare() { return new Promise(function (r) { window.__echoResolve = r; echo('x'); }); }
window.runBench = async function (kind, n) {
  for (var i = 0; i < n; i++) {
    if (kind === 'invoke') await window.__TAVLO_FW__.invoke('tavlo_app_ready');
    else await bare();
  }
  echo('done:' + kind);
};
window.addEventListener('load', function () {
  echo('loaded');
  window.__TAVLO_FW__.invoke('tavlo_app_ready').then(
    function (v) { echo('check:resolved ' + JSON.stringify(v)); },
    function (e) { echo('check:rejected ' + e); });
});
</script></head><body>bench</body></html>
)";

std::mutex g_m;
std::condition_variable g_cv;
std::vector<Clock::time_point> g_stamps;
std::vector<std::string> g_notes;  // "loaded", "done:<kind>", "check:..."
fw::App* g_app = nullptr;

void stamp() {
    std::lock_guard lock(g_m);
    g_stamps.push_back(Clock::now());
}

void note(std::string text) {
    {
        std::lock_guard lock(g_m);
        g_notes.push_back(std::move(text));
    }
    g_cv.notify_all();
}

// The first note that begins with prefix, taken off the list.
std::string wait_note(const std::string& prefix) {
    std::unique_lock lock(g_m);
    std::string found;
    g_cv.wait(lock, [&] {
        auto it = std::find_if(g_notes.begin(), g_notes.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
        if (it == g_notes.end()) return false;
        found = *it;
        g_notes.erase(it);
        return true;
    });
    return found;
}

std::vector<double> run(fw::Window& w, const std::string& kind, int n) {
    {
        std::lock_guard lock(g_m);
        g_stamps.clear();
    }
    (void)w.eval("runBench('" + kind + "', " + std::to_string(n) + ")");
    wait_note("done:" + kind);
    std::lock_guard lock(g_m);
    return tavlo::bench::gaps_us(g_stamps);
}

void drive() {
    fw::Window w = g_app->get_window("main").value();
    wait_note("loaded");
    const std::string check = wait_note("check:");
    std::printf("tavlo_app_ready from the panel page: %s\n", check.c_str() + 6);
    run(w, "invoke", WARM_UP);
    run(w, "bare", WARM_UP);
    // Small interleaved blocks, so that both paths share the machine's quiet and busy moments.
    std::vector<double> inv, bare;
    for (int done = 0; done < g_rounds; done += BLOCK) {
        auto a = run(w, "invoke", BLOCK);
        inv.insert(inv.end(), a.begin(), a.end());
        auto b = run(w, "bare", BLOCK);
        bare.insert(bare.end(), b.begin(), b.end());
    }
    Figures i = figures(inv), b = figures(bare);
    std::printf("round trips per path: %zu timed (after %d to warm up)\n", inv.size(), WARM_UP);
    std::printf("tavlo_app_ready  median %7.1f us  p99 %7.1f us  %8.0f per second\n", i.median_us, i.p99_us,
                i.per_second);
    std::printf("bare (floor)     median %7.1f us  p99 %7.1f us  %8.0f per second\n", b.median_us, b.p99_us,
                b.per_second);
    std::printf("ratio: median %.2f  p99 %.2f  (target: median <= 1.25 and under 500 us)\n",
                i.median_us / b.median_us, i.p99_us / b.p99_us);
    std::fflush(stdout);
    g_app->exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_rounds = std::max(BLOCK, std::atoi(argv[1]));
    const char* cert = std::getenv("E2E_SERVER_CERT");
    const char* key = std::getenv("E2E_SERVER_KEY");
    if (!cert || !key) {
        std::fprintf(stderr, "run inside tests/e2e/sandbox.sh (the panel host and its certificate)\n");
        return 2;
    }
    tavlo::test::FakeService service({std::getenv("E2E_CA_CERT") ? std::getenv("E2E_CA_CERT") : "", cert, key},
                                     "127.0.0.1", 443);
    tavlo::test::Reply page;
    page.body = PAGE;
    page.content_type = "text/html; charset=utf-8";
    service.on("GET", "/app/adnetwork", page);

    fw::AppBuilder builder;
    builder.invoke_handler([](fw::Invoke&& call) {
        if (call.command == "tavlo_app_ready") stamp();
        return tavlo::dispatch_invoke(std::move(call));
    });
    builder.setup([](fw::App& app) -> fw::Status {
        g_app = &app;
        if (auto set = tavlo::app_setup(app, "Ad Network", START_URL); !set) return set;
        auto w = app.get_window("main");
        if (!w) return tavlo::err(std::string("no main window"));
        // The bare channel on the same web view, as wx offers it.
        wxWebView* view = w->state()->view;
        view->AddScriptMessageHandler("bench_echo");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [view](wxWebViewEvent& e) {
            const std::string text = e.GetString().utf8_string();
            if (text != "x") return note(text);
            stamp();
            view->RunScriptAsync("window.__echoResolve && window.__echoResolve()");
        });
        std::thread(drive).detach();
        return {};
    });
    auto ran = builder.run(tavlo::config::build_app_context(tavlo::config::embedded_assets()));
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
