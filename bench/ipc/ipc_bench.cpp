// Round trips page -> native -> page, in one web view and one run:
//   invoke  the framework's invoke path (secret, capability check, handler, answer)
//   bare    a plain script message answered at once with RunScriptAsync
// Each round trip is timed natively, as the gap between two successive arrivals of
// the page's sequential calls (the page's own clock is too coarse).
// Run on a display: sh tests/framework/with_display.sh <build>/bench/ipc/fw_ipc_bench [rounds]
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/common/local_page.hpp"
#include "bench/common/stats.hpp"
#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"

namespace {

using tavlo::bench::Clock;
using tavlo::bench::Figures;
using tavlo::bench::figures;
using fw::Json;

constexpr int WARM_UP = 200;
int g_rounds = 2000;

constexpr const char* PAGE = R"(<!doctype html><html><body><script>
window.__echoResolve = null;
function bare() {
  return new Promise(function (r) { window.__echoResolve = r; window.webkit.messageHandlers.bench_echo.postMessage('x'); });
}
window.runBench = async function (kind, n) {
  for (var i = 0; i < n; i++) {
    if (kind === 'invoke') await window.__TAVLO_FW__.invoke('tavlo_app_ready');
    else await bare();
  }
  await window.__TAVLO_FW__.invoke('bench_done', {kind: kind});
};
window.addEventListener('load', function () { window.__TAVLO_FW__.invoke('bench_done', {kind: 'loaded'}); });
</script></body></html>
)";

std::mutex g_m;
std::condition_variable g_cv;
std::vector<Clock::time_point> g_stamps;
std::vector<std::string> g_done;
fw::App* g_app = nullptr;

void stamp() {
    std::lock_guard lock(g_m);
    g_stamps.push_back(Clock::now());
}

void wait_done(const std::string& kind) {
    std::unique_lock lock(g_m);
    g_cv.wait(lock, [&] { return std::find(g_done.begin(), g_done.end(), kind) != g_done.end(); });
    g_done.erase(std::find(g_done.begin(), g_done.end(), kind));
}

bool handle(fw::Invoke&& call) {
    if (call.command == "tavlo_app_ready") {
        stamp();
        (void)call.window.url();  // what the real command reads
        call.resolver.resolve(Json());
        return true;
    }
    if (call.command == "bench_done") {
        call.resolver.resolve(Json());
        {
            std::lock_guard lock(g_m);
            g_done.push_back(call.body.json()->value("kind", ""));
        }
        g_cv.notify_all();
        return true;
    }
    return false;
}

// The gaps between successive arrivals of one block of n sequential calls.
std::vector<double> run(fw::Window& w, const std::string& kind, int n) {
    {
        std::lock_guard lock(g_m);
        g_stamps.clear();
    }
    (void)w.eval("runBench('" + kind + "', " + std::to_string(n) + ")");
    wait_done(kind);
    std::lock_guard lock(g_m);
    return tavlo::bench::gaps_us(g_stamps);
}

void drive() {
    fw::Window w = g_app->get_window("main").value();
    wait_done("loaded");
    run(w, "invoke", WARM_UP);
    run(w, "bare", WARM_UP);
    // Small interleaved blocks, so that both paths share the machine's quiet and busy moments.
    constexpr int BLOCK = 100;
    std::vector<double> inv, bare;
    for (int done = 0; done < g_rounds; done += BLOCK) {
        auto a = run(w, "invoke", BLOCK);
        inv.insert(inv.end(), a.begin(), a.end());
        auto b = run(w, "bare", BLOCK);
        bare.insert(bare.end(), b.begin(), b.end());
    }
    Figures i = figures(inv), b = figures(bare);
    std::printf("round trips per path: %zu timed (after %d to warm up)\n", inv.size(), WARM_UP);
    std::printf("invoke  median %7.1f us  p99 %7.1f us  %8.0f per second\n", i.median_us, i.p99_us, i.per_second);
    std::printf("bare    median %7.1f us  p99 %7.1f us  %8.0f per second\n", b.median_us, b.p99_us, b.per_second);
    std::printf("ratio invoke/bare: median %.2f  p99 %.2f  (target: median <= 1.25)\n", i.median_us / b.median_us,
                i.p99_us / b.p99_us);
    std::fflush(stdout);
    g_app->exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_rounds = std::max(10, std::atoi(argv[1]));
    fw::AppContext ctx = tavlo::bench::local_page_context(PAGE, {"tavlo_app_ready", "bench_done"});

    fw::AppBuilder builder;
    builder.invoke_handler(handle);
    builder.setup([](fw::App& app) -> fw::Status {
        g_app = &app;
        auto w = tavlo::bench::open_local_page(app);
        if (!w) return tavlo::err(w.error());
        // The bare channel, as wx offers it: a message handler and RunScriptAsync.
        wxWebView* view = w.value().state()->view;
        view->AddScriptMessageHandler("bench_echo");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [view](wxWebViewEvent&) {
            stamp();
            view->RunScriptAsync("window.__echoResolve && window.__echoResolve()");
        });
        std::thread(drive).detach();
        return {};
    });
    auto ran = builder.run(std::move(ctx));
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
