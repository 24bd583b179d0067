// The framework on a real display (run under with_display.sh): one application whose
// event loop owns the main thread while these tests drive it from another thread,
// through the same cross-thread road every command uses.
//   gui_tests               the tests; the application must end with exit code 7
//   gui_tests --failing-setup   a setup hook that fails
#include <brotli/encode.h>
#include <wx/webview.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "framework/app.hpp"
#include "framework/core_commands.hpp"
#include "framework/detail/app_impl.hpp"

namespace {

using fw::Json;
using namespace std::chrono_literals;

// Success is reported as 7, not 0, so a process that ends early with an ordinary 0 cannot be
// mistaken for a passed run; the failure paths in this file return 1.
constexpr int EXIT_CODE = 7;
// How long the page may take to answer before a check counts as failed: a bound
// against hanging, not a measure of speed.
constexpr auto ANSWER_LIMIT = 30s;

// Meeting point between the threads that handle commands and the thread that runs the tests. Keys
// have the form tag@label, such as "loaded@main". Equal keys may be present several times, and
// each take() removes one entry, so a report nobody takes stays behind and can satisfy a later
// check for the same key.
class Mailbox {
public:
    void put(const std::string& key, Json value) {
        {
            std::lock_guard lock(m_);
            items_.emplace(key, std::move(value));
        }
        // Notifying after the lock is released lets the woken thread take the mutex at once. All
        // waiters are woken because each may wait for a different key.
        cv_.notify_all();
    }
    std::optional<Json> take(const std::string& key) {
        std::unique_lock lock(m_);
        // The predicate is checked before any waiting, so a report that came in earlier is
        // returned at once, and a wake-up for another key just goes back to waiting. After
        // ANSWER_LIMIT the caller gets nullopt.
        if (!cv_.wait_for(lock, ANSWER_LIMIT, [&] { return items_.count(key) != 0; })) return std::nullopt;
        auto it = items_.find(key);
        Json v = std::move(it->second);
        items_.erase(it);
        return v;
    }
    // Looks only at this moment and never waits. A check that nothing arrived therefore needs a
    // round trip through the page first, so that earlier messages have been handled.
    bool has_prefix(const std::string& prefix) {
        std::lock_guard lock(m_);
        // Keys are sorted, so one look is enough: the first key not below the prefix either starts
        // with it or no key does. With only "frame@main" and "loaded@main" stored, "forged@" lands
        // on "frame@main", which does not match, and the answer is false.
        auto it = items_.lower_bound(prefix);
        return it != items_.end() && it->first.rfind(prefix, 0) == 0;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::multimap<std::string, Json> items_;
};

Mailbox g_mail;
// Null until the setup hook stores the application, which happens before the test thread starts.
// With --failing-setup it stays null.
fw::App* g_app = nullptr;
// Numbers the scripts sent by page(), so that a late answer to one script cannot be taken for the
// answer to another.
std::atomic<int> g_seq{0};
// Starts as failure, so an application that ends before the tests have run does not count as
// passed. The test thread writes it before asking for exit, and main() reads it after the loop has
// ended.
int g_test_rc = 1;

// The two variables are read while the head is parsed, so initRan is true only if the init script
// ran before the page's own. Each load sends two reports, "loaded" and "frame"; the second is
// relayed for the iframe, which has no global object to call with. Tests that reload a page take
// both, to leave none behind for a later check.
constexpr const char* INDEX_HTML = R"(<!doctype html><html><head><title>fw test page</title><script>
var fwType = typeof window.__TAVLO_FW__;
var initRan = window.__initRan === true;
window.addEventListener('message', function (e) {
  if (e.data && e.data.frame) window.__TAVLO_FW__.invoke('test_report', {tag: 'frame', value: e.data.frame});
});
window.addEventListener('load', function () {
  window.__TAVLO_FW__.invoke('test_report', {tag: 'loaded', value: {fw: fwType, init: initRan, href: location.href}});
});
</script></head><body><iframe src="frame.html"></iframe></body></html>
)";

// The frame tells its parent what it can see, and it also posts an invoke of its own straight to
// the native channel. If that one were accepted, a "forged" report would appear in the mailbox,
// which MessagesWithoutTheSecretAreDropped looks for.
constexpr const char* FRAME_HTML = R"(<!doctype html><html><body><script>
var r = {fw: typeof window.__TAVLO_FW__, init: window.__initRan === true,
         channel: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__tavlo_ipc)};
try {
  window.webkit.messageHandlers.__tavlo_ipc.postMessage(JSON.stringify(
    {type: 'invoke', secret: '', id: 'f-1', cmd: 'test_report', args: {tag: 'forged', value: 'frame'}}));
} catch (e) {}
parent.postMessage({frame: r}, '*');
</script></body></html>
)";

