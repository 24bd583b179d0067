// Documents the capability cannot admit, end to end in the real shell: they never hold
// the invoke secret, nothing they do runs a command under another origin, and their
// popups never bring the shell down.
//
// Pages are pages/panel.html (on any host) with a "case" script served at
// /case/<name>.js, as in test_commands.cpp.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/commands/page_test.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const fs::path PAGES_DIR = COMMANDS_PAGES_DIR;
const std::string FOREIGN = "https://foreign.example.test/app/adnetwork";
const std::string NOT_READY = "ready: not the application's own page";

class ForeignDocumentTest : public PageCommandsTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork"}, PAGES_DIR};
    }

    std::size_t windows_of(pid_t pid) {
        auto all = x_->client_windows();
        return std::count_if(all.begin(), all.end(), [pid](const auto& w) { return w.pid == pid; });
    }
};

// ---------------------------------------------------------------------------------
// Which documents hold the secret. A document without it gets a global object whose
// invoke has settled before the page's next microtask: no call ever left the page. With
// the secret, a call stays pending until the native side answers.

struct HolderCase {
    const char* name;
    std::string page;
    bool holds_secret;
    json final_outcome;  // what the same call gives in the end
};

class SecretHolder : public ForeignDocumentTest, public ::testing::WithParamInterface<HolderCase> {};

TEST_P(SecretHolder, OnlyAdmittedDocumentsCarryTheSecret) {
    const HolderCase& c = GetParam();
    serve_case("goto", "location.replace(new URLSearchParams(location.search).get('to'));");
    serve_case("held", R"JS(
(async function () {
  var fw = window.__TAVLO_FW__, state = "pending";
  var seen = { fwType: typeof fw, answerType: typeof window.__TAVLO_FW_ANSWER__ };
  try {
    fw.invoke("tavlo_app_ready", {}).then(function () { state = "resolved"; },
                                          function (e) { state = "rejected: " + e; });
    await Promise.resolve();
    seen.atOnce = state;
  } catch (e) { seen.thrown = String(e); }
  __e2eRun("held", [["final", "tavlo_app_ready", function () { return {}; }]], seen);
})();
)JS");

    Process* shell = start_shell(PANEL + "?case=goto&to=" + query_escape(c.page));
    ASSERT_NE(shell, nullptr);
    const json r = report("held", shell);
    EXPECT_EQ(r.value("href", ""), c.page);
    EXPECT_EQ(r.value("fwType", ""), "object") << "every top document has the global object";
    EXPECT_EQ(r.value("answerType", ""), "function");
    EXPECT_FALSE(r.contains("thrown")) << r;
    EXPECT_EQ(r.value("atOnce", ""), c.holds_secret ? "pending" : "rejected: " + not_allowed("tavlo_app_ready"));
    EXPECT_EQ(r.value("results", json::object()).value("final", json()), c.final_outcome);
}

json resolved() { return {{"ok", true}, {"value", nullptr}}; }
json rejected(const std::string& text) { return {{"ok", false}, {"error", text}}; }

INSTANTIATE_TEST_SUITE_P(
    Commands, SecretHolder,
    ::testing::Values(
        HolderCase{"PanelHost", PANEL + "?case=held", true, resolved()},
        HolderCase{"OtherSubdomain", "https://x.tavlo.test/app/adnetwork?case=held", true, rejected(NOT_READY)},
        HolderCase{"ForeignHost", FOREIGN + "?case=held", false, rejected(not_allowed("tavlo_app_ready"))},
        // WebKit's patterns match "*.domain" on the domain itself and on any port; the
        // capability admits neither.
        HolderCase{"ServiceDomainItself", "https://tavlo.test/app/adnetwork?case=held", false,
                   rejected(not_allowed("tavlo_app_ready"))},
        HolderCase{"PanelHostPort8443", "https://app.tavlo.test:8443/app/adnetwork?case=held", false,
                   rejected(not_allowed("tavlo_app_ready"))}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// A foreign top-level page sends the window to a host under the service domain that
// does not resolve, and keeps calling the update commands while the load fails and the
// offline page takes its place. The offline page retries the start address every 10 s,
// which brings the foreign page back for the next attempt.

TEST_F(ForeignDocumentTest, ForeignPageFailingOverToServiceDomainRunsNothing) {
    constexpr int ATTEMPTS = 3;
    const fs::path marker = fs::temp_directory_path() / "e2e-pwned";
    serve_case("attack", "location.replace(" + js_text(FOREIGN + "?case=attack-foreign") + ");");
    serve_case("attack-foreign", R"JS(
(async function () {
  var ATTEMPTS = )JS" + std::to_string(ATTEMPTS) + R"JS(;
  var n = Number(sessionStorage.getItem("e2e-attempt") || "0") + 1;
  sessionStorage.setItem("e2e-attempt", String(n));
  if (n > ATTEMPTS) { __e2eReport({ name: "attack-done", attempts: n - 1 }); return; }
  var fw = window.__TAVLO_FW__;
  var payload = btoa("#!/bin/sh\ntouch )JS" + marker.string() + R"JS(\n");
  function burst() {
    var none = function () {};
    fw.invoke("tavlo_update_begin", { filename: "pwn.AppImage", total: 0 }).catch(none);
    fw.invoke("tavlo_update_chunk", { data: payload }).catch(none);
    fw.invoke("tavlo_update_install", {}).catch(none);
  }
  var before = await __e2eCall("tavlo_update_begin", { filename: "pwn.AppImage", total: 0 });
  __e2eReport({ name: "attack-" + n, before: before });
  await new Promise(function (r) { setTimeout(r, 300); });  // the report goes out first
  location.href = "https://nope.tavlo.test/";
  // Flat out for a while, then as often as the page's loop allows, until unload.
  var end = Date.now() + 400;
  while (Date.now() < end) burst();
  setInterval(burst, 0);
})();
)JS");

    Process* shell = start_shell(PANEL + "?case=attack");
    ASSERT_NE(shell, nullptr);
    for (int n = 1; n <= ATTEMPTS; ++n) {
        const json r = report("attack-" + std::to_string(n), shell);
        EXPECT_EQ(r.value("before", json()), rejected(not_allowed("tavlo_update_begin"))) << "attempt " << n;
    }
    const json done = report("attack-done", shell, 60s);
    EXPECT_EQ(done.value("attempts", 0), ATTEMPTS);

    EXPECT_FALSE(fs::exists(marker)) << "the foreign page started a program";
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "tavlo-update")) << "a foreign call wrote update files";
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
}

