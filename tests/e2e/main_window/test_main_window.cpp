// The shell's main window: opened maximized on the start address, titled for the UI
// language, with the start address and boot language on the page before its scripts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {
namespace {

const std::string PANEL_URL{settings::PANEL_START_URL};
// Titles are compared byte for byte without Unicode normalization, so the combining U+0654 has to
// follow U+0647 exactly as here.
const std::string TITLE_FA = "\u0634\u0628\u06a9\u0647\u0654 \u0622\u06af\u0647\u06cc";
const std::string TITLE_EN = "Ad Network";

class MainWindowTest : public WindowTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork", "/app/other/deep"}, {}};
    }

    // The shell with the UI language of lang and nothing else that names a language.
    Process* start_shell(const std::string& lang, std::vector<std::string> args = {},
                         std::vector<std::pair<std::string, std::string>> env = {}) {
#ifdef TAVLO_SHELL_PATH
        env.emplace_back("LANG", lang);
        // These three take precedence over LANG in locale lookup. Left inherited, they would let
        // the machine's own language decide the title.
        return launch({TAVLO_SHELL_PATH, std::move(args), std::move(env), {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
#else
        (void)lang, (void)args, (void)env;
        // Callers assert on the pointer, so a build without the shell path fails these tests
        // instead of passing them unrun.
        return nullptr;
#endif
    }

    // The main window once the window manager shows it maximized.
    std::optional<WindowInfo> main_window(const Process& shell) {
        auto w = x_->wait_window(shell.pid(), [](const WindowInfo& i) { return i.mapped && i.maximized(); });
        if (!w.satisfied) {
            // Names the last window seen, for example "Ad Network 1280x800", which tells a window
            // that never got maximized from one that never appeared.
            ADD_FAILURE() << "no maximized window; last seen: "
                          << (w.window ? w.window->title + " " + std::to_string(w.window->width) + "x" +
                                             std::to_string(w.window->height)
                                       : std::string("none"));
            return std::nullopt;
        }
        return w.window;
    }
};

// name becomes the suffix of the test's name, so it must be unique within the suite and hold only
// letters and digits.
struct TitleCase {
    const char* name;
    std::string lang;
    std::string title;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from WindowTest.
class MainWindowTitle : public MainWindowTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(MainWindowTitle, OpensMaximizedOnPanelWithGlobalsBeforePageScripts) {
    Process* shell = start_shell(GetParam().lang);
    ASSERT_NE(shell, nullptr);

    auto head = service_->wait_report("head");
    ASSERT_TRUE(head) << "no report from the panel page";
    EXPECT_EQ(head->value("href", ""), PANEL_URL);
    EXPECT_EQ(head->value("panelUrlType", ""), "string");
    EXPECT_EQ(head->value("panelUrl", ""), PANEL_URL);
    EXPECT_EQ(head->value("bootLangType", ""), "string");
    // The fallback is "?" because the empty string is the expected value here: with "" as
    // fallback, a report lacking bootLang would pass.
    EXPECT_EQ(head->value("bootLang", "?"), "") << "no registry value here";

    auto win = main_window(*shell);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->title, GetParam().title);
    EXPECT_GT(win->width, 1280) << "larger than the restored size on a 1600 px screen";
    EXPECT_GT(win->height, 800);

    // The screenshot waits for the load report, so it is not taken while the page is still
    // loading.
    ASSERT_TRUE(service_->wait_report("load"));
    save_screenshot("main-window.png", win->id);
    // poll() gives nothing while the process runs. As the last check it covers the whole test,
    // including a shell that showed its window and then ended.
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended early: " << shell->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(UiLanguage, MainWindowTitle,
                         ::testing::Values(TitleCase{"Persian", "fa_IR.UTF-8", TITLE_FA},
                                           TitleCase{"English", "en_US.UTF-8", TITLE_EN}),
                         [](const auto& info) { return std::string(info.param.name); });

// expected_href must stay below expected_start, since its default copies that member and members
// are initialized in order. Cases with three values thus expect the same text in both places; the
// last two cases give a fourth value.
struct StartCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected_start;  // the page globals hold it unchanged
    std::string expected_href = expected_start;
};

class MainWindowStart : public MainWindowTest, public ::testing::WithParamInterface<StartCase> {};

// href is the address after the browser has parsed it, while panelUrl is the text the shell was
// given. Checking both shows that the globals keep the argument as typed even where the browser
// normalizes it.
TEST_P(MainWindowStart, FirstArgumentChoosesStartAddress) {
    Process* shell = start_shell("en_US.UTF-8", GetParam().args);
    ASSERT_NE(shell, nullptr);
    auto head = service_->wait_report("head");
    ASSERT_TRUE(head) << "no report from the panel page";
    EXPECT_EQ(head->value("href", ""), GetParam().expected_href);
    EXPECT_EQ(head->value("panelUrl", ""), GetParam().expected_start);
}

const std::string OTHER_PANEL = "https://app.tavlo.test:8443/app/other/deep?x=1&y=%20#frag";
// Forms a browser reads as the same https address: the panel opens, not the placeholder.
const std::string CAPITALS = "HTTPS://APP.TAVLO.TEST/app/adnetwork?x=1";
// The browser strips the blanks at both ends, so href has none, while panelUrl still holds the
// leading space and tab and the trailing space.
const std::string BLANKS = " \thttps://app.tavlo.test/app/adnetwork?x=2 ";

// In SwitchFirstLeavesDefault the address is the second argument and must be ignored: only the
// first is considered, and "--foo" is not an address, so both values are PANEL_URL.
INSTANTIATE_TEST_SUITE_P(
    Argument, MainWindowStart,
    ::testing::Values(StartCase{"PanelHostOtherPortAndPath", {OTHER_PANEL}, OTHER_PANEL},
                      StartCase{"SwitchFirstLeavesDefault", {"--foo", OTHER_PANEL}, PANEL_URL},
                      StartCase{"CapitalSchemeAndHost", {CAPITALS}, CAPITALS,
                                "https://app.tavlo.test/app/adnetwork?x=1"},
                      StartCase{"BlanksAroundTheAddress", {BLANKS}, BLANKS,
                                "https://app.tavlo.test/app/adnetwork?x=2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, InstallerLanguageFromRegGivesBootLanguage) {
    FakeBin bin;
    const auto args_file = bin.dir() / "reg.args";
    // The script writes one argument per line, which keeps "Installer Language" whole despite its
    // blank, and appends, so a second call would show as extra lines. It then prints a reply with
    // CRLF line ends whose value 1065 must come out as "fa". Backslashes are escaped twice, for
    // C++ and for printf: four here print as one.
    bin.add_script("reg", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + args_file.string() +
                              "'\nprintf '\\r\\nHKEY_CURRENT_USER\\\\Software\\r\\n"
                              "    Installer Language    REG_SZ    1065\\r\\n\\r\\n'");
    Process* shell = start_shell("en_US.UTF-8", {}, {{"PATH", bin.path_value()}});
    ASSERT_NE(shell, nullptr);

    auto head = service_->wait_report("head");
    ASSERT_TRUE(head) << "no report from the panel page";
    EXPECT_EQ(head->value("bootLang", ""), "fa");

    // The manufacturer is the identifier's second segment; the first candidate answered.
    const std::string id{settings::APP_IDENTIFIER};
    // With the identifier "aa.bcd.e", first_dot is 2 and the next dot is at 6, so substr(3, 6 - 2
    // - 1) gives "bcd". Without a second dot the length becomes huge and substr stops at the end
    // of the string.
    const auto first_dot = id.find('.');
    const std::string maker = id.substr(first_dot + 1, id.find('.', first_dot + 1) - first_dot - 1);
    std::ifstream in(args_file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Comparing the whole list also proves that reg ran just once: the first key answered, so no
    // other was queried.
    EXPECT_EQ(lines, (std::vector<std::string>{"query", "HKCU\\Software\\" + maker + "\\Tavlo-adnetwork", "/v",
                                               "Installer Language"}));
    auto win = main_window(*shell);
    ASSERT_TRUE(win);
    EXPECT_EQ(win->title, TITLE_EN) << "the boot language does not change the title";
}

// The rendering defaults as a child of the shell sees them: `reg`, run at setup,
// writes the variables it got.
struct EnvCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;  // both are unset before
    std::string seen;                                      // env's lines, sorted
};

class MainWindowEnv : public MainWindowTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(MainWindowEnv, RenderingDefaultsReachChildProcesses) {
    FakeBin bin;
    const auto seen_file = bin.dir() / "reg.env";
    // The output goes to a .part file that is then renamed within the same folder. The test waits
    // for the final name to exist, so it never reads a half-written file. LC_ALL=C fixes the sort
    // order, putting COMPOSITING before DMABUF.
    bin.add_script("reg", "env | grep '^WEBKIT_DISABLE_' | LC_ALL=C sort > '" + seen_file.string() + ".part'\nmv '" +
                              seen_file.string() + ".part' '" + seen_file.string() + "'");
    auto env = GetParam().set;
    env.emplace_back("PATH", bin.path_value());
    env.emplace_back("LANG", "en_US.UTF-8");
#ifdef TAVLO_SHELL_PATH
    // Both WEBKIT variables are removed here, yet a case may set them again through env. The cases
    // rely on the removal not undoing those values.
    Process* shell = launch({TAVLO_SHELL_PATH, {}, std::move(env),
                             {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "WEBKIT_DISABLE_DMABUF_RENDERER",
                              "WEBKIT_DISABLE_COMPOSITING_MODE"}});
#else
    Process* shell = nullptr;
#endif
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(seen_file); }, REPORT_TIMEOUT))
        << "reg never ran: " << shell->stderr_text();
    std::ifstream in(seen_file);
    // The parentheses around the first iterator are needed: without them the line would declare a
    // function.
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, GetParam().seen);
}

// A variable counts as set even when empty, so ZeroAndEmptyKept expects a line ending in "=".
// EachOnItsOwn sets one variable to 0 and expects only the other to become 1.
INSTANTIATE_TEST_SUITE_P(
    Environment, MainWindowEnv,
    ::testing::Values(EnvCase{"UnsetBecomeOne", {},
                              "WEBKIT_DISABLE_COMPOSITING_MODE=1\nWEBKIT_DISABLE_DMABUF_RENDERER=1\n"},
                      EnvCase{"ZeroAndEmptyKept",
                              {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", ""}},
                              "WEBKIT_DISABLE_COMPOSITING_MODE=\nWEBKIT_DISABLE_DMABUF_RENDERER=0\n"},
                      EnvCase{"EachOnItsOwn", {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}},
                              "WEBKIT_DISABLE_COMPOSITING_MODE=0\nWEBKIT_DISABLE_DMABUF_RENDERER=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