std::vector<std::uint8_t> brotli(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, hence
    // the resize afterwards.
    std::size_t size = out.size();
    BrotliEncoderCompress(9, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

// Commands the access list admits. "not_handled" is here although handle() has no branch for it:
// the call passes the access check and then finds no handler, while "not_in_table", absent here,
// is stopped at the access check.
const char* const TEST_COMMANDS[] = {"test_report", "echo", "fail", "drop", "later", "not_handled"};

fw::AppContext test_context() {
    fw::AppContext ctx;
    ctx.product_name = "fw-test";
    ctx.version = "1.0.0";
    ctx.identifier = "ex.tavlo.desktop.fwtest";
    ctx.assets["/index.html"] = {brotli(INDEX_HTML)};
    ctx.assets["/frame.html"] = {brotli(FRAME_HTML)};
    // Four bytes a pixel: 16 * 16 * 4 = 1024 bytes, each 200.
    ctx.default_window_icon = {16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200)};
    // One entry shared by all the admitted commands: local pages in the windows main, second and
    // third. A test that opens a window under another label must add it here, or its page's
    // reports are refused.
    fw::acl::Entry local;
    local.local = true;
    local.windows = {fw::acl::LabelPattern("main"), fw::acl::LabelPattern("second"), fw::acl::LabelPattern("third")};
    for (const char* name : TEST_COMMANDS) ctx.acl.allow[name] = {local};
    for (auto name : fw::CORE_COMMANDS) ctx.acl.allow[std::string(name)] = {local};
    ctx.acl.has_app_acl = true;
    return ctx;
}

// Returns true when the command was taken, even if it was rejected or left unanswered, and false
// when it is not one of ours, which the page sees as "not found". The call arrives as an rvalue so
// that a branch can move it to another thread.
bool handle(fw::Invoke&& call) {
    const std::string& cmd = call.command;
    if (cmd == "test_report") {
        auto tag = fw::args::required_string(call, "tag");
        // The comma operator rejects first and then returns true: a report without a usable tag is
        // still a handled command.
        if (!tag) return call.resolver.reject(tag.error()), true;
        const Json* body = call.body.json();
        // The label comes from the calling window, not from the page's arguments, so the same tag
        // from two windows gives two keys. A report without a value is stored as null.
        g_mail.put(tag.value() + "@" + call.window.label(), body->value("value", Json()));
        call.resolver.resolve(Json());
        return true;
    }
    if (cmd == "echo") {
        // Bytes come back as an array of numbers: new Uint8Array([1, 2, 255]) is answered with [1,
        // 2, 255].
        if (call.body.is_bytes()) call.resolver.resolve(Json(std::get<1>(call.body.value)));
        else call.resolver.resolve(*call.body.json());
        return true;
    }
    if (cmd == "fail") return call.resolver.reject("nope"), true;
    if (cmd == "drop") return true;  // taken, then dropped unanswered
    if (cmd == "later") {
        // Copied out first, because the capture below moves the call away. cmd refers into that
        // same call, so it must not be read after the move either.
        fw::App* app = call.app;
        app->spawn([call = std::move(call)]() mutable {
            std::this_thread::sleep_for(10ms);
            call.resolver.resolve(Json("later"));
        });
        return true;
    }
    return false;  // not_handled, and anything else
}

// ---- helpers -------------------------------------------------------------------------

fw::Window main_window() { return g_app->get_window("main").value(); }

// Waits for a report and takes it out of the mailbox. A missing one is recorded as a test failure
// and null is returned, since a function with a result cannot use the ASSERT macros.
Json report(const std::string& tag, const fw::Window& w) {
    auto v = g_mail.take(tag + "@" + w.label());
    if (!v) ADD_FAILURE() << "no report " << tag << " from " << w.label();
    return v.value_or(Json());
}

// Runs a script expression (a promise too) in the window's page: {ok, value}.
Json page(const fw::Window& w, const std::string& expr) {
    // The first call gets "js1", and its answer is then waited for under "js1@main" if it ran in
    // the main window.
    const std::string tag = "js" + std::to_string(++g_seq);
    // The await inside try catches both an expression that throws and a promise that rejects.
    // undefined becomes null because JSON.stringify would leave the key out. For an error its
    // message is sent, and for a plain value such as "nope" the value itself as a string.
    const std::string script =
        "(async function(){try{var v=await (" + expr +
        ");return {ok:true,value:v===undefined?null:v};}catch(e){return "
        "{ok:false,value:String(e&&e.message!==undefined?e.message:e)};}})().then(function(r){"
        "return window.__TAVLO_FW__.invoke('test_report',{tag:'" + tag + "',value:r});})";
    // The handle is const here, so eval runs on a copy of it. An invalid window fails the check
    // without eval being called.
    EXPECT_TRUE(w.valid() && fw::Window(w).eval(script).ok());
    return report(tag, w);
}

// Runs the expression and expects success. The default false makes an answer without "ok" count as
// a failure; rejected() uses true for the same reason.
Json resolved(const fw::Window& w, const std::string& expr) {
    Json r = page(w, expr);
    EXPECT_EQ(r.value("ok", false), true) << expr << " -> " << r.dump();
    return r.value("value", Json());
}

// Runs the expression and expects it to fail, returning the error text. If the value is not a
// string, the whole answer is returned as JSON text so that a failing comparison shows what came.
std::string rejected(const fw::Window& w, const std::string& expr) {
    Json r = page(w, expr);
    EXPECT_EQ(r.value("ok", true), false) << expr << " -> " << r.dump();
    return r.value("value", Json("")).is_string() ? r["value"].get<std::string>() : r.dump();
}

// A failed query yields the fallback. Polling callers pass the value that means "not yet": false
// while waiting for maximized, true while waiting for it to end.
template <class T, class U>
T value_or(const tavlo::Result<T, std::string>& r, U fallback) {
    return r ? r.value() : T(fallback);
}

// For changes that complete some time after the call that asked for them. f is tried every 50 ms;
// the deadline is looked at only between tries, so an f that itself waits can run past it.
template <class F>
bool eventually(F f) {
    for (auto until = std::chrono::steady_clock::now() + ANSWER_LIMIT; std::chrono::steady_clock::now() < until;) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Filled by run_tests() before the first test starts, because the init script's effect is checked
// on the very first load.
Json g_first_load, g_first_frame;

// ---- tests ---------------------------------------------------------------------------

TEST(Pages, GlobalObjectAndInitScriptReachTheTopFrameOnly) {
    EXPECT_EQ(g_first_load["fw"], "object");
    EXPECT_EQ(g_first_load["init"], true);  // the window's init script ran before the page
    EXPECT_EQ(g_first_load["href"], "tavlo://localhost/index.html");
    EXPECT_EQ(g_first_frame["fw"], "undefined");
    EXPECT_EQ(g_first_frame["init"], false);
    EXPECT_EQ(g_first_frame["channel"], true);  // frames can post, but hold no secret
}

TEST(Invoke, AnswersReachThePage) {
    auto w = main_window();
    // The non-ASCII letter checks that text survives the way in and the way back.
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('echo', {a: 1, s: 'ش'})"), (Json{{"a", 1}, {"s", "ش"}}));
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.core.invoke('echo', new Uint8Array([1, 2, 255]))"), Json({1, 2, 255}));
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('echo', new Uint8Array([9]).buffer)"), Json({9}));
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('later')"), "later");  // answered from a worker
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('fail', {})"), "nope");
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('drop', {})"), "command drop was dropped without an answer");
    // The two ways an unknown command ends: this one is not in the access list and never reaches
    // handle(); the next one is admitted, but handle() returns false for it.
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('not_in_table', {})"), "Command not_in_table not allowed by ACL");
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('not_handled', {})"), "Command not_handled not found");
    // Several calls in flight at once each get their own answer.
    EXPECT_EQ(resolved(w, "Promise.all([1,2,3].map(function(n){return __TAVLO_FW__.invoke('echo', n);}))"),
              Json({1, 2, 3}));
}

// Arguments the native side cannot take are refused with an answer that names the
// command, and the channel keeps working after each.
TEST(Invoke, UnreadableOrHugeArgumentsAreAnsweredAndLaterCallsWork) {
    auto w = main_window();
    // JSON.stringify writes a lone surrogate as the escape \ud83d, which no JSON reader
    // takes; a value this deep is refused before anything can copy it recursively.
    const char* refused[] = {
        "__TAVLO_FW__.invoke('echo', {text: '\\ud83d'})",
        "__TAVLO_FW__.invoke('echo', {text: 'ok \\udc00 then'})",
        "(function(){var v=[]; for (var i=0;i<10000;i++) v=[v]; return __TAVLO_FW__.invoke('echo', {v: v});})()",
    };
    // Each refusal is followed by an ordinary call, which would fail if the bad message had broken
    // the channel or left it waiting.
    for (const char* expr : refused) {
        SCOPED_TRACE(expr);
        const std::string text = rejected(w, expr);
        EXPECT_NE(text.find("`echo`"), std::string::npos) << text;
        EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('echo', {n: 1})"), (Json{{"n", 1}}));
    }
    // Deeper still the page's own JSON.stringify may give up first: either way the
    // promise settles.
    page(w, "(function(){var v=[]; for (var i=0;i<100000;i++) v=[v]; return __TAVLO_FW__.invoke('echo', v);})()");
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('echo', {n: 2})"), (Json{{"n", 2}}));

    // A few megabytes go through whole; the time is shown, not judged.
    const auto start = std::chrono::steady_clock::now();
    // The string travels to the handler and back in full, but only its length is reported, so the
    // measured time does not include a further copy sent with test_report.
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('echo', {s: 'x'.repeat(5000000)}).then(function (r) {"
                          " return r.s.length; })"),
              5000000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "5 MB argument round trip: %lld ms\n", static_cast<long long>(ms.count()));
}

TEST(Invoke, CoreCommandsAnswer) {
    auto w = main_window();
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:app|version')"), "1.0.0");
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:app|framework_version')"), std::string(fw::FRAMEWORK_VERSION));
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:window|title')"), "fw test");
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:webview|get_all_webviews')")[0]["label"], "main");
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('plugin:window|title', {label: 'nobody'})"), "window not found");
    // Admitted through CORE_COMMANDS, so the refusal comes from the command itself and not from
    // the access list.
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('plugin:tray|new', {})"),
              "plugin:tray|new is not supported on this platform");
    // In test_context() core names are admitted only from CORE_COMMANDS, so a core command missing
    // there is refused by the access check, as here.
    EXPECT_EQ(rejected(w, "__TAVLO_FW__.invoke('plugin:window|close', {})"),
              "Command plugin:window|close not allowed by ACL");
    // Two pixels by one at four bytes each make the eight numbers passed. The answer is an id for
    // the stored image, which the next calls splice into their scripts.
    Json rid = resolved(w, "__TAVLO_FW__.invoke('plugin:image|new', {rgba: [1,2,3,4,5,6,7,8], width: 2, height: 1})");
    ASSERT_TRUE(rid.is_number_unsigned());
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:image|size', {rid: " + rid.dump() + "})"),
              (Json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:resources|close', {rid: " + rid.dump() + "})"), Json());
    // The id was closed just above, so reading the image through it must fail.
    EXPECT_FALSE(rejected(w, "__TAVLO_FW__.invoke('plugin:image|rgba', {rid: " + rid.dump() + "})").empty());
}

TEST(Invoke, MessagesWithoutTheSecretAreDropped) {
    auto w = main_window();
    // The trailing ", 1" gives the wrapper a plain value to report whatever postMessage returns.
    resolved(w,
             "(window.webkit.messageHandlers.__tavlo_ipc.postMessage(JSON.stringify({type:'invoke',secret:'00',"
             "id:'t-1',cmd:'test_report',args:{tag:'forged',value:'top'}})), 1)");
    // Messages are handled in order: any forged report would be in by now.
    resolved(w, "__TAVLO_FW__.invoke('echo', 1)");
    // The prefix has no label, so this covers the message posted above as well as those the
    // iframes posted on each load so far, in any window.
    EXPECT_FALSE(g_mail.has_prefix("forged@"));
}

TEST(Invoke, PageScriptsCannotReadTheSecret) {
    auto w = main_window();
    // Read natively from the application's internals, to have the real value to search for.
    const std::string& secret = g_app->impl()->secret;
    // Hooks a page could plant before calling: none of them may see the secret.
    Json seen = resolved(w, R"((function () {
      var seen = [], orig = JSON.stringify, origPost = window.webkit.messageHandlers.__tavlo_ipc.postMessage;
      JSON.stringify = function () { var s = orig.apply(this, arguments); seen.push(String(s)); return s; };
      Object.defineProperty(Object.prototype, 'toJSON', {configurable: true, value: function () {
        seen.push('keys:' + Object.keys(this).join(',')); return this; }});
      window.webkit.messageHandlers.__tavlo_ipc.postMessage = function (m) { seen.push(String(m)); };
      var restore = function () { delete Object.prototype.toJSON; JSON.stringify = orig;
        window.webkit.messageHandlers.__tavlo_ipc.postMessage = origPost; };
      return window.__TAVLO_FW__.invoke('echo', {a: {b: 1}}).then(function () {
        restore();
        seen.push(String(window.__TAVLO_FW__.invoke), String(window.__TAVLO_FW__.event.listen),
                  document.documentElement.outerHTML);
        return seen.join('|');
      }, function (e) { restore(); throw e; });
    })())");
    ASSERT_TRUE(seen.is_string());
    // The searched text holds all that the hooks recorded, plus the source text of invoke and
    // event.listen and the page's markup. The planted postMessage does not pass messages on, so a
    // call that went through it would never be answered.
    EXPECT_EQ(seen.get<std::string>().find(secret), std::string::npos);
    // The arguments were {a: {b: 1}}, so the toJSON hook saw the inner object with its key b.
    // Without this check, hooks that never ran would make the search above pass for nothing.
    EXPECT_NE(seen.get<std::string>().find("keys:b"), std::string::npos);  // the hooks did run
}

