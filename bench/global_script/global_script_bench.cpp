// What the framework's page script costs a document, with the global object's modules
// (as built in, and as in each modules.js given) and with them left out (a stub that
// builds only invoke, core and event, as the script did before the modules), all
// interleaved block by block in one run:
//   parse  compiling the script text (new Function), per document
//   start  compiling and running it in a fresh same-origin frame, as at page start
//   use    the first read of a module in such a frame, which builds the modules
//   again  the same as start for a text the engine has seen: every document of a
//          window gets the same script text, so its engine's code cache can serve it
// Except for again, each text gets a unique tail, so the code cache never serves it.
// Timed by the page's clock over blocks of many documents (it ticks in whole ms).
// Run on a display: sh tests/framework/with_display.sh <build>/bench/global_script/fw_global_script_bench
//   [rounds] [modules.js ..., each to try in place of the built-in modules, e.g. the
//   source form framework/global_api.js against the shortened one built in]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/common/local_page.hpp"
#include "framework/app.hpp"
#include "framework/detail/app_impl.hpp"
#include "framework/detail/global_api.hpp"

namespace {

using fw::Json;

int g_rounds = 30;
std::vector<std::pair<std::string, std::string>> g_variants;  // name, modules to try in place of the built-in ones
constexpr int PARSE_BLOCK = 1000;  // compilations per timed block: 1 us steps
constexpr int START_BLOCK = 40;   // fresh frames per timed block

constexpr const char* PAGE = R"(<!doctype html><html><body><script>
var seq = 0;
function parseBlock(text, n) {
  var t0 = performance.now();
  for (var i = 0; i < n; i++) new Function(text + "\n//" + (++seq));
  return (performance.now() - t0) * 1000 / n;
}
function frames(n) {
  return Promise.all(Array.from({length: n}, function () {
    return new Promise(function (resolve) {
      var f = document.createElement("iframe");
      f.onload = function () { resolve(f); };
      f.srcdoc = "<!doctype html><p>x</p>";
      document.body.appendChild(f);
    });
  }));
}
async function startBlock(text, n, unique) {
  var fs = await frames(n), built = 0;
  var t0 = performance.now();
  for (var i = 0; i < n; i++) fs[i].contentWindow.eval(unique ? text + "\n//" + (++seq) : text);
  var us = (performance.now() - t0) * 1000 / n;
  // The first read of a module builds them all.
  t0 = performance.now();
  fs.forEach(function (f) { if (typeof f.contentWindow.__TAVLO_FW__.window === "object") built++; });
  var use = (performance.now() - t0) * 1000 / n;
  fs.forEach(function (f) { f.remove(); });
  return [us, built === n, use];
}
window.runAll = async function (texts, rounds, parseN, startN) {
  var names = Object.keys(texts), out = {parse: {}, start: {}, again: {}, use: {}, built: true};
  names.forEach(function (k) {
    out.parse[k] = []; out.start[k] = []; out.again[k] = [];
    if (k !== "without") out.use[k] = [];
  });
  for (var r = 0; r < rounds; r++) {
    // Every other round the other way round, so that no text always follows the same one
    // (and the garbage it left).
    var order = r % 2 ? names.slice().reverse() : names;
    for (var k of order) out.parse[k].push(parseBlock(texts[k], parseN));
    for (var k of order) {
      out.again[k].push((await startBlock(texts[k], startN, false))[0]);
      var s = await startBlock(texts[k], startN, true);
      out.start[k].push(s[0]);
      if (k !== "without") {
        out.use[k].push(s[2]);
        out.built = out.built && s[1];
      }
    }
  }
  window.__TAVLO_FW__.invoke("bench_done", out);
};
window.addEventListener("load", function () { window.__TAVLO_FW__.invoke("bench_loaded"); });
</script></body></html>
)";

fw::App* g_app = nullptr;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const Json& out) {
    auto m = [&](const char* what, const std::string& kind) {
        return median(out[what][kind].get<std::vector<double>>());
    };
    std::printf("blocks per figure: %d (%d compilations, %d fresh frames each)\n", g_rounds, PARSE_BLOCK, START_BLOCK);
    for (const char* what : {"parse", "start", "again"}) {
        const double without = m(what, "without");
        std::printf("%-5s  without modules %7.1f us\n", what, without);
        for (const auto& [name, _] : out["use"].items()) {
            const double with = m(what, name);
            std::printf("       with %-28s %7.1f us  ratio %.2f  (+%.1f us per document)\n", name.c_str(), with,
                        with / without, with - without);
        }
    }
    for (const auto& [name, _] : out["use"].items())
        std::printf("first read of a module (builds them all), %s: %.1f us\n", name.c_str(), m("use", name));
    if (!out.value("built", false)) std::printf("warning: the script did not build its object in every frame\n");
    std::fflush(stdout);
}

bool handle(fw::Invoke&& call) {
    if (call.command == "bench_loaded") {
        call.resolver.resolve(Json());
        std::thread([] {
            // The same page script a window gets, with each form of the modules, and the
            // same with the modules stubbed out.
            const std::string built = fw::detail::make_global_script(std::string(32, '0'), false, "main");
            const auto& api = fw::detail::GLOBAL_API_SCRIPT;
            const std::size_t at = built.find(api);
            auto with = [&](std::string_view modules) {
                std::string s = built;
                return s.replace(at, api.size(), modules);
            };
            Json texts{{"without", with("(function (invoke, e) { return { core: Object.freeze({ invoke: invoke }), "
                                        "event: Object.freeze({ listen: e.listen, once: e.once, unlisten: e.unlisten, "
                                        "emit: e.emit, emit_to: e.emitTo, emitTo: e.emitTo }) }; })")},
                       {"built-in", built}};
            for (const auto& [name, modules] : g_variants) texts[name] = with(modules);
            for (const auto& [name, text] : texts.items())
                std::printf("script text %s: %zu bytes\n", name.c_str(), text.get_ref<const std::string&>().size());
            (void)g_app->get_window("main")->eval("runAll(" + texts.dump() + ", " + std::to_string(g_rounds) + ", " +
                                                  std::to_string(PARSE_BLOCK) + ", " + std::to_string(START_BLOCK) +
                                                  ")");
        }).detach();
        return true;
    }
    if (call.command == "bench_done") {
        call.resolver.resolve(Json());
        report(*call.body.json());
        g_app->exit(0);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_rounds = std::max(3, std::atoi(argv[1]));
    for (int i = 2; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        g_variants.emplace_back(argv[i], std::string(std::istreambuf_iterator<char>(in), {}));
    }
    fw::AppContext ctx = tavlo::bench::local_page_context(PAGE, {"bench_loaded", "bench_done"});

    fw::AppBuilder builder;
    builder.invoke_handler(handle);
    builder.setup([](fw::App& app) -> fw::Status {
        g_app = &app;
        auto w = tavlo::bench::open_local_page(app);
        if (!w) return tavlo::err(w.error());
        return {};
    });
    auto ran = builder.run(std::move(ctx));
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    return ran.value();
}
