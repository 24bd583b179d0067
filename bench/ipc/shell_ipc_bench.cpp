// The shell's own invoke path against bare script messages, in one web view and one
// run, as the program runs it: the built-in configuration (capability check with its
// four entries per command), the shell's dispatcher and own-page check, the main window
// made by the shell's setup on an https panel page with the shell's initialization
// script. The command is tavlo_app_ready, which reads no argument, so every figure is
// the invoke path's own.
//   round trips   one call at a time, carrying a string argument of 0 B to 1 MiB; the
//                 bare message carries the same string and is answered at once with
//                 RunScriptAsync. Timed natively, as the gap between two successive
//                 arrivals (the page's own clock is too coarse).
//   in flight     100 and 1000 calls started at once, until the page holds every answer.
// Blocks of both paths alternate, so that both share the machine's quiet and busy moments.
// Needs the sandbox for the panel host, its certificate and port 443:
//   tests/e2e/sandbox.sh <build>/bench/ipc/shell_ipc_bench [scale]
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

constexpr const char* START_URL = "https://app.tavlo.test/app/adnetwork?standalone=1&bench=1";
double g_scale = 1;  // rounds are multiplied by this

// The page drives every loop. Notes ("loaded", "check:…", "done:…") go on the bare
// channel as "#" and their text; everything else on it is a timed message.
constexpr const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8"><script>
var FW = window.__TAVLO_FW__, arg = "", waiting = [];
function note(text) { window.webkit.messageHandlers.bench_echo.postMessage("#" + text); }
function bare(text) { return new Promise(function (r) { waiting.push(r); window.webkit.messageHandlers.bench_echo.postMessage(text); }); }
window.__echoDone = function () { waiting.shift()(); };
function call() { return arg === null ? FW.invoke("tavlo_app_ready") : FW.invoke("tavlo_app_ready", { data: arg }); }
window.setArg = function (n) {
  if (n < 0) { arg = null; note("arg"); return; }
  var s = "", piece = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  while (s.length < n) s += piece;
  arg = s.slice(0, n);
  note("arg");
};
window.runRounds = async function (kind, n) {
  try {
    var text = arg === null ? "x" : arg;
    for (var i = 0; i < n; i++) { if (kind === "invoke") await call(); else await bare(text); }
    note("done:" + kind);
  } catch (e) { note("done:error " + e); }
};
window.runFlight = async function (kind, n) {
  try {
    var all = [];
    for (var i = 0; i < n; i++) all.push(kind === "invoke" ? FW.invoke("tavlo_app_ready") : bare("x"));
    await Promise.all(all);
    note("done:" + kind);
  } catch (e) { note("done:error " + e); }
};
window.addEventListener('load', function () {
  note('loaded');
  FW.invoke('tavlo_app_ready').then(
    function (v) { note('check:resolved ' + JSON.stringify(v)); },
    function (e) { note('check:rejected ' + e); });
});
</script></head><body>bench</body></html>
)";

std::mutex g_m;
std::condition_variable g_cv;
std::vector<Clock::time_point> g_stamps;
std::vector<std::string> g_notes;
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

void finish(const std::string& kind) {
    const std::string done = wait_note("done:");
    if (done != "done:" + kind) {
        std::fprintf(stderr, "%s\n", done.c_str());
        std::exit(1);
    }
}

std::vector<double> rounds(fw::Window& w, const std::string& kind, int n) {
    {
        std::lock_guard lock(g_m);
        g_stamps.clear();
    }
    (void)w.eval("runRounds('" + kind + "', " + std::to_string(n) + ")");
    finish(kind);
    std::lock_guard lock(g_m);
    return tavlo::bench::gaps_us(g_stamps);
}

double flight(fw::Window& w, const std::string& kind, int n) {
    const auto t = Clock::now();
    (void)w.eval("runFlight('" + kind + "', " + std::to_string(n) + ")");
    finish(kind);
    return n / tavlo::bench::seconds_since(t);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void drive() {
    fw::Window w = g_app->get_window("main").value();
    wait_note("loaded");
    const std::string check = wait_note("check:");
    std::printf("tavlo_app_ready from the panel page: %s\n", check.c_str() + 6);
#ifndef __OPTIMIZE__
    std::printf("NOTE: unoptimized build; configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo\n");
#endif
    struct Size {
        const char* name;
        int bytes;  // -1: no argument at all
        int rounds, block;
    } sizes[] = {{"no args", -1, 2000, 100}, {"0 B", 0, 2000, 100},      {"1 KiB", 1 << 10, 2000, 100},
                 {"16 KiB", 16 << 10, 1000, 100}, {"128 KiB", 128 << 10, 300, 50}, {"1 MiB", 1 << 20, 60, 10}};
    std::printf("round trip, one call at a time      invoke median (p99)        bare median (p99)     ratio\n");
    for (const Size& s : sizes) {
        (void)w.eval("setArg(" + std::to_string(s.bytes) + ")");
        wait_note("arg");
        const int total = std::max(s.block, static_cast<int>(s.rounds * g_scale));
        rounds(w, "invoke", std::max(2, s.block / 2));  // warm-up
        rounds(w, "bare", std::max(2, s.block / 2));
        std::vector<double> inv, bare;
        for (int done = 0; done < total; done += s.block) {
            auto a = rounds(w, "invoke", s.block + 1);
            inv.insert(inv.end(), a.begin(), a.end());
            auto b = rounds(w, "bare", s.block + 1);
            bare.insert(bare.end(), b.begin(), b.end());
        }
        const Figures i = figures(inv), b = figures(bare);
        std::printf("  %-8s (%5zu each)          %8.1f us (%8.1f)     %8.1f us (%8.1f)   %5.2f\n", s.name, inv.size(),
                    i.median_us, i.p99_us, b.median_us, b.p99_us, i.median_us / b.median_us);
    }
    (void)w.eval("setArg(-1)");
    wait_note("arg");
    std::printf("calls in flight, small calls        invoke calls/s             bare calls/s         ratio\n");
    for (int n : {100, 1000}) {
        flight(w, "invoke", n);  // warm-up
        flight(w, "bare", n);
        std::vector<double> inv, bare;
        const int runs = std::max(3, static_cast<int>((n == 100 ? 30 : 9) * g_scale));
        for (int r = 0; r < runs; ++r) {
            inv.push_back(flight(w, "invoke", n));
            bare.push_back(flight(w, "bare", n));
        }
        const double i = median(inv), b = median(bare);
        std::printf("  %4d at once (median of %2d)       %8.0f                   %8.0f               %5.2f\n", n, runs, i,
                    b, i / b);
    }
    std::printf("targets: 1 MiB round trip ratio <= 1.3; small calls <= 1.2; 1000 in flight >= 0.8\n");
    std::fflush(stdout);
    g_app->exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_scale = std::max(0.05, std::atof(argv[1]));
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
            const wxString& text = e.GetString();  // reaches native code, as an invoke's text does
            if (text.StartsWith("#")) return note(text.utf8_string().substr(1));
            stamp();
            view->RunScriptAsync("window.__echoDone()");
        });
        std::thread(drive).detach();
        return {};
    });
    auto ran = builder.run(tavlo::config::build_app_context(tavlo::config::embedded_assets()).value());
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