TEST(Events, ReachListeningPagesAndNativeListeners) {
    auto w = main_window();
    // listen resolves to a function that ends the listening. A function cannot be sent back as
    // JSON, so it is kept on window for the step below and true is returned instead.
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.event.listen('ping', function (e) {"
                          " __TAVLO_FW__.invoke('test_report', {tag: 'got-ping', value: e.payload}); })"
                          ".then(function (u) { window.__unPing = u; return true; })"),
              true);
    ASSERT_TRUE(g_app->emit("ping", Json{{"n", 1}}).ok());
    EXPECT_EQ(report("got-ping", w), (Json{{"n", 1}}));
    ASSERT_TRUE(g_app->emit_to("main", "ping", Json{{"n", 2}}).ok());
    EXPECT_EQ(report("got-ping", w), (Json{{"n", 2}}));
    // A label that matches no window is an error, unlike emit(), which succeeds further down when
    // no page listens any more.
    EXPECT_FALSE(g_app->emit_to("nobody", "ping", Json()).ok());

    // A native listener belongs to no window, so its key has nothing after the @ and is taken
    // directly, not through report().
    auto id = g_app->listen("from-page", [](const Json& p) { g_mail.put("native@", p); });
    resolved(w, "__TAVLO_FW__.event.emit('from-page', {x: 2})");
    EXPECT_EQ(g_mail.take("native@"), (Json{{"x", 2}}));
    g_app->unlisten(id);

    resolved(w, "window.__unPing()");
    ASSERT_TRUE(g_app->emit("ping", Json{{"n", 3}}).ok());
    resolved(w, "1");  // a delivered event would have reported before this answer
    EXPECT_FALSE(g_mail.has_prefix("got-ping@"));
    EXPECT_FALSE(rejected(w, "__TAVLO_FW__.event.listen('bad name!', function () {})").empty());
}