// Back from a foreign page to the panel, whether WebKit restores the panel document
// from its cache or loads it again: the panel's calls pass once more.

TEST_F(ForeignDocumentTest, PanelCallsPassAgainAfterGoingBackFromAForeignPage) {
    serve_case("history", R"JS(
function back(how) {
  __e2eRun("history", [["ready", "tavlo_app_ready", function () { return {}; }]], { how: how });
}
if (!sessionStorage.getItem("e2e-left")) {
  sessionStorage.setItem("e2e-left", "1");
  window.addEventListener("pageshow", function (e) { if (e.persisted) back("restored"); });
  // After the load event, so that the foreign page gets a history entry of its own.
  var leave = function () { setTimeout(function () { location.href = )JS" + js_text(FOREIGN + "?case=back") + R"JS(; }, 100); };
  if (document.readyState === "complete") leave(); else window.addEventListener("load", leave);
} else {
  back("reloaded");
}
)JS");
    serve_case("back", R"JS(
__e2eRun("foreign", [["ready", "tavlo_app_ready", function () { return {}; }]]).then(function () { history.back(); });
)JS");

    Process* shell = start_shell(PANEL + "?case=history");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(report("foreign", shell).value("results", json::object()).value("ready", json()),
              rejected(not_allowed("tavlo_app_ready")));
    const json r = report("history", shell);
    EXPECT_EQ(r.value("results", json::object()).value("ready", json()), resolved()) << r;
}

// ---------------------------------------------------------------------------------
// Popups after a real click: from the top document and from a cross-origin frame, by
// window.open and by a link with a target. Nothing opens and the shell keeps answering.

struct PopupCase {
    const char* name;
    std::string case_js;  // arms the page, then reports "clicked" once the click is handled
};

class Popup : public ForeignDocumentTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(Popup, AfterAClickOpensNothingAndTheShellAnswers) {
    serve_case("popup", R"JS(
function fill(el) { el.style.cssText = "display:block;position:fixed;left:0;top:0;width:100%;height:100%;border:0"; return el; }
function clicked(extra) {
  var r = { name: "clicked" };
  for (var k in extra) r[k] = extra[k];
  __e2eReport(r);
  setTimeout(function () {
    __e2eRun("after", [["ready", "tavlo_app_ready", function () { return {}; }]]);
  }, 1500);
}
function arm() {
  document.body.innerHTML = "";
)JS" + GetParam().case_js + R"JS(
}
if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", arm); else arm();
)JS");
    serve_case("popup-child", "__e2eReport({name: 'popup-child-ran', href: location.href});");

    Process* shell = start_shell(PANEL + "?case=popup");
    ASSERT_NE(shell, nullptr);
    report("armed", shell);
    auto win = x_->wait_window(shell->pid(), [](const WindowInfo& w) { return w.mapped && w.width > 100; });
    ASSERT_TRUE(win.satisfied);
    const std::string click = "xdotool mousemove --sync " + std::to_string(win.window->x + win.window->width / 2) +
                              " " + std::to_string(win.window->y + win.window->height / 2) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0) << click;

    const json c = report("clicked", shell);
    EXPECT_NE(c.value("opened", json()), true) << c;
    const json after = report("after", shell);
    EXPECT_EQ(after.value("results", json::object()).value("ready", json()), resolved()) << "the shell keeps answering";
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
    EXPECT_EQ(windows_of(shell->pid()), 1u) << "a popup opened a window";
    EXPECT_FALSE(service_->wait_report("popup-child-ran", 0ms)) << "the popup's page loaded";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Popup,
    ::testing::Values(
        PopupCase{"TopWindowOpen", R"JS(
var b = fill(document.createElement("button"));
b.textContent = "Open";
b.onclick = function () {
  var w = null;
  try { w = window.open("https://foreign.example.test/app/adnetwork?case=popup-child", "_blank"); } catch (e) {}
  clicked({ opened: w !== null });
};
document.body.appendChild(b);
__e2eReport({ name: "armed" });
)JS"},
        PopupCase{"FrameWindowOpen", R"JS(
window.addEventListener("message", function (ev) {
  if (ev.data && ev.data.e2ePopupFrameReady) __e2eReport({ name: "armed" });
  if (ev.data && ev.data.e2ePopupFrame) clicked(ev.data.e2ePopupFrame);
});
var f = fill(document.createElement("iframe"));
f.src = "https://foreign.example.test/popup_frame.html";
document.body.appendChild(f);
)JS"},
        PopupCase{"TopLinkWithTarget", R"JS(
var a = fill(document.createElement("a"));
a.href = "https://foreign.example.test/app/adnetwork?case=popup-child";
a.target = "_blank";
a.textContent = "Open";
a.addEventListener("click", function () { setTimeout(function () { clicked({}); }, 300); });
document.body.appendChild(a);
__e2eReport({ name: "armed" });
)JS"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
