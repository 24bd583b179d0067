// Table tests of the commands' pure rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/main/boot_language.hpp"
#include "src/main/commands/tts.hpp"
#include "src/main/commands/update.hpp"
#include "src/main/commands/window.hpp"
#include "src/main/platform/process.hpp"
#include "src/main/platform/ui_language.hpp"
#include "src/main/start_url.hpp"
#include "src/main/title.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {
namespace {

const std::string PANEL(settings::PANEL_START_URL);

TEST(StartUrl, FirstArgumentOnlyWhenHttpsOnPanelHost) {
    // The test build's panel host is app.tavlo.test.
    struct Case {
        std::vector<std::string> args;
        std::string want;
    };
    const std::string other_port = "https://app.tavlo.test:8443/elsewhere?x=1#f";
    const std::string capitals = "HTTPS://APP.TAVLO.TEST/App";
    const Case cases[] = {
        {{"prog"}, PANEL},
        {{"prog", other_port}, other_port},
        {{"prog", capitals}, capitals},  // kept as given, not normalised
        {{"prog", "http://app.tavlo.test/app"}, PANEL},
        {{"prog", "https://evil.test/app"}, PANEL},
        {{"prog", "https://sub.app.tavlo.test/"}, PANEL},
        {{"prog", "https://app.tavlo.test.evil.test/"}, PANEL},
        {{"prog", "--foo", "https://app.tavlo.test/"}, PANEL},
        {{"prog", ""}, PANEL},
        {{"prog", "not a url"}, PANEL},
        {{"prog", "https://user:pw@app.tavlo.test/"}, "https://user:pw@app.tavlo.test/"},
        // Read as a browser reads them, and still kept as given.
        {{"prog", "https:app.tavlo.test/app?f[s]=a|b#a#b"}, "https:app.tavlo.test/app?f[s]=a|b#a#b"},
        {{"prog", " https://///app.tavlo.test/x?j={} "}, " https://///app.tavlo.test/x?j={} "},
        {{"prog", "https://evil.test\\@app.tavlo.test/"}, PANEL},
        {{"prog", "https://app.tavlo.test%EF%BC%A0x.tavlo.test/"}, PANEL},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_start_url(c.args), c.want) << c.args.back();
}

TEST(Title, ByPrimaryLanguage) {
    EXPECT_EQ(WINDOW_TITLE_FA.size(), 19u);
    EXPECT_EQ(std::string(WINDOW_TITLE_FA),
              "\xD8\xB4\xD8\xA8\xDA\xA9\xD9\x87\xD9\x94\x20\xD8\xA2\xDA\xAF\xD9\x87\xDB\x8C");
    EXPECT_EQ(window_title_for_language_id(0x0429), WINDOW_TITLE_FA);
    EXPECT_EQ(window_title_for_language_id(0x7C29), WINDOW_TITLE_FA);  // any sub-language
    EXPECT_EQ(window_title_for_language_id(0x0409), WINDOW_TITLE_EN);
    EXPECT_EQ(window_title_for_language_id(0x048C), WINDOW_TITLE_EN);  // Dari: primary 0x8C
    EXPECT_EQ(window_title_for_language_id(0x0401), WINDOW_TITLE_EN);
}

TEST(UiLanguage, LocaleNamesMapToWindowsIdentifiers) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    const Case cases[] = {
        {"fa_IR.UTF-8", 0x0429}, {"fa_AF", 0x048C}, {"fa", 0x0429},         {"fa_XX.UTF-8", 0x0429},
        {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809}, {"en", 0x0409},         {"ar_SA.UTF-8", 0x0401},
        {"ar", 0x0401},          {"de_DE@euro", 0x0407}, {"fr_FR", 0x040C}, {"C", 0x0409},
        {"C.UTF-8", 0x0409},     {"POSIX", 0x0409}, {"", 0x0409},           {"xx_YY", 0x0409},
        {"FA_ir", 0x0429},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::language_id_for_locale(c.locale), c.id) << c.locale;
}

