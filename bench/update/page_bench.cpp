// The update download as the page drives it, for installers of 1, 16 and 128 MiB in
// 1 MiB base64 chunks, in one web view and one run, two ways:
//   commands  tavlo_update_begin + tavlo_update_chunk through the shell's dispatcher,
//             with the page listening to the progress event, as the panel does;
//   raw       the same strings as bare script messages, each answered at once (floor).
// Each path is timed natively from the start request to the page's done message; the
// two alternate. Then the longest time the main thread spent on one chunk: reading its
// message (the framework's reader, on a message the page script would write) and the
// command itself (timed live on every chunk).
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

#include "bench/common/local_page.hpp"
#include "bench/common/stats.hpp"
#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"
#include "framework/detail/ipc.hpp"
#include "src/main/commands/update.hpp"
#include "src/main/dispatcher.hpp"

namespace {

using tavlo::bench::Clock;
using fw::Json;

// A multiple of 4, so a full chunk decodes to whole bytes without padding: 1048576 / 4 * 3 =
// 786432 bytes. A 1 MiB installer therefore takes 2 chunks, the second one short; 16 MiB takes 22
// and 128 MiB takes 171.
constexpr std::size_t CHUNK_TEXT = 1u << 20;  // base64 characters per chunk

// Both loops await each answer before sending the next chunk, so one chunk is in flight at a time
// and the single rawResolve slot is enough. The fill loop steps by 65536 because getRandomValues
// refuses more per call, and the string is built in 0x8000 pieces to keep the argument count of
// apply small. "loaded" goes out only after listen has resolved, so the progress listener is in
// place before the first run.
constexpr const char* PAGE = R"(<!doctype html><html><body><script>
var FW = window.__TAVLO_FW__;
var chunks = [], events = 0, rawResolve = null;
// Random base64 text of an installer of size bytes, in chunks of chunkText characters.
window.prepare = function (size, chunkText) {
  chunks = [];
  var per = chunkText / 4 * 3, bytes = new Uint8Array(per);
  for (var at = 0; at < size; at += per) {
    var n = Math.min(per, size - at), part = bytes.subarray(0, n), s = "";
    for (var i = 0; i < n; i += 65536) crypto.getRandomValues(part.subarray(i, Math.min(n, i + 65536)));
    for (var i = 0; i < n; i += 0x8000) s += String.fromCharCode.apply(null, part.subarray(i, Math.min(n, i + 0x8000)));
    chunks.push(btoa(s));
  }
  FW.invoke("bench_done", { kind: "prepared", chunks: chunks.length });
};
function raw(data) {
  return new Promise(function (r) { rawResolve = r; window.webkit.messageHandlers.bench_raw.postMessage(data); });
}
window.runBench = async function (kind) {
  try {
    if (kind === "commands") {
      events = 0;
      await FW.invoke("tavlo_update_begin", { filename: "bench.deb", total: 0 });
      for (var i = 0; i < chunks.length; i++) await FW.invoke("tavlo_update_chunk", { data: chunks[i] });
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
  FW.invoke("bench_done", { kind: "loaded" });
});
</script></body></html>
)";

// Guards g_done and g_chunk_s, which handle fills and the drive thread reads. g_app needs no lock:
// it is set before that thread is started.
std::mutex g_m;
std::condition_variable g_cv;
std::vector<Json> g_done;
fw::App* g_app = nullptr;
std::vector<double> g_chunk_s;  // each chunk command's time, under g_m

// Blocks until a message of this kind is in g_done, without a timeout, and leaves other kinds
// queued. The message has to be taken out because kinds repeat: a leftover "raw" from round 1
// would end round 2 at once. The lock is held from the match to the erase, which keeps the
// iterator valid.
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

// Answers bench_done itself and passes every other command to the shell's dispatcher, timing the
// chunk command on the way. The name is compared before call is moved from.
bool handle(fw::Invoke&& call) {
    if (call.command == "bench_done") {
        call.resolver.resolve(Json());
        {
            std::lock_guard lock(g_m);
            g_done.push_back(*call.body.json());
        }
        g_cv.notify_all();
        return true;
    }
    if (call.command == "tavlo_update_chunk") {
        const auto t = Clock::now();
        const bool taken = tavlo::dispatch_invoke(std::move(call));
        const double s = tavlo::bench::seconds_since(t);
        // Taken after the time is read, so waiting for the mutex does not count as command time.
        std::lock_guard lock(g_m);
        g_chunk_s.push_back(s);
        return taken;
    }
    return tavlo::dispatch_invoke(std::move(call));
}

// Must run off the thread that serves handle, since it waits for a message handle delivers.
// runBench reports a caught error under the same kind, so a failed run ends the wait too.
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

// The longest of runs readings of a chunk's message, as the page script writes it.
double longest_read_s(int runs) {
    // 7919 % 64 is 47, which is odd, so the index visits all 64 characters (0, 47, 30, 13, ...)
    // before it repeats. None of them needs escaping in JSON.
    std::string data;
    for (std::size_t i = 0; i < CHUNK_TEXT; ++i) data += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 7919) % 64];
    const std::string secret(32, 'a');
    const std::string message = R"({"type":"invoke","secret":")" + secret +
                                R"(","id":"0123456789abcdef-42","cmd":"tavlo_update_chunk","args":{"data":")" + data +
                                "\"}}";
    double longest = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        auto call = fw::detail::parse_page_call(message, secret);
        longest = std::max(longest, tavlo::bench::seconds_since(t));
        // Checked after the clock is read; a message the reader turned down would otherwise pass
        // as a quick reading.
        if (!call || call->body_error) std::exit(1);
    }
    return longest;
}

