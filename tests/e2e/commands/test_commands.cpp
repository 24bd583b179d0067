// Page commands end to end: what a page in a window of the real shell gets back from
// the capability check, the shell's dispatcher and the framework's own command sets,
// and that calls the shell must refuse change nothing.
//
// Every page is pages/panel.html; its "case" names a script served at /case/<name>.js
// that runs a list of calls and reports each outcome. The lists live in this file.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/commands/page_test.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path PAGES_DIR = COMMANDS_PAGES_DIR;
const std::string TITLE_EN = "Ad Network";
const std::string NOT_READY = "ready: not the application's own page";
const std::string NOT_GATE = "gate: not the application's own page";
constexpr int PLAIN_HTTP_PORT = 80;  // inside the sandbox's own network
// How pages/panel.html writes a rejection that carries no text.
const std::string NOT_A_TEXT = "not a text: ";

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// What one call must give.
struct Expect {
    json exact;                          // the whole outcome, when not null
    std::vector<std::string> error_has;  // else a rejection whose text holds each of these
    bool any_answer = false;             // or else: resolved or rejected, whatever with
};
Expect resolves(json value = nullptr) { return {{{"ok", true}, {"value", std::move(value)}}, {}}; }
Expect rejects(std::string text) { return {{{"ok", false}, {"error", std::move(text)}}, {}}; }
Expect rejects_with(std::vector<std::string> parts) { return {json(), std::move(parts)}; }
Expect answered() { return {json(), {}, true}; }
// The framework's invalid-arguments text names the key and the command.
Expect invalid_arg(const std::string& key, const std::string& command) { return rejects_with({key, command}); }

struct Call {
    std::string key;
    std::string command;
    std::string args_js = "{}";  // a script expression: the arguments as the page passes them
    Expect expect;
    std::string command_js = {};  // a script expression for the name, in place of command
};

// A script that runs the calls in order and posts {name: report, results: {key: outcome}}.
std::string run_script(const std::string& report, const std::vector<Call>& calls, const std::string& extra_js = "") {
    std::ostringstream s;
    s << "__e2eRun(" << js_text(report) << ", [\n";
    for (const Call& c : calls) {
        s << "  [" << js_text(c.key) << ", " << (c.command_js.empty() ? js_text(c.command) : c.command_js)
          << ", function () { return (" << c.args_js << "); }],\n";
    }
    s << "]" << (extra_js.empty() ? "" : ", " + extra_js) << ")";
    return s.str();
}

void expect_outcomes(const json& report, const std::vector<Call>& calls) {
    ASSERT_TRUE(report.is_object() && report.contains("results")) << report;
    const json& results = report["results"];
    for (const Call& c : calls) {
        SCOPED_TRACE("call " + c.key + " (" + (c.command_js.empty() ? c.command : c.command_js) + ")");
        auto it = results.find(c.key);
        if (it == results.end()) {
            ADD_FAILURE() << "no outcome";
            continue;
        }
        if (!c.expect.exact.is_null()) {
            EXPECT_EQ(*it, c.expect.exact);
            continue;
        }
        // The page's own failures (a JSON writer that gives up, say) reject with no text.
        const bool page_side = it->value("error", std::string()).rfind(NOT_A_TEXT, 0) == 0;
        if (c.expect.any_answer) {
            EXPECT_TRUE(it->contains("ok") && !page_side) << "not answered by the shell: " << *it;
            continue;
        }
        const bool rejected =
            it->value("ok", true) == false && it->contains("error") && (*it)["error"].is_string() && !page_side;
        if (!rejected) {
            ADD_FAILURE() << "expected a rejection, got " << *it;
            continue;
        }
        const std::string text = (*it)["error"];
        for (const auto& part : c.expect.error_has) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

// Processes of the shell's own executable started by pid (its further instances).
std::vector<pid_t> instances_started_by(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        if (!(rest >> state >> ppid) || ppid != parent || state == 'Z') continue;
        if (fs::read_symlink(entry.path() / "exe", ec) == fs::canonical(SHELL, ec)) out.push_back(std::stoi(name));
    }
    return out;
}

std::vector<std::string> command_line(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
}

// The panel page over plain http, for a page on the panel host without TLS.
class PlainHttpPanel {
public:
    bool start(int port) {
        const std::string page = read_file(PAGES_DIR / "panel.html");
        server_.Get("/app/adnetwork", [page](const httplib::Request&, httplib::Response& res) {
            res.set_content(page, "text/html; charset=utf-8");
        });
        server_.set_keep_alive_timeout(1);  // stopping waits for idle kept-alive connections
        if (!server_.bind_to_port("127.0.0.1", port)) return false;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return wait_until([this] { return server_.is_running(); }, 10s);
    }
    ~PlainHttpPanel() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    httplib::Server server_;
    std::thread thread_;
};

class CommandsTest : public PageCommandsTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork", "/app/other/deep", "/"}, PAGES_DIR};
    }

    std::vector<WindowInfo> windows_of(pid_t pid) {
        auto all = x_->client_windows();
        std::vector<WindowInfo> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out), [pid](const auto& w) { return w.pid == pid; });
        return out;
    }
};