TEST(UiLanguage, FirstNonEmptyOfLcAllLcMessagesLang) {
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
    }
    setenv("LC_ALL", "", 1);
    setenv("LC_MESSAGES", "fa_IR.UTF-8", 1);
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(platform::user_default_ui_language(), 0x0429);
    EXPECT_EQ(window_title_for_ui_language(), WINDOW_TITLE_FA);
    setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(platform::user_default_ui_language(), 0x0809);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(platform::user_default_ui_language(), 0x0409);
    for (const auto& s : saved)
        if (s.value) setenv(s.name.c_str(), s.value->c_str(), 1);
}

TEST(BootLanguage, RegOutputTable) {
    struct Case {
        const char* output;
        std::optional<std::string> want;  // nothing: try the next key
    };
    const Case cases[] = {
        {"\r\nHKEY_CURRENT_USER\\Software\\tavlo\\X\r\n    Installer Language    REG_SZ    1065\r\n\r\n", "fa"},
        {"    Installer Language    REG_SZ    +1065", "fa"},
        {"1033", "en"},
        {"1025\n", "ar"},
        {"1031", ""},  // German: a number, so the search stops with no language
        {"4294967295", ""},
        {"4294967296", std::nullopt},
        {"0x429", std::nullopt},
        {"10a65", std::nullopt},
        {"-1065", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"REG_SZ\xC2\xA0" "1065", "fa"},     // no-break space separates
        {"REG_SZ\xE3\x80\x80" "1033", "en"},  // ideographic space too
        {"1065\xFF", std::nullopt},           // an invalid byte joins the token
    };
    for (const auto& c : cases) EXPECT_EQ(boot_language_from_reg_output(c.output), c.want) << c.output;
}

TEST(BootLanguage, KeysPerManufacturerCandidate) {
    EXPECT_EQ(installer_language_keys("Tavlo-adnetwork", std::nullopt, "ex.tavlo.desktop.adnetwork"),
              std::vector<std::string>{"HKCU\\Software\\tavlo\\Tavlo-adnetwork"});
    EXPECT_EQ(installer_language_keys("P", std::string("Maker"), "ex.tavlo"),
              (std::vector<std::string>{"HKCU\\Software\\Maker\\P", "HKCU\\Software\\tavlo\\P"}));
    EXPECT_EQ(installer_language_keys("", std::nullopt, "ex.tavlo.x"),
              std::vector<std::string>{"HKCU\\Software\\tavlo\\"});
    EXPECT_TRUE(installer_language_keys("P", std::nullopt, "nodots").empty());
}

TEST(Tts, RateOption) {
    struct Case {
        std::optional<float> rate;
        std::int32_t n;
    };
    const Case cases[] = {{std::nullopt, 0}, {1.0f, 0},   {1.5f, 50},    {0.5f, -50}, {0.0f, -90},
                          {0.05f, -90},      {-3.0f, -90}, {0.1f, -90},  {2.0f, 100}, {9.0f, 100},
                          {1.005f, 0},       {1.125f, 13}, {0.875f, -13}, {1.256f, 26}, {0.744f, -26}};
    for (const auto& c : cases) EXPECT_EQ(tts_rate_option(c.rate), c.n) << (c.rate ? *c.rate : -1);
}

TEST(Tts, SpeakArgumentsAndLanguagePart) {
    using V = std::vector<std::string>;
    EXPECT_EQ(tts_speak_args("hi", std::nullopt, std::nullopt), (V{"-r", "0", "--", "hi"}));
    EXPECT_EQ(tts_speak_args(" hi ", std::string("fa-IR"), 1.5f), (V{"-r", "50", "-l", "fa", "--", " hi "}));
    EXPECT_EQ(tts_speak_args("x", std::string("fa_IR"), 0.5f), (V{"-r", "-50", "-l", "fa", "--", "x"}));
    EXPECT_EQ(tts_speak_args("x", std::string("fa"), std::nullopt), (V{"-r", "0", "-l", "fa", "--", "x"}));
    EXPECT_EQ(tts_speak_args("x", std::string(""), std::nullopt), (V{"-r", "0", "-l", "", "--", "x"}));
    EXPECT_EQ(tts_speak_args("x", std::string("-IR"), std::nullopt), (V{"-r", "0", "-l", "", "--", "x"}));
}