void drive() {
    fw::Window w = g_app->get_window("main").value();
    wait_done("loaded");
#ifndef __OPTIMIZE__
    std::printf("NOTE: unoptimized build; configure with -DCMAKE_BUILD_TYPE=RelWithDebInfo\n");
#endif
    std::printf("installer from the page in chunks of %zu base64 characters (best of the rounds)\n", CHUNK_TEXT);
    std::printf("  size     chunks rounds   commands MB/s (ms)       raw floor MB/s (ms)      ratio\n");
    bool warm = false;
    for (auto [mib, rounds] : {std::pair{1, 10}, std::pair{16, 4}, std::pair{128, 2}}) {
        const std::size_t size = std::size_t(mib) << 20;
        (void)w.eval("prepare(" + std::to_string(size) + ", " + std::to_string(CHUNK_TEXT) + ")");
        // Waiting here keeps the making of the random text out of the timed runs; both kinds then
        // send the same chunks in every round.
        const std::size_t chunks = wait_done("prepared").value("chunks", 0u);
        // Once only, before the first size. These two timings are dropped, but the warm-up's chunk
        // times stay in g_chunk_s.
        if (!warm) {
            run(w, "raw");
            run(w, "commands");
            warm = true;
        }
        std::vector<double> commands, raw;
        for (int i = 0; i < rounds; ++i) {
            commands.push_back(run(w, "commands"));
            raw.push_back(run(w, "raw"));
        }
        const double c = *std::min_element(commands.begin(), commands.end());
        const double r = *std::min_element(raw.begin(), raw.end());
        // Counts decoded installer bytes in decimal megabytes: 1 MiB in 10 ms gives 104.9 MB/s.
        auto mbs = [size](double s) { return size / s / 1e6; };
        // The ratio of times r / c equals the ratio of speeds commands / floor: 95 ms raw against
        // 100 ms for commands prints 0.95.
        std::printf("  %3d MiB  %6zu %6d   %8.1f (%8.1f)      %8.1f (%8.1f)       %5.2f\n", mib, chunks, rounds, mbs(c),
                    c * 1e3, mbs(r), r * 1e3, r / c);
    }
    const double read = longest_read_s(20);
    std::vector<double> chunk_s;
    {
        std::lock_guard lock(g_m);
        chunk_s = g_chunk_s;
    }
    std::sort(chunk_s.begin(), chunk_s.end());
    // Samples from all sizes are pooled: 11 * 2 + 4 * 22 + 2 * 171 = 452, so the median is index
    // 226, p99 index 447 and the longest index 451.
    const double command = chunk_s.back(), typical = chunk_s[chunk_s.size() / 2],
                 p99 = chunk_s[chunk_s.size() * 99 / 100];
    // Adds two maxima measured apart, the reading on this thread after the runs, so the sum need
    // not belong to one real chunk.
    std::printf("main thread per chunk, longest: reading %.2f ms + command %.2f ms = %.2f ms\n", read * 1e3,
                command * 1e3, (read + command) * 1e3);
    std::printf("  the command over %zu chunks: median %.2f ms, p99 %.2f ms (the longest includes waits on the disk)\n",
                chunk_s.size(), typical * 1e3, p99 * 1e3);
    // Printed for the reader to compare; the exit code does not depend on them.
    std::printf("targets: commands / floor >= 0.95 at every size; at most 5 ms of main thread per 1 MiB chunk\n");
    std::fflush(stdout);
    g_app->exit(0);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "tavlo-update-page-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl, so dir can be built only after it.
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path dir = tmpl;
    ::setenv("TMPDIR", dir.c_str(), 1);

    fw::AppContext ctx = tavlo::bench::local_page_context(
        PAGE, {"tavlo_update_begin", "tavlo_update_chunk", "plugin:event|listen", "bench_done"});

    fw::AppBuilder builder;
    builder.invoke_handler(handle);
    builder.setup([](fw::App& app) -> fw::Status {
        g_app = &app;
        app.manage(tavlo::UpdateSlot{});
        auto w = tavlo::bench::open_local_page(app);
        if (!w) return tavlo::err(w.error());
        // The floor: a bare message handler answered at once with RunScriptAsync.
        wxWebView* view = w.value().state()->view;
        // The name has to match messageHandlers.bench_raw in PAGE.
        view->AddScriptMessageHandler("bench_raw");
        view->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, [view](wxWebViewEvent& e) {
            (void)e.GetString().length();  // the text reaches native code, as an invoke's does
            view->RunScriptAsync("rawResolve && rawResolve()");
        });
        // A thread of its own, because drive blocks in wait_done while the event loop must go on
        // serving the page.
        std::thread(drive).detach();
        return {};
    });
    auto ran = builder.run(std::move(ctx));
    std::error_code ec;
    // Runs whether or not the app succeeded, and the error_code form keeps a failed removal from
    // throwing.
    fs::remove_all(dir, ec);
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