TEST(Windows, OperationsAndLifecycle) {
    // The configuration is used twice: first under the label main, which is taken and must be
    // refused, then changed to second.
    fw::WindowConfig cfg;
    cfg.label = "main";
    cfg.kind = fw::WindowConfig::Kind::Local;
    cfg.url = "index.html";
    auto dup = g_app->create_window(cfg);
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "a window with the label `main` already exists");

    cfg.label = "second";
    cfg.title = "second";
    cfg.inner_size = {500, 400};
    cfg.focused = false;
    auto created = g_app->create_window(cfg);
    ASSERT_TRUE(created.ok()) << created.error();
    fw::Window w = created.value();
    // Events are stored under the number of their kind, so the closing steps below can wait for
    // CloseRequested and Destroyed separately.
    ASSERT_TRUE(w.on_event([](const fw::WindowEvent& e) { g_mail.put("event@" + std::to_string(int(e.kind)), Json()); })
                    .ok());
    Json load = report("loaded", w);
    EXPECT_EQ(load["init"], false);  // no init script for this one
    EXPECT_EQ(w.url().value(), "tavlo://localhost/index.html");

    ASSERT_TRUE(w.set_inner_size({640, 480}).ok());
    // The size and the maximized state are polled, since the window may reach them only after the
    // call has returned. Decorations and title are read back at once.
    EXPECT_TRUE(eventually([&] {
        auto s = w.inner_size();
        return s && s->width == 640 && s->height == 480;
    }));
    ASSERT_TRUE(w.maximize().ok());
    EXPECT_TRUE(eventually([&] { return value_or(w.is_maximized(), false); }));
    ASSERT_TRUE(w.unmaximize().ok());
    EXPECT_TRUE(eventually([&] { return !value_or(w.is_maximized(), true); }));
    ASSERT_TRUE(w.set_decorations(false).ok());
    EXPECT_EQ(w.is_decorated().value(), false);
    ASSERT_TRUE(w.set_decorations(true).ok());
    EXPECT_EQ(w.is_decorated().value(), true);
    ASSERT_TRUE(w.set_title("renamed").ok());
    EXPECT_EQ(w.title().value(), "renamed");
    EXPECT_EQ(resolved(w, "__TAVLO_FW__.invoke('plugin:window|title')"), "renamed");

    // The query string makes this load's address differ from the first one, so the report shows
    // that the navigation took place.
    ASSERT_TRUE(w.navigate("tavlo://localhost/index.html?n=2").ok());
    EXPECT_EQ(report("loaded", w)["href"], "tavlo://localhost/index.html?n=2");
    EXPECT_EQ(w.url().value(), "tavlo://localhost/index.html?n=2");

    ASSERT_TRUE(w.close().ok());
    EXPECT_TRUE(g_mail.take("event@" + std::to_string(int(fw::WindowEventKind::CloseRequested))));
    // Waiting for this event matters: only once the window is destroyed must alive() be false and
    // the label be gone.
    EXPECT_TRUE(g_mail.take("event@" + std::to_string(int(fw::WindowEventKind::Destroyed))));
    EXPECT_FALSE(w.alive());
    EXPECT_FALSE(g_app->get_window("second"));
    // The handle outlives the window. Calls through it must return an error and not touch the
    // destroyed window.
    auto gone = w.url();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "window not found");
    EXPECT_EQ(w.maximize().error(), "window not found");
    EXPECT_EQ(g_app->emit_to("second", "ping", Json()).ok(), false);
}