TEST(Tts, AvailabilityIsProbedOnce) {
    TtsCache cache;
    int probes = 0;
    auto probe = [&] {
        ++probes;
        return true;
    };
    EXPECT_TRUE(tts_available_from(cache, probe));
    EXPECT_TRUE(tts_available_from(cache, probe));
    EXPECT_EQ(probes, 1);
    TtsCache missing;
    EXPECT_FALSE(tts_available_from(missing, [] { return false; }));
    EXPECT_FALSE(tts_available_from(missing, [] { return true; }));  // a later install is not seen
}

TEST(Base64, PageRules) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},       {"QUI=", "AB"},         {"QUI", "AB"},        {"QUI=QUJD", "AB"},
        {"QUJ D", "ABC"},      {"QU\tJ\r\nD", "ABC"},  {"QUJ-", std::nullopt}, {"QUJ_", std::nullopt},
        {"", ""},              {"Q", ""},              {"QQ", "A"},          {"=", ""},
        {"=!!!", ""},          {"QUJD\x80", std::nullopt}, {"QUJD\vQUJD", std::nullopt},
        {"SGVsbG8sIHdvcmxkIQ==", "Hello, world!"},
        // Long enough for the eight-character fast path, with a break in the middle.
        {"QUJDREVGR0hJSktM TU5PUFFSU1RVVldYWVo=", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"QUJDREVGR0hJSktM!TU5P", std::nullopt},
        {"////////++++++++", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFB\xEF\xBE\xFB\xEF\xBE")},
    };
    for (const auto& c : cases) {
        auto got = decode_base64(c.in);
        if (!c.out) {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error(), "bad base64");
        } else {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(std::string(got.value().begin(), got.value().end()), *c.out) << c.in;
        }
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    // Encoded here by hand so that the decoder is not checked against itself.
    static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string raw;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 256; ++i) raw += static_cast<char>(i);
    raw += "xy";  // a tail of two bytes
    std::string enc;
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(raw[i]) << 16;
        if (i + 1 < raw.size()) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
        if (i + 2 < raw.size()) v |= static_cast<unsigned char>(raw[i + 2]);
        enc += A[v >> 18 & 63];
        enc += A[v >> 12 & 63];
        enc += i + 1 < raw.size() ? A[v >> 6 & 63] : '=';
        enc += i + 2 < raw.size() ? A[v & 63] : '=';
        if (i % 57 == 54) enc += "\r\n";  // line breaks as a mail encoder writes them
    }
    auto got = decode_base64(enc);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got.value().begin(), got.value().end()), raw);
}

TEST(Update, InstallerNames) {
    struct Case {
        std::string filename;
        std::string want;  // the name, or the rejection text
    };
    const std::string long_base(124, 'a');
    const Case cases[] = {
        {"My Setup (1).EXE", "MySetup1.EXE"},
        {"C:\\Users\\x\\Downloads/dir\\tavlo-setup_2.msi", "tavlo-setup_2.msi"},
        {"a/b/c/tavlo.AppImage", "tavlo.AppImage"},
        {"tavlo.deb.", "tavlo.deb"},
        {"..tavlo.exe..", "tavlo.exe"},
        {"تاولو-setup.exe", "-setup.exe"},
        {".exe", "unsupported installer kind"},
        {"setup.zip", "unsupported installer kind"},
        {"setup.exe.txt", "unsupported installer kind"},
        {"downloads/", "bad installer name"},
        {"...", "bad installer name"},
        {"", "bad installer name"},
        {long_base + ".exe", long_base + ".exe"},  // 128 bytes
        {long_base + "a.exe", "bad installer name"},  // 129 bytes
        {"(" + long_base + ").exe", long_base + ".exe"},  // dropped characters do not count
    };
    for (const auto& c : cases) {
        auto got = installer_name(c.filename);
        EXPECT_EQ(got ? got.value() : got.error(), c.want) << c.filename;
    }
}

