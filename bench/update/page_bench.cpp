// The update download as the page drives it: a 64 MiB installer in 1 MiB base64 chunks
// sent from a web page, in one web view and one run, three ways:
//   commands  tavlo_update_begin + tavlo_update_chunk through the shell's dispatcher,
//             with the page listening to the progress event, as the panel does;
//   noop      the same invoke calls to a command that does nothing with its string;
//   raw       the same strings as bare script messages, each answered at once (floor).
// Each path is timed natively from the start request to the page's done message.
// Run it on a display, e.g.:  tests/e2e/sandbox.sh <build>/bench/update/update_page_bench
#include <stdlib.h>
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/brotli_page.hpp"
#include "bench/common/stats.hpp"
#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"
#include "src/main/commands/update.hpp"
#include "src/main/dispatcher.hpp"

namespace {

using tavlo::bench::Clock;
using fw::Json;

constexpr std::size_t INSTALLER = 64u << 20;
constexpr std::size_t CHUNK_TEXT = 1u << 20;  // base64 characters per chunk
constexpr int ROUNDS = 5;

constexpr const char* PAGE = R"(<!doctype html><html><body><script>
var FW = window.__TAVLO_FW__;
var chunks = [], events = 0, rawResolve = null;
function prepare(size, chunkText) {
  var bytes = new Uint8Array(size);
  for (var i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  var s = "";
  for (var i = 0; i < size; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  var text = btoa(s);
  for (var at = 0; at < text.length; at += chunkText) chunks.push(text.slice(at, at + chunkText));
}
function raw(data) {
  return new Promise(function (r) { rawResolve = r; window.webkit.messageHandlers.bench_raw.postMessage(data); });
}
window.runBench = async function (kind) {
  try {
    if (kind === "commands") {
      events = 0;
      await FW.invoke("tavlo_update_begin", { filename: "bench.deb", total: 0 });
      for (var i = 0; i < chunks.length; i++) await FW.invoke("tavlo_update_chunk", { data: chunks[i] });
    } else if (kind === "noop") {
      for (var i = 0; i < chunks.length; i++) await FW.invoke("bench_noop", { data: chunks[i] });
    } else {
      for (var i = 0; i < chunks.length; i++) await raw(chunks[i]);
    }
    await FW.invoke("bench_done", { kind: kind, events: events });
  } catch (e) {
    await FW.invoke("bench_done", { kind: kind, error: String(e) });
  }
};
window.addEventListener("load", async function () {
  await FW.event.listen("tavlo://update-progress", function () { events++; });
  prepare(@SIZE@, @CHUNK@);
  FW.invoke("bench_done", { kind: "loaded", chunks: chunks.length });
});
</script></body></html>
)";

std::mutex g_m;
std::condition_variable g_cv;
std::vector<Json> g_done;
fw::App* g_app = nullptr;

Json wait_done(const std::string& kind) {
    std::unique_lock lock(g_m);
    std::vector<Json>::iterator it;
    g_cv.wait(lock, [&] {
        it = std::find_if(g_done.begin(), g_done.end(), [&](const Json& j) { return j.value("kind", "") == kind; });
        return it != g_done.end();
    });
    Json j = *it;
    g_done.erase(it);
    return j;
}

bool handle(fw::Invoke&& call) {
    if (call.command == "bench_noop") {
        const Json* body = call.body.json();
        call.resolver.resolve(body && body->contains("data") ? Json(0) : Json(nullptr));
        return true;
    }
    if (call.command == "bench_done") {
        call.resolver.resolve(Json());
        {
            std::lock_guard lock(g_m);
            g_done.push_back(*call.body.json());
        }
        g_cv.notify_all();
        return true;
    }
    return tavlo::dispatch_invoke(std::move(call));
}

double run(fw::Window& w, const std::string& kind) {
    const auto t = Clock::now();
    (void)w.eval("runBench('" + kind + "')");
    Json done = wait_done(kind);
    const double s = tavlo::bench::seconds_since(t);
    if (done.contains("error")) {
        std::fprintf(stderr, "%s failed: %s\n", kind.c_str(), done["error"].get<std::string>().c_str());
        std::exit(1);
    }
    return s;
}

void drive() {
    fw::Window w = g_app->get_window("main").value();
    Json loaded = wait_done("loaded");
    const std::size_t chunks = loaded.value("chunks", 0u);
    run(w, "raw");  // warm-up of both paths
    run(w, "commands");
    std::vector<double> commands, noop, raw;
    for (int i = 0; i < ROUNDS; ++i) {  // interleaved, so that all share the machine's moods
        commands.push_back(run(w, "commands"));
        noop.push_back(run(w, "noop"));
        raw.push_back(run(w, "raw"));
    }
    auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const double c = best(commands), n = best(noop), r = best(raw);
    auto mbs = [](double s) { return INSTALLER / s / 1e6; };
#ifndef __OPTIMIZE__
    std::printf("NOTE: unoptimized build; the JSON reader dominates, configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo\n");
#endif
    std::printf("installer %zu MiB from the page in %zu chunks of %zu base64 characters; best of %d\n",
                INSTALLER >> 20, chunks, CHUNK_TEXT, ROUNDS);
    std::printf("commands (begin + chunk, progress listened): %8.1f MB/s  %7.1f ms\n", mbs(c), c * 1e3);
    std::printf("invoke of a no-op command, same strings:     %8.1f MB/s  %7.1f ms\n", mbs(n), n * 1e3);
    std::printf("raw script messages, same strings (floor):   %8.1f MB/s  %7.1f ms\n", mbs(r), r * 1e3);
    std::printf("commands / floor throughput:                 %8.2f  (target >= 0.80)\n", r / c);
    std::printf("no-op invoke / floor throughput:             %8.2f\n", r / n);
    std::fflush(stdout);
    g_app->exit(0);
}

std::string page() {
    std::string p = PAGE;
    auto put = [&](std::string_view key, std::size_t v) { p.replace(p.find(key), key.size(), std::to_string(v)); };
    put("@SIZE@", INSTALLER);
    put("@CHUNK@", CHUNK_TEXT);
    return p;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "tavlo-update-page-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    ::setenv("TMPDIR", dir.c_str(), 1);

    fw::AppContext ctx;
    ctx.version = "1.0.0";
    ctx.assets["/index.html"] = {tavlo::bench::brotli(page())};
    fw::acl::Entry local;
    local.local = true;
    local.windows = {fw::acl::LabelPattern("main")};
    for (const char* c : {"tavlo_update_begin", "tavlo_update_chunk", "plugin:event|listen", "bench_noop", "bench_done"})
        ctx.acl.allow[c] = {local};

    fw::AppBuilder builder;
    builder.invoke_handler(handle);
    builder.setup([](fw::App& app) -> fw::Status {
        g_app = &app;
        app.manage(tavlo::UpdateSlot{});
        fw::WindowConfig cfg;
        cfg.label = "main";
        cfg.kind = fw::WindowConfig::Kind::Local;
        cfg.url = "index.html";
        auto w = app.create_window(cfg);
        if (!w) return tavlo::err(w.error());
        // The floor: a bare message handler answered at once with RunScriptAsync.
        wxWebView* view = w.value().state()->view;
        view->AddScriptMessageHandler("bench_raw");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [view](wxWebViewEvent& e) {
            (void)e.GetString().length();  // the text reaches native code, as an invoke's does
            view->RunScriptAsync("rawResolve && rawResolve()");
        });
        std::thread(drive).detach();
        return {};
    });
    auto ran = builder.run(std::move(ctx));
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