// ---------------------------------------------------------------------------------

TEST_F(CommandsTest, MainWindowOnPanelGetsOwnAndFrameworkAnswers) {
    const std::vector<Call> calls = {
        {"ready", "tavlo_app_ready", "{}", resolves()},
        {"gate_show", "tavlo_gate_show", "{}", resolves()},
        {"gate_open", "tavlo_gate_open", "{}", resolves()},
        {"version", "plugin:app|version", "{}", resolves("1.0.0")},
        {"name", "plugin:app|name", "{}", resolves("Tavlo-adnetwork")},
        {"title", "plugin:window|title", "{}", resolves(TITLE_EN)},
        // The check comes before the dispatcher: names without an entry are not allowed.
        {"unknown", "tavlo_no_such_command", "{}", rejects(not_allowed("tavlo_no_such_command"))},
        {"dashed", "tavlo-app-ready", "{}", rejects(not_allowed("tavlo-app-ready"))},
        {"case_variant", "tavlo_App_ready", "{}", rejects(not_allowed("tavlo_App_ready"))},
        {"trailing_blank", "tavlo_app_ready ", "{}", rejects(not_allowed("tavlo_app_ready "))},
        {"set_title", "plugin:window|set_title", "{value: 'hijacked', title: 'hijacked'}",
         rejects(not_allowed("plugin:window|set_title"))},
        {"app_hide", "plugin:app|app_hide", "{}", rejects(not_allowed("plugin:app|app_hide"))},
        {"close", "plugin:window|close", "{}", rejects(not_allowed("plugin:window|close"))},
        {"create_webview", "plugin:webview|create_webview_window", "{}",
         rejects(not_allowed("plugin:webview|create_webview_window"))},
        // Permitted, but no handler bears them.
        {"lirk_devtools", "lirk_devtools", "{}", rejects(not_found("lirk_devtools"))},
        {"lirk_private_window", "lirk_private_window", "{}", rejects(not_found("lirk_private_window"))},
        {"lirk_set_options", "lirk_set_options", "{}", rejects(not_found("lirk_set_options"))},
        // Further instances: only https addresses on the panel host.
        {"app_foreign", "tavlo_open_app_window", "{url: 'https://foreign.example.test/app/adnetwork'}",
         rejects("foreign host refused")},
        {"app_second_host", "tavlo_open_app_window", "{url: 'https://play.tavlo.test/app/adnetwork'}",
         rejects("foreign host refused")},
        {"app_http", "tavlo_open_app_window", "{url: 'http://app.tavlo.test/app/adnetwork'}",
         rejects("foreign host refused")},
        {"app_no_host", "tavlo_open_app_window", "{url: 'mailto:someone@app.tavlo.test'}",
         rejects("foreign host refused")},
        {"app_bad", "tavlo_open_app_window", "{url: 'not an address'}", rejects("bad address")},
        {"app_no_url", "tavlo_open_app_window", "{}", invalid_arg("url", "tavlo_open_app_window")},
        {"app_url_number", "tavlo_open_app_window", "{url: 5}", invalid_arg("url", "tavlo_open_app_window")},
    };
    serve_case("own", R"JS(
(async function () {
  var fw = window.__TAVLO_FW__, event = {};
  try {
    var heard, got = new Promise(function (r) { heard = r; });
    await fw.event.listen("e2e-ping", function (e) { heard(e); });
    event.emit = await __e2eCall("plugin:event|emit", { event: "e2e-ping", payload: { n: 1, s: "\u062a" } });
    event.heard = await Promise.race([got, new Promise(function (r) { setTimeout(function () { r("none"); }, 15000); })]);
  } catch (e) { event.error = String(e); }
)JS" + run_script("own", calls, "{event: event}") + ";\n})();\n");

    Process* shell = start_shell(PANEL + "?case=own");
    ASSERT_NE(shell, nullptr);
    const json r = report("own", shell);
    EXPECT_EQ(r.value("href", ""), PANEL + "?case=own");
    expect_outcomes(r, calls);

    const json& event = r["event"];
    EXPECT_EQ(event.value("emit", json()), resolves().exact) << event;
    ASSERT_TRUE(event.contains("heard") && event["heard"].is_object()) << event;
    EXPECT_EQ(event["heard"].value("event", ""), "e2e-ping");
    EXPECT_EQ(event["heard"]["payload"], (json{{"n", 1}, {"s", "\u062a"}}));

    // The refused set_title changed nothing, and the refused instance addresses started nothing.
    auto win = x_->wait_window(shell->pid(), [](const WindowInfo& w) { return w.mapped; });
    ASSERT_TRUE(win.satisfied);
    EXPECT_EQ(win.window->title, TITLE_EN);
    EXPECT_TRUE(instances_started_by(shell->pid()).empty());
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

// ---------------------------------------------------------------------------------
// The calling page's origin: the capability admits https pages on the default port of
// the service's hosts; of those, only the panel host is the application's own page.

struct OriginCase {
    const char* name;
    std::string page;
    bool admitted;
    bool own_page;
};

class PageOrigin : public CommandsTest, public ::testing::WithParamInterface<OriginCase> {};

TEST_P(PageOrigin, DecidesWhetherCommandsRunAndWhetherItIsTheOwnPage) {
    const OriginCase& c = GetParam();
    PlainHttpPanel http;
    if (c.page.rfind("http:", 0) == 0) {
        ASSERT_TRUE(http.start(PLAIN_HTTP_PORT)) << "plain http service";
    }

    auto outcome = [&](const std::string& command, Expect own, Expect other) {
        if (!c.admitted) return rejects(not_allowed(command));
        return c.own_page ? own : other;
    };
    const std::vector<Call> calls = {
        {"ready", "tavlo_app_ready", "{}", outcome("tavlo_app_ready", resolves(), rejects(NOT_READY))},
        {"gate", "tavlo_gate_show", "{}", outcome("tavlo_gate_show", resolves(), rejects(NOT_GATE))},
        {"version", "plugin:app|version", "{}", outcome("plugin:app|version", resolves("1.0.0"), resolves("1.0.0"))},
    };
    serve_case("goto", "location.replace(new URLSearchParams(location.search).get('to'));");
    serve_case("probe", run_script("probe", calls) + ";");

    Process* shell = start_shell(PANEL + "?case=goto&to=" + query_escape(c.page));
    ASSERT_NE(shell, nullptr);
    const json r = report("probe", shell);
    EXPECT_EQ(r.value("href", ""), c.page);
    expect_outcomes(r, calls);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PageOrigin,
    ::testing::Values(
        OriginCase{"PanelHostOtherPath", "https://app.tavlo.test/app/other/deep?case=probe", true, true},
        // Port and path do not matter to the own-page check, but the capability admits
        // the default port only, so the call never reaches it.
        OriginCase{"PanelHostPort8443", "https://app.tavlo.test:8443/app/adnetwork?case=probe", false, false},
        OriginCase{"PanelHostPlainHttp", "http://app.tavlo.test/app/adnetwork?case=probe", false, false},
        OriginCase{"SecondServiceHost", "https://play.tavlo.test/app/adnetwork?case=probe", true, false},
        OriginCase{"OtherSubdomain", "https://x.tavlo.test/app/adnetwork?case=probe", true, false},
        OriginCase{"ServiceDomainItself", "https://tavlo.test/app/adnetwork?case=probe", false, false},
        OriginCase{"ForeignHost", "https://foreign.example.test/app/adnetwork?case=probe", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------

// A panel address whose query and fragment hold what a browser leaves as it is: the
// start address takes it, and the page on it is still the application's own page.
TEST_F(CommandsTest, PanelAddressWithBracketsBarsAndBracesIsTheOwnPage) {
    const std::string odd = PANEL + "?case=odd&filter[status]=active&sort=a|b&j={}&x=%zz";
    const std::vector<Call> calls = {
        {"ready", "tavlo_app_ready", "{}", resolves()},
        {"gate_show", "tavlo_gate_show", "{}", resolves()},
        {"state", "tavlo_signin_state", "{}", answered()},
        {"window", "tavlo_open_window", "{url: location.href, label: 'tavlo-battle-odd', title: 'Odd'}", resolves()},
    };
    // The address as the page itself may set it, unencoded and with a second "#".
    serve_case("odd", "history.replaceState(null, '', " + js_text(odd + "#a#b") + ");\n" + run_script("odd", calls));

    Process* shell = start_shell(odd);
    ASSERT_NE(shell, nullptr);
    const json r = report("odd", shell);
    EXPECT_EQ(r.value("href", ""), odd + "#a#b");
    expect_outcomes(r, calls);
    EXPECT_EQ(r["results"]["state"].value("ok", false), true) << r["results"]["state"];
    auto further = x_->wait_window(shell->pid(), [](const WindowInfo& w) { return w.mapped && w.title == "Odd"; });
    EXPECT_TRUE(further.satisfied);
}

TEST_F(CommandsTest, OpenAppWindowStartsInstanceOnSerialisedAddress) {
    const std::vector<Call> open = {
        {"open", "tavlo_open_app_window", "{url: 'HTTPS://APP.TAVLO.TEST?case=child'}", resolves()},
    };
    const std::vector<Call> child_calls = {{"ready", "tavlo_app_ready", "{}", resolves()}};
    serve_case("spawn", run_script("spawn", open) + ";");
    serve_case("child", run_script("child", child_calls) + ";");

    Process* shell = start_shell(PANEL + "?case=spawn");
    ASSERT_NE(shell, nullptr);
    expect_outcomes(report("spawn", shell), open);

    std::vector<pid_t> children;
    ASSERT_TRUE(wait_until([&] { return !(children = instances_started_by(shell->pid())).empty(); }, 20s))
        << "no further instance";
    ASSERT_EQ(children.size(), 1u);
    const pid_t child = children.front();
    const auto argv = command_line(child);
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "https://app.tavlo.test/?case=child") << "lower case, with the path /";

    // The instance is a shell of its own: its main window shows that address as its own page.
    const json r = report("child", shell);
    EXPECT_EQ(r.value("href", ""), "https://app.tavlo.test/?case=child");
    expect_outcomes(r, child_calls);
    EXPECT_TRUE(x_->wait_window(child, [](const WindowInfo& w) { return w.mapped; }).satisfied);

    ASSERT_EQ(kill(child, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] { return instances_started_by(shell->pid()).empty(); }, 20s));
    EXPECT_EQ(shell->poll(), std::nullopt) << "the first instance runs on";
}

// ---------------------------------------------------------------------------------

TEST_F(CommandsTest, ForeignFrameAndForgedMessagesRunNothing) {
    // Calls without the secret, straight to the message handler: each would show if it
    // ran (an event, a further instance, a further window).
    auto forged = [](const std::string& cmd, json args, json secret_field) {
        json m = {{"type", "invoke"}, {"id", "forged-1"}, {"cmd", cmd}, {"args", std::move(args)}};
        if (!secret_field.is_discarded()) m["secret"] = std::move(secret_field);
        return m.dump();
    };
    const json emit_args = {{"event", "e2e-forged"}, {"payload", 1}};
    const json no_secret = json(json::value_t::discarded);
    json messages = json::array();
    for (const json& secret : {no_secret, json(""), json(std::string(32, '0')), json(nullptr), json(0)}) {
        messages.push_back(forged("plugin:event|emit", emit_args, secret));
    }
    messages.push_back(forged("tavlo_open_app_window", {{"url", "https://app.tavlo.test/?case=forged"}}, no_secret));
    messages.push_back(
        forged("tavlo_open_window", {{"url", PANEL + "?case=forged"}, {"label", "private-forged"}}, no_secret));
    const std::string frame_url =
        "https://foreign.example.test/frame.html?calls=" + query_escape(messages.dump());

    serve_case("forged", "__e2eReport({name: 'forged-page-ran', href: location.href});");
    serve_case("frame", R"JS(
(async function () {
  var FORGED = )JS" + messages.dump() + R"JS(;
  var fw = window.__TAVLO_FW__, forged = 0, heard;
  var genuine = new Promise(function (r) { heard = r; });
  await fw.event.listen("e2e-forged", function () { forged++; });
  await fw.event.listen("e2e-genuine", function (e) { heard(e.payload); });
  // The page's own forgeries, and text that is no call at all.
  var channel = window.webkit.messageHandlers.__tavlo_ipc;
  var junk = ["not json", "{", "[]", "\"invoke\"", "[".repeat(1 << 20), JSON.stringify({ type: "invoke" })];
  FORGED.concat(junk).forEach(function (t) { channel.postMessage(t); });
  var frame = await new Promise(function (resolve) {
    window.addEventListener("message", function (ev) { if (ev.data && ev.data.e2eFrame) resolve(ev.data.e2eFrame); });
    var f = document.createElement("iframe");
    f.src = )JS" + js_text(frame_url) + R"JS(;
    document.body.appendChild(f);
  });
  // Calls are taken in order of arrival: once this event is back, every forgery
  // before it has been handled or dropped.
  await fw.event.emit("e2e-genuine", 7);
  var got = await Promise.race([genuine, new Promise(function (r) { setTimeout(function () { r("none"); }, 15000); })]);
  __e2eRun("frame", [["ready", "tavlo_app_ready", function () { return {}; }]],
           { frame: frame, forged: forged, genuine: got });
})();
)JS");

    Process* shell = start_shell(PANEL + "?case=frame");
    ASSERT_NE(shell, nullptr);
    const json r = report("frame", shell);
    const json& frame = r["frame"];
    EXPECT_EQ(frame.value("fwType", ""), "undefined") << "the frame has no invoke function";
    EXPECT_EQ(frame.value("answerType", ""), "undefined");
    EXPECT_EQ(frame.value("parentReachable", true), false);
    // The frame does reach the handler, so its forgeries were really posted.
    EXPECT_EQ(frame.value("handler", false), true) << frame;
    EXPECT_EQ(frame.value("posted", 0), static_cast<int>(messages.size())) << frame;

    EXPECT_EQ(r.value("genuine", json()), 7) << "the shell keeps answering";
    EXPECT_EQ(r.value("forged", -1), 0) << "a forged emit was delivered";
    expect_outcomes(r, {{"ready", "tavlo_app_ready", "{}", resolves()}});
    EXPECT_TRUE(instances_started_by(shell->pid()).empty()) << "a forged call started an instance";
    EXPECT_EQ(windows_of(shell->pid()).size(), 1u) << "a forged call opened a window";
    EXPECT_FALSE(service_->wait_report("forged-page-ran", 0ms));
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

// ---------------------------------------------------------------------------------

TEST_F(CommandsTest, WindowLabelDecidesWhoMayCall) {
    struct LabelCase {
        std::string tag;
        std::optional<std::string> label;  // none: the default label "tavlo-game"
        bool admitted;
    };
    const std::vector<LabelCase> cases = {
        {"game", std::nullopt, false},
        {"battle", "tavlo-battle-1", true},
        {"private", "private-x", true},
        {"privatebare", "private-", true},
        {"battlenodash", "tavlo-battle", false},
        {"privatecase", "Private-x", false},
        {"mainlonger", "mainx", false},
    };
    auto calls_for = [](const LabelCase& c) {
        auto outcome = [&](const std::string& command, Expect admitted) {
            return c.admitted ? admitted : rejects(not_allowed(command));
        };
        return std::vector<Call>{
            {"ready", "tavlo_app_ready", "{}", outcome("tavlo_app_ready", rejects(NOT_READY))},
            {"gate", "tavlo_gate_open", "{}", outcome("tavlo_gate_open", rejects(NOT_GATE))},
            {"version", "plugin:app|version", "{}", outcome("plugin:app|version", resolves("1.0.0"))},
            {"title", "plugin:window|title", "{}", outcome("plugin:window|title", resolves("w-" + c.tag))},
            {"app_window", "tavlo_open_app_window", "{url: 'https://foreign.example.test/'}",
             outcome("tavlo_open_app_window", rejects("foreign host refused"))},
        };
    };

    std::vector<Call> opens;
    for (const auto& c : cases) {
        json args = {{"url", PANEL + "?case=label-" + c.tag}, {"title", "w-" + c.tag}};
        if (c.label) args["label"] = *c.label;
        opens.push_back({"open-" + c.tag, "tavlo_open_window", args.dump(), resolves()});
        serve_case("label-" + c.tag, run_script("label-" + c.tag, calls_for(c)) + ";");
    }
    serve_case("opener", run_script("opener", opens) + ";");

    Process* shell = start_shell(PANEL + "?case=opener");
    ASSERT_NE(shell, nullptr);
    expect_outcomes(report("opener", shell), opens);
    for (const auto& c : cases) {
        SCOPED_TRACE("window " + c.label.value_or("(no label)"));
        const json r = report("label-" + c.tag, shell);
        EXPECT_EQ(r.value("href", ""), PANEL + "?case=label-" + c.tag);
        expect_outcomes(r, calls_for(c));
    }
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

// ---------------------------------------------------------------------------------

TEST_F(CommandsTest, BadInputIsRejectedAndNothingRuns) {
    const std::string OPEN = "tavlo_open_app_window";
    // A valid instance address everywhere the decoding must refuse before the command runs.
    const std::string GOOD = "'https://app.tavlo.test/?case=never'";
    const std::vector<Call> calls = {
        // Bodies that are not objects have no keys.
        {"array_body", OPEN, "[" + GOOD + "]", invalid_arg("url", OPEN)},
        {"string_body", OPEN, GOOD, invalid_arg("url", OPEN)},
        {"null_body", OPEN, "null", invalid_arg("url", OPEN)},
        {"number_body", OPEN, "42", invalid_arg("url", OPEN)},
        {"bytes_body", "tts_speak", "new Uint8Array([104, 105])", invalid_arg("text", "tts_speak")},
        // Wrong types.
        {"url_null", OPEN, "{url: null}", invalid_arg("url", OPEN)},
        {"url_object", OPEN, "{url: {href: " + GOOD + "}}", invalid_arg("url", OPEN)},
        {"url_array", OPEN, "{url: [" + GOOD + "]}", invalid_arg("url", OPEN)},
        {"url_bool", OPEN, "{url: true}", invalid_arg("url", OPEN)},
        {"rate_text", "tts_speak", "{text: 'hi', rate: 'fast'}", invalid_arg("rate", "tts_speak")},
        {"lang_number", "tts_speak", "{text: 'hi', lang: 5}", invalid_arg("lang", "tts_speak")},
        {"total_negative", "tavlo_update_begin", "{filename: 'setup.exe', total: -1}",
         invalid_arg("total", "tavlo_update_begin")},
        {"total_fraction", "tavlo_update_begin", "{filename: 'setup.exe', total: 1.5}",
         invalid_arg("total", "tavlo_update_begin")},
        {"total_text", "tavlo_update_begin", "{filename: 'setup.exe', total: '5'}",
         invalid_arg("total", "tavlo_update_begin")},
        {"filename_missing", "tavlo_update_begin", "{total: 5}", invalid_arg("filename", "tavlo_update_begin")},
        // Huge bodies (several MB).
        {"huge_foreign", OPEN, "{url: 'https://foreign.example.test/' + 'a'.repeat(6 << 20)}",
         rejects("foreign host refused")},
        {"huge_wrong_type", OPEN, "{url: new Array(1 << 18).fill(" + GOOD + ")}", invalid_arg("url", OPEN)},
        {"huge_unused", "tavlo_app_ready", "{pad: 'x'.repeat(6 << 20)}", resolves()},
        // Text that is no valid Unicode: lone surrogates.
        {"surrogate_url", OPEN, "{url: 'https://app.tavlo.test/\\uD800?case=never'}", rejects_with({})},
        {"surrogate_command", "", "{}", rejects_with({}), "'tavlo_app_ready\\uDC00'"},
        // And the shell still answers.
        {"after", "tavlo_app_ready", "{}", resolves()},
    };
    serve_case("never", "__e2eReport({name: 'never-ran', href: location.href});");
    serve_case("bad", run_script("bad", calls) + ";");

    Process* shell = start_shell(PANEL + "?case=bad");
    ASSERT_NE(shell, nullptr);
    expect_outcomes(report("bad", shell, 100s), calls);

    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
    EXPECT_TRUE(instances_started_by(shell->pid()).empty()) << "a refused call started an instance";
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "tavlo-update")) << "a refused update call wrote files";
}

// Nesting as deep as the page's JSON writer goes (deeper throws in the page itself).
TEST_F(CommandsTest, DeeplyNestedBodiesDoNotBringTheShellDown) {
    const std::string OPEN = "tavlo_open_app_window";
    const std::vector<Call> calls = {
        {"deep_unused", "tavlo_app_ready", "{pad: deep(DEPTH)}", answered()},
        {"deep_emit", "plugin:event|emit", "{event: 'e2e-deep', payload: deep(DEPTH)}", answered()},
        {"deep_url", OPEN, "{url: deep(DEPTH)}", rejects_with({OPEN})},
        {"after", "tavlo_app_ready", "{}", resolves()},
    };
    serve_case("deep", R"JS(
var DEPTH = 20000;
function deep(n) { var v = "x"; for (var i = 0; i < n; i++) v = [v]; return v; }
)JS" + run_script("deep", calls) + ";\n");

    Process* shell = start_shell(PANEL + "?case=deep");
    ASSERT_NE(shell, nullptr);
    const json r = report("deep", shell);
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
    expect_outcomes(r, calls);
}

}  // namespace
}  // namespace tavlo::e2e