TEST(Update, PercentAndPayload) {
    EXPECT_EQ(update_percent(5, 1000), 1);
    EXPECT_EQ(update_percent(4, 1000), 0);
    EXPECT_EQ(update_percent(994, 1000), 99);
    EXPECT_EQ(update_percent(995, 1000), 100);
    EXPECT_EQ(update_percent(1000, 1000), 100);
    EXPECT_EQ(update_percent(1200, 1000), 100);
    EXPECT_EQ(update_percent(0, 1000), 0);
    EXPECT_EQ(update_percent(0, 0), -1);
    EXPECT_EQ(update_percent(77, 0), -1);
    EXPECT_EQ(update_percent(UINT64_MAX, UINT64_MAX), 100);
    EXPECT_EQ(update_progress_json({1048576, 4194304, 25}), R"({"received":1048576,"total":4194304,"percent":25})");
    EXPECT_EQ(update_progress_json({3, 0, -1}), R"({"received":3,"total":0,"percent":-1})");
}

TEST(Update, InstallerLaunchByKind) {
    using V = std::vector<std::string>;
    auto exe = installer_launch("/tmp/tavlo-update/Setup.EXE");
    EXPECT_EQ(exe.program, "cmd");
    EXPECT_EQ(exe.args, (V{"/C", "start", "", "/tmp/tavlo-update/Setup.EXE", "/S", "/UPDATE", "/R"}));
    EXPECT_EQ(exe.creation_flags, 0x08000000u);
    EXPECT_EQ(installer_launch("/t/x.msi").program, "cmd");
    auto app = installer_launch("/t/x.AppImage");
    EXPECT_EQ(app.program, "/t/x.AppImage");
    EXPECT_TRUE(app.args.empty());
    EXPECT_EQ(app.creation_flags, 0u);
    auto deb = installer_launch("/t/x.deb");
    EXPECT_EQ(deb.program, "xdg-open");
    EXPECT_EQ(deb.args, V{"/t/x.deb"});
    for (const auto& spec : {exe, app, deb}) {
        EXPECT_EQ(spec.stdin_mode, platform::Stdio::Inherit);
        EXPECT_EQ(spec.stdout_mode, platform::Stdio::Null);
        EXPECT_EQ(spec.stderr_mode, platform::Stdio::Null);
    }
}

TEST(Process, WindowsCommandLineQuoting) {
    using platform::windows_command_line;
    EXPECT_EQ(windows_command_line({"cmd", "/C", "start", "", "C:\\Users\\A B\\tavlo.exe", "/S"}),
              R"(cmd /C start "" "C:\Users\A B\tavlo.exe" /S)");
    EXPECT_EQ(windows_command_line({"a\\b\\"}), R"(a\b\)");              // no quotes: backslashes as they are
    EXPECT_EQ(windows_command_line({"a b\\"}), R"("a b\\")");            // before the closing quote: doubled
    EXPECT_EQ(windows_command_line({"say \"hi\""}), R"("say \"hi\"")");
    EXPECT_EQ(windows_command_line({"x\\\"y"}), R"("x\\\"y")");          // backslash before a quote
    EXPECT_EQ(windows_command_line({"tab\there"}), "\"tab\there\"");
    EXPECT_EQ(windows_command_line({}), "");
}

