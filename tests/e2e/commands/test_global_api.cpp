// The modules of the framework's global object in the real shell: what a page gets
// from them in the main window, and that the capability check treats a call through
// a module exactly as the raw invoke call, by window label and by page origin.
// The page is pages/global_api.html.
#include <cctype>
#include <string>

#include "tests/e2e/commands/page_test.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;

const std::string PAGE = "https://app.tavlo.test/global_api.html";
const std::string TITLE_EN = "Ad Network";

json resolved(json value) { return {{"ok", true}, {"value", std::move(value)}}; }

class GlobalApiTest : public PageCommandsTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT}, {"/app/adnetwork"}, COMMANDS_PAGES_DIR};
    }
};

TEST_F(GlobalApiTest, EveryModuleAnswersWithTheFrameworksAnswers) {
    Process* shell = start_shell(PAGE + "?mode=modules");
    ASSERT_NE(shell, nullptr);
    const json r = report("modules", shell);
    ASSERT_TRUE(r.contains("results")) << r;
    const json& got = r["results"];
    auto value = [&](const char* key) { return got[key].value("value", json()); };
    // An outcome without the name of the value's class.
    auto plain = [&](const char* key) {
        json o = got[key];
        o.erase("kind");
        return o;
    };
    auto rejected = [&](const char* key) {
        EXPECT_EQ(got[key].value("ok", true), false) << key << ": " << got[key];
        return got[key].value("error", std::string());
    };

    EXPECT_EQ(r.value("label", ""), "main");
    EXPECT_EQ(r.value("webviewLabel", ""), "main");
    EXPECT_EQ(r.value("sep", ""), "/");
    EXPECT_EQ(r.value("delimiter", ""), ":");
    EXPECT_EQ(r["modules"], json::array({"app", "core", "dpi", "event", "image", "invoke", "menu", "mocks", "path",
                                          "tray", "webview", "webviewWindow", "window"}));
    EXPECT_EQ(r["frozen"], json::array()) << "every module is frozen";

    EXPECT_EQ(plain("name"), resolved("Tavlo-adnetwork"));
    EXPECT_EQ(plain("version"), resolved("1.0.0"));
    EXPECT_EQ(plain("title"), resolved(TITLE_EN));
    // The same numbers as the raw call, as the page's pixel-unit classes.
    EXPECT_EQ(got["innerSize"].value("kind", ""), "PhysicalSize") << got["innerSize"];
    const json inner = value("innerSize");
    EXPECT_EQ(inner.value("width", 0.0), value("rawInnerSize").value("width", -1.0)) << inner;
    EXPECT_EQ(inner.value("height", 0.0), value("rawInnerSize").value("height", -1.0)) << inner;
    EXPECT_GT(inner.value("width", 0.0), 0);
    EXPECT_EQ(value("scaleFactor"), value("rawScaleFactor"));
    EXPECT_GT(value("scaleFactor").get<double>(), 0);
    EXPECT_EQ(plain("join"), resolved("tavlo/file.txt"));
    EXPECT_EQ(got["webviewSize"].value("kind", ""), "PhysicalSize") << got["webviewSize"];
    EXPECT_EQ(value("webviewSize").value("width", 0.0), value("rawWebviewSize").value("width", -1.0));

    ASSERT_EQ(got["imageNew"].value("ok", false), true) << got["imageNew"];
    EXPECT_EQ(plain("imageSize"), resolved(json{{"width", 2}, {"height", 1}}));
    EXPECT_EQ(got["imageRgba"].value("kind", ""), "Uint8Array");
    EXPECT_EQ(value("imageRgba"), (json{{"bytes", {255, 0, 0, 255, 0, 0, 255, 128}}}));
    EXPECT_EQ(plain("imageClose"), resolved(nullptr));
    EXPECT_NE(rejected("imageAfterClose").find("no image with the resource id"), std::string::npos);

    EXPECT_EQ(rejected("menu"), "plugin:menu|new is not supported on this platform");
    EXPECT_EQ(rejected("tray"), "plugin:tray|new is not supported on this platform");

    // Wrong arguments get the framework's own invalid-arguments text, as the raw call does.
    EXPECT_EQ(got["badJoin"], got["rawBadJoin"]);
    EXPECT_NE(rejected("badJoin").find("invalid args `paths` for command `plugin:path|join`"), std::string::npos);
    EXPECT_EQ(got["badImage"], got["rawBadImage"]);
    EXPECT_NE(rejected("badImage").find("for command `plugin:image|new`"), std::string::npos);
    EXPECT_FALSE(got["detached"].contains("thrown")) << got["detached"];
    rejected("detached");

    // Mocked: the modules and core.invoke get the mock, the raw invoke the framework.
    EXPECT_EQ(plain("mocked"), resolved(json::array({"mock:plugin:app|version", "1.0.0", "mock:plugin:app|name", "private-mock"})));
    EXPECT_EQ(plain("cleared"), resolved(json::array({"1.0.0", "main"})));

    EXPECT_EQ(r["frame"], (json{{"fw", "undefined"}, {"answer", "undefined"}})) << "nothing in a frame";
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

TEST_F(GlobalApiTest, ModuleCallsAreAdmittedAndRefusedExactlyAsRawCalls) {
    struct Probe {
        std::string name;
        std::string label;  // as the framework gives it to the page
        bool admitted;
    };
    const std::vector<Probe> probes = {
        {"game", "tavlo-game", false},  // the default label of a further window
        {"private", "private-e2e", true},
        {"foreign", "main", false},  // the main window on an origin the capability does not list
    };
    const json opens = json::array({
        {{"url", PAGE + "?mode=probe&name=game"}, {"title", "w-game"}},
        {{"url", PAGE + "?mode=probe&name=private"}, {"title", "w-private"}, {"label", "private-e2e"}},
    });
    const std::string then = "https://foreign.example.test/global_api.html?mode=probe&name=foreign";
    Process* shell =
        start_shell(PAGE + "?mode=opener&open=" + query_escape(opens.dump()) + "&then=" + query_escape(then));
    ASSERT_NE(shell, nullptr);
    const json opened = report("opener", shell);
    EXPECT_EQ(opened["results"], json::array({resolved(nullptr), resolved(nullptr)})) << opened;

    for (const Probe& p : probes) {
        SCOPED_TRACE("probe " + p.name);
        const json r = report(p.name, shell);
        ASSERT_TRUE(r.contains("results")) << r;
        const json& got = r["results"];
        EXPECT_EQ(r.value("label", ""), p.label);
        for (const char* key : {"version", "title", "join"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(got[key], got["raw" + std::string(1, char(std::toupper(key[0]))) + (key + 1)]);
        }
        if (p.admitted) {
            EXPECT_EQ(got["version"].value("value", json()), "1.0.0");
            EXPECT_EQ(got["title"].value("value", json()), "w-" + p.name);
            EXPECT_EQ(got["join"].value("value", json()), "a/b");
        } else {
            EXPECT_EQ(got["version"], (json{{"ok", false}, {"error", not_allowed("plugin:app|version")}}));
            EXPECT_EQ(got["title"], (json{{"ok", false}, {"error", not_allowed("plugin:window|title")}}));
            EXPECT_EQ(got["join"], (json{{"ok", false}, {"error", not_allowed("plugin:path|join")}}));
        }
    }
    EXPECT_EQ(shell->poll(), std::nullopt) << shell->stderr_text();
}

}  // namespace
}  // namespace tavlo::e2e