// Port 0 in the zeroed address lets the system choose a free port, and getsockname tells which.
// The socket never listens, so a connection there is refused.
int refused_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);  // nobody listens there now
    return ntohs(a.sin_port);
}

// A loopback port that takes connections and ends each one: closed at once, or reset
// once the client has sent its first bytes.
class EndingPort {
public:
    enum class Mode { Close, ResetAfterRequest };
    // If any step fails, port_ stays 0 and no thread is started; the test checks for that before
    // using the ports.
    explicit EndingPort(Mode mode) : mode_(mode) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port_ = ntohs(a.sin_port);
            thread_ = std::thread([this] { run(); });
        }
    }
    // The order matters: shutdown makes the blocked accept fail, the thread then leaves its loop
    // and is joined, and only then is the descriptor closed. Closing it first could leave the
    // thread accepting on a number already given to something else.
    ~EndingPort() {
        shutdown(fd_, SHUT_RDWR);  // ends accept()
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    int port() const { return port_; }

private:
    void run() {
        // Serves one connection after another, so a client that tries again is ended the same way.
        // A negative result, as after the shutdown in the destructor, ends the loop.
        for (int c; (c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            if (mode_ == Mode::ResetAfterRequest) {
                // Waiting for the first bytes puts the reset after the request and not during the
                // connect.
                char buf[4096];
                (void)!recv(c, buf, sizeof buf, 0);
                // Lingering switched on with a time of zero makes close() send a reset instead of
                // an orderly end.
                linger hard{1, 0};
                setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            close(c);
        }
    }
    Mode mode_;
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

// A further window "third" on the local page, not focused.
fw::Fallible<fw::Window> open_third(bool drag_drop_handler = false) {
    // The label can be used by only one window at a time, so each test that opens this window
    // closes it at the end.
    fw::WindowConfig cfg;
    cfg.label = "third";
    cfg.kind = fw::WindowConfig::Kind::Local;
    cfg.url = "index.html";
    cfg.focused = false;
    cfg.drag_drop_handler = drag_drop_handler;
    return g_app->create_window(cfg);
}

TEST(Windows, NavigationFailureShowsTheHandlersPage) {
    auto created = open_third();
    ASSERT_TRUE(created.ok()) << created.error();
    fw::Window w = created.value();
    // Set before the first failing navigation. The returned text is shown as the page in place of
    // the failed address.
    ASSERT_TRUE(w.on_navigation_failed([](const fw::NavigationFailure& f) -> std::optional<std::string> {
                     g_mail.put("navfail@", Json{{"status", f.web_error_status}, {"url", f.url}});
                     // The page's own script proves it is shown: it moves on to a local page.
                     return "<html><body>offline<script>location.replace("
                            "'tavlo://localhost/index.html?offline=1')</script></body></html>";
                 }).ok());
    // Both ports must stay open through the loop below, since the cases hold only their numbers.
    EndingPort closing(EndingPort::Mode::Close), resetting(EndingPort::Mode::ResetAfterRequest);
    ASSERT_TRUE(closing.port() && resetting.port());
    const struct {
        const char* name;
        std::string url;
        int status;
    } cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(refused_port()) + "/panel", 12},  // cannot connect
        // No certificate was ever seen, so no certificate status: connection aborted.
        {"TLS handshake cut off", "https://127.0.0.1:" + std::to_string(closing.port()) + "/panel", 9},
        {"reset after the request", "http://127.0.0.1:" + std::to_string(resetting.port()) + "/panel", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.navigate(c.url).ok());
        auto failure = g_mail.take("navfail@");
        ASSERT_TRUE(failure);
        EXPECT_EQ((*failure)["status"], c.status);
        EXPECT_EQ((*failure)["url"], c.url);
        EXPECT_EQ(report("loaded", w)["href"], "tavlo://localhost/index.html?offline=1");
        // Not checked, only taken, so that each round leaves the mailbox without this load's frame
        // report.
        report("frame", w);
    }
    EXPECT_TRUE(w.close().ok());
}

// The failure page of an address the capability admits: the page gets the global
// object, but it has no origin of its own, so its calls are refused.
TEST(Windows, FailurePageAtAnAdmittedAddressHasNoOrigin) {
    auto created = open_third();
    ASSERT_TRUE(created.ok()) << created.error();
    fw::Window w = created.value();
    // The window's first load is taken out first, so the "loaded" report checked below is the one
    // that follows the failure page.
    report("loaded", w);
    report("frame", w);
    // The page's calls are refused, so it cannot report by itself. It puts the outcome into the
    // address of a local page, and that page's own "loaded" report carries it back in href.
    ASSERT_TRUE(w.on_navigation_failed([](const fw::NavigationFailure&) -> std::optional<std::string> {
                     return "<html><body><script>"
                            "function go(v) { location.replace('tavlo://localhost/index.html?failpage=' + "
                            "encodeURIComponent(v)); }"
                            "window.__TAVLO_FW__.invoke('echo', 1).then(function () { go('admitted'); },"
                            "  function (e) { go('refused: ' + e); });"
                            "</script></body></html>";
                 }).ok());
    // No asset is registered under this path in test_context(), so the load fails although the
    // address is a local one.
    ASSERT_TRUE(w.navigate("tavlo://localhost/missing.html").ok());
    EXPECT_EQ(report("loaded", w)["href"],
              "tavlo://localhost/index.html?failpage=refused%3A%20Command%20echo%20not%20allowed%20by%20ACL");
    report("frame", w);
    // The next document has its origin again.
    EXPECT_EQ(resolved(w, "window.__TAVLO_FW__.invoke('echo', 2)"), 2);
    EXPECT_TRUE(w.close().ok());
}

// A file dropped on a view makes WebKit load it in place of the page, a load the
// page itself did not start. A load started on the view natively, past the
// framework, stands in for the drop here.
TEST(Windows, FileLoadsNeverReplaceThePage) {
    // mkstemp overwrites the X characters in place, so this must be a writable array. The file is
    // removed at the end of the test.
    char path[] = "/tmp/fw-drop-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string file_url = std::string("file://") + path;
    // The view may be touched only on the main thread. The references captured here, and the
    // caller's window, hold because run_on_main returns after the function has run.
    auto load_past_framework = [&](const fw::Window& w) {
        g_app->run_on_main([&] { w.state()->view->LoadURL(wxString::FromUTF8(file_url)); });
    };

    auto main = main_window();  // drop handling off: nothing happens
    load_past_framework(main);
    // An answer from the page shows that it is still there and running scripts.
    resolved(main, "1");
    EXPECT_EQ(main.url().value(), "tavlo://localhost/index.html");

    auto created = open_third(true);  // drop handling on: the page hears of the file instead
    ASSERT_TRUE(created.ok()) << created.error();
    fw::Window w = created.value();
    report("loaded", w);
    resolved(w, "__TAVLO_FW__.event.listen('fw://drag-drop', function (e) {"
                " __TAVLO_FW__.invoke('test_report', {tag: 'dropped', value: e.payload}); })");
    load_past_framework(w);
    EXPECT_EQ(report("dropped", w), (Json{{"paths", {path}}}));
    EXPECT_EQ(w.url().value(), "tavlo://localhost/index.html");
    EXPECT_TRUE(w.close().ok());

    // The framework's own navigate() may open a file.
    ASSERT_TRUE(main.navigate(file_url).ok());
    EXPECT_TRUE(eventually([&] { return value_or(main.url(), "") == file_url; }));
    // Later tests use the main window too, so it is brought back to the test page and both reports
    // of that load are taken.
    ASSERT_TRUE(main.navigate("tavlo://localhost/index.html").ok());
    report("loaded", main);
    report("frame", main);
    unlink(path);
}

TEST(Windows, ClearBrowsingDataEmptiesStorage) {
    auto w = main_window();
    // Takes both reports of the new page, so repeated reloads do not pile them up. A false result
    // makes the polling below try again.
    auto reload = [&] {
        if (!w.eval("location.reload()").ok()) return false;
        report("loaded", w);
        report("frame", w);
        return true;
    };
    // The comma expression yields what was read back, since setItem itself returns nothing.
    EXPECT_EQ(resolved(w, "(localStorage.setItem('k', 'v'), localStorage.getItem('k'))"), "v");
    ASSERT_TRUE(reload());
    EXPECT_EQ(resolved(w, "localStorage.getItem('k')"), "v");  // it does outlive a page
    ASSERT_TRUE(w.clear_browsing_data().ok());
    // Completion is not awaited: look again after each reload until it has happened.
    bool cleared = eventually([&] { return reload() && resolved(w, "localStorage.getItem('k')").is_null(); });
    EXPECT_TRUE(cleared);
}

TEST(Threads, MainThreadRoad) {
    EXPECT_FALSE(fw::App::on_main_thread());
    // Read right after run_on_main on this thread, so the test also depends on that call waiting
    // until the function has finished.
    bool on_main = false;
    g_app->run_on_main([&] { on_main = fw::App::on_main_thread(); });
    EXPECT_TRUE(on_main);
    auto f = g_app->spawn_blocking([] { return 42; });
    EXPECT_EQ(f.get(), 42);
    struct Slot {
        int n;
    };
    // Managed values are kept by type: a second Slot is refused, and state<Slot>() still gives the
    // one with n = 1.
    EXPECT_TRUE(g_app->manage(Slot{1}));
    EXPECT_FALSE(g_app->manage(Slot{2}));  // the first value stays
    EXPECT_EQ(g_app->state<Slot>()->n, 1);
}

// Body of the test thread. Every path must end by asking the application to exit, or builder.run()
// in main() would not return.
void run_tests() {
    // The main window's first page, and its frame's view of the world.
    auto load = g_mail.take("loaded@main");
    auto frame = g_mail.take("frame@main");
    if (!load || !frame) {
        std::fprintf(stderr, "the main window's page did not load\n");
        g_test_rc = 1;
    } else {
        g_first_load = *load;
        g_first_frame = *frame;
        g_test_rc = RUN_ALL_TESTS();
    }
    if (!g_app->exit(EXIT_CODE)) {
        std::fprintf(stderr, "the exit request did not reach the running loop\n");
        // The main thread is still inside the event loop, so the process is ended at once, without
        // running static destructors under it.
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before argv is looked at: it removes the options it knows, so argv[1] is then the
    // first argument meant for this program.
    testing::InitGoogleTest(&argc, argv);
    const bool failing_setup = argc > 1 && std::strcmp(argv[1], "--failing-setup") == 0;

    fw::AppBuilder builder;
    builder.invoke_handler(handle);
    builder.setup([failing_setup](fw::App& app) -> fw::Status {
        // The hook's error should come out of builder.run(), which makes main() print it and
        // return 1.
        if (failing_setup) return tavlo::err(std::string("on purpose"));
        // Stored before the thread starts, so the tests can read it without a lock.
        g_app = &app;
        fw::WindowConfig cfg;
        cfg.label = "main";
        cfg.kind = fw::WindowConfig::Kind::Local;
        cfg.url = "index.html";
        cfg.title = "fw test";
        cfg.drag_drop_handler = false;
        cfg.init_script = "window.__initRan = true;";
        auto w = app.create_window(cfg);
        if (!w) return tavlo::err(w.error());
        // Detached, not joined: the tests need the event loop, which cannot serve them until this
        // hook has returned.
        std::thread(run_tests).detach();
        return {};
    });
    auto ran = builder.run(test_context());
    if (!ran) {
        std::fprintf(stderr, "error while running: %s\n", ran.error().c_str());
        return 1;
    }
    // The code given to exit() by the test thread must come back unchanged as the result of run().
    if (ran.value() != EXIT_CODE) {
        std::fprintf(stderr, "the application ended with %d, expected %d\n", ran.value(), EXIT_CODE);
        return 1;
    }
    // With the loop gone nobody can act on the request, so exit() has to return false. run_tests()
    // relies on that result to notice an exit that was not delivered.
    if (g_app && g_app->exit(0)) {
        std::fprintf(stderr, "an exit request after the loop had ended counted as delivered\n");
        return 1;
    }
    // Passing needs both a clean run of the tests and the checks above; a failed test gives 1 even
    // though the loop itself ended with 7.
    return g_test_rc == 0 ? EXIT_CODE : 1;
}