TEST(Window, ClampSizes) {
    struct Case {
        std::optional<double> w, h;
        double rw, rh, nw, nh;  // resize bounds, new-window bounds
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1280, 800, 1280, 800}, {100, 100, 320, 240, 480, 360},
        {10000, 10000, 7680, 4320, 7680, 4320},             {400, 300, 400, 300, 480, 360},
        {1000.5, 700.25, 1000.5, 700.25, 1000.5, 700.25},   {std::nullopt, 5000, 1280, 4320, 1280, 4320},
    };
    for (const auto& c : cases) {
        auto r = clamp_size(c.w, c.h, RESIZE_BOUNDS);
        auto n = clamp_size(c.w, c.h, NEW_WINDOW_BOUNDS);
        EXPECT_EQ(r.width, c.rw);
        EXPECT_EQ(r.height, c.rh);
        EXPECT_EQ(n.width, c.nw);
        EXPECT_EQ(n.height, c.nh);
    }
}

TEST(Window, LabelsAndTitles) {
    struct Case {
        std::optional<std::string> label;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, "tavlo-game"},
        {"", "tavlo-game"},
        {"  / //", "tavlo-game"},
        {"tavlo-battle-7", "tavlo-battle-7"},
        {"my window/ü_x-1", "mywindow_x-1"},
        {std::string(60, 'a'), std::string(48, 'a')},
        {"private-" + std::string(50, 'z'), "private-" + std::string(40, 'z')},
        {"main", "main"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_window_label(c.label), c.want);
    EXPECT_EQ(default_window_title(std::nullopt), "\xD8\xAA\xD8\xA7\xD9\x88\xD9\x84\xD9\x88");
    EXPECT_EQ(default_window_title(std::string("")), "");
    EXPECT_EQ(default_window_title(std::string("Game")), "Game");
}

TEST(Window, OpenWindowAddressAndSettings) {
    struct Case {
        std::string url;
        std::string want;  // the serialised address, or the rejection
    };
    const Case cases[] = {
        {"https://app.tavlo.test/battle?id=1", "https://app.tavlo.test/battle?id=1"},
        {"https://APP.Tavlo.TEST:8443", "https://app.tavlo.test:8443/"},
        {"http://app.tavlo.test/", "tavlo_open_window: foreign host refused"},
        {"https://evil.test/", "tavlo_open_window: foreign host refused"},
        {"mailto:x@app.tavlo.test", "tavlo_open_window: foreign host refused"},
        {"not a url", "tavlo_open_window: bad address"},
        {"/relative/path", "tavlo_open_window: bad address"},
        {"https://app.tavlo.test/b?f[s]=a|b&x=%zz#a#b", "https://app.tavlo.test/b?f%5Bs%5D=a%7Cb&x=%25zz#a%23b"},
        {"https:/\\app.tavlo.test/a b", "https://app.tavlo.test/a%20b"},
        {"https://evil.test\\@app.tavlo.test/", "tavlo_open_window: foreign host refused"},
        {"https://app.tavlo.test@evil.test/", "tavlo_open_window: foreign host refused"},
    };
    for (const auto& c : cases) {
        auto got = open_window_config(c.url, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "S");
        EXPECT_EQ(got ? got.value().url : got.error(), c.want) << c.url;
    }
    auto cfg = open_window_config("https://app.tavlo.test/", 100, 100, std::string("a b"), std::string(""), "SCRIPT");
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg.value().label, "ab");
    EXPECT_EQ(cfg.value().kind, fw::WindowConfig::Kind::External);
    EXPECT_EQ(cfg.value().title, "");
    EXPECT_EQ(cfg.value().inner_size.width, 480);
    EXPECT_EQ(cfg.value().inner_size.height, 360);
    EXPECT_TRUE(cfg.value().focused);
    EXPECT_FALSE(cfg.value().min_inner_size);
    EXPECT_TRUE(cfg.value().decorations);
    EXPECT_EQ(cfg.value().init_script, "SCRIPT");
}

TEST(Window, AppWindowArgumentIsTheParsersForm) {
    struct Case {
        std::string url, want;
    };
    const Case cases[] = {
        {"HTTPS://APP.TAVLO.TEST", "https://app.tavlo.test/"},
        {"https://app.tavlo.test:8443/x?y#z", "https://app.tavlo.test:8443/x?y#z"},
        {"::nonsense", "bad address"},
        {"https://other.test/", "foreign host refused"},
        {"http://app.tavlo.test/", "foreign host refused"},
        {"\thttps:app.tavlo.test/x?j={}\n", "https://app.tavlo.test/x?j=%7B%7D"},
        {"https://0x7f.1/", "bad address"},
    };
    for (const auto& c : cases) {
        auto got = app_window_argument(c.url);
        EXPECT_EQ(got ? got.value() : got.error(), c.want) << c.url;
    }
}

// Records the window operations and fails the ones it is told to.
struct FakeWindow {
    std::vector<std::string> calls;
    std::string failing;
    fw::Status op(const std::string& name) {
        calls.push_back(name);
        if (name == failing) return tavlo::err("failed: " + name);
        return {};
    }
    fw::Status set_fullscreen(bool on) { return op(on ? "fullscreen" : "leave-fullscreen"); }
    fw::Status unmaximize() { return op("unmaximize"); }
    fw::Status set_inner_size(fw::Size s) {
        return op("size " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
    }
    fw::Status center() { return op("center"); }
    fw::Status show() { return op("show"); }
    fw::Status set_focus() { return op("focus"); }
    fw::Status close() { return op("close"); }
    fw::Status set_decorations(bool on) { return op(on ? "framed" : "frameless"); }
    fw::Status maximize() { return op("maximize"); }
};

TEST(Window, OpsRunTheirStepsAndPassBackOnlyTheirError) {
    using V = std::vector<std::string>;
    struct Case {
        std::string op;
        std::optional<double> w, h;
        std::string failing;
        V calls;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"size", std::nullopt, std::nullopt, "", {"leave-fullscreen", "unmaximize", "size 1280x800", "center"}, ""},
        {"size", 100, 100, "", {"leave-fullscreen", "unmaximize", "size 320x240", "center"}, ""},
        {"size", 10000, 10000, "unmaximize", {"leave-fullscreen", "unmaximize", "size 7680x4320", "center"}, ""},
        {"size", 500, 400, "size 500x400", {"leave-fullscreen", "unmaximize", "size 500x400"}, "failed: size 500x400"},
        {"size", 500, 400, "center", {"leave-fullscreen", "unmaximize", "size 500x400", "center"}, ""},
        {"front", 1, 1, "", {"show", "focus"}, ""},
        {"front", std::nullopt, std::nullopt, "show", {"show", "focus"}, ""},
        {"front", std::nullopt, std::nullopt, "focus", {"show", "focus"}, "failed: focus"},
        {"close", std::nullopt, std::nullopt, "close", {"close"}, "failed: close"},
        {"framed", std::nullopt, std::nullopt, "", {"framed"}, ""},
        {"frameless", std::nullopt, std::nullopt, "", {"frameless"}, ""},
        {"maximize", std::nullopt, std::nullopt, "", {"maximize"}, ""},
        {"fullscreen", std::nullopt, std::nullopt, "fullscreen", {"fullscreen"}, "failed: fullscreen"},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        w.failing = c.failing;
        auto op = parse_window_op(c.op);
        ASSERT_TRUE(op) << c.op;
        auto st = apply_window_op(w, *op, c.w, c.h);
        EXPECT_EQ(w.calls, c.calls) << c.op << " failing " << c.failing;
        EXPECT_EQ(st ? "" : st.error(), c.error) << c.op;
    }
    for (const char* bad : {"Size", "FRONT", "", "size ", "minimize"}) EXPECT_FALSE(parse_window_op(bad)) << bad;
}

}  // namespace
}  // namespace tavlo
