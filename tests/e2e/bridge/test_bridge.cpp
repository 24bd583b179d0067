// The shell's page script in the real web view: the speech bridge answering the page's
// messages through the shell's speech commands (with `which` and `spd-say` doubles on
// PATH), and the launcher scope guard bouncing the main window back to its panel.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string PANEL_URL{settings::PANEL_START_URL};
const std::string ORIGIN = "https://app.tavlo.test";

const std::string GRIN = "\xf0\x9f\x98\x80";  // U+1F600, two UTF-16 units

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::vector<std::string> read_lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    while (true) {
        auto tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

// `which` ending with a chosen code and a recording `spd-say`, first on PATH.
class SpeechDoubles {
public:
    explicit SpeechDoubles(int which_exit) {
        which_log_ = bin_.dir() / "which.log";
        say_log_ = bin_.dir() / "spd-say.log";
        bin_.add_script("which", "printf '%s\\n' \"$*\" >> '" + which_log_.string() + "'\nexit " +
                                     std::to_string(which_exit));
        // One line per run, the arguments after a tab each, written at once.
        bin_.add_script("spd-say", "line=run\nfor a in \"$@\"; do line=\"$line\t$a\"; done\nprintf '%s\\n' \"$line\" >> '" +
                                       say_log_.string() + "'");
    }
    std::vector<std::pair<std::string, std::string>> env() const { return {{"PATH", bin_.path_value()}}; }
    std::vector<std::string> which_runs() const { return read_lines(which_log_); }
    // Arguments of every spd-say run.
    std::vector<std::vector<std::string>> say_runs() const {
        std::vector<std::vector<std::string>> runs;
        for (const auto& line : read_lines(say_log_)) {
            auto fields = split_tabs(line);
            fields.erase(fields.begin());
            runs.push_back(std::move(fields));
        }
        return runs;
    }
    std::size_t cancel_runs() const {
        auto runs = say_runs();
        return std::count(runs.begin(), runs.end(), std::vector<std::string>{"-C"});
    }
    bool spoke(const std::vector<std::string>& args) const {
        auto runs = say_runs();
        return std::find(runs.begin(), runs.end(), args) != runs.end();
    }
    // Spoken texts (the last argument of every run but the cancel runs), shortened.
    std::string describe() const {
        std::ostringstream out;
        for (const auto& run : say_runs()) {
            out << "\n  spd-say";
            for (const auto& a : run) out << " [" << (a.size() > 40 ? a.substr(0, 40) + "...(" + std::to_string(a.size()) + ")" : a) << "]";
        }
        out << "\n  which runs: " << which_runs().size();
        return out.str();
    }

private:
    FakeBin bin_;
    fs::path which_log_, say_log_;
};

class BridgeTest : public WindowTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT, ALT_HTTPS_PORT}, {"/app/adnetwork", "/app/other"}, E2E_BRIDGE_PAGES_DIR};
    }

    Process* start_shell(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
#ifdef TAVLO_SHELL_PATH
        env.emplace_back("LANG", "en_US.UTF-8");
        return launch({TAVLO_SHELL_PATH, std::move(args), std::move(env), {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}});
#else
        (void)args, (void)env;
        return nullptr;
#endif
    }

    std::vector<json> reports(const std::string& name) const {
        std::vector<json> out;
        for (const auto& [n, value] : service_->main().reports())
            if (n == name) out.push_back(value);
        return out;
    }

    // The first report of that name that satisfies pred.
    std::optional<json> wait_for(const std::string& name, const std::function<bool(const json&)>& pred,
                                 std::chrono::milliseconds timeout = REPORT_TIMEOUT) {
        std::optional<json> found;
        wait_until([&] {
            for (const auto& r : reports(name))
                if (pred(r)) {
                    found = r;
                    return true;
                }
            return false;
        }, timeout);
        return found;
    }

    std::optional<json> wait_named(const std::string& name) {
        return wait_for(name, [](const json&) { return true; });
    }

    std::string service_log() const {
        std::string out;
        for (const auto& line : service_->log_lines()) out += "\n  " + (line.size() > 300 ? line.substr(0, 300) + "..." : line);
        return out;
    }
};

// ---------------------------------------------------------------------------------
// Speech bridge

std::string tts_page(const std::string& test_case) { return ORIGIN + "/t/tts.html?case=" + test_case; }

class BridgePing : public BridgeTest, public ::testing::WithParamInterface<int> {};

TEST_P(BridgePing, PongOnlyWhenSpeechIsThereAndProbedOnce) {
    const bool available = GetParam() == 0;
    SpeechDoubles speech(GetParam());
    ASSERT_NE(start_shell({tts_page("ping")}, speech.env()), nullptr);

    auto r = wait_named("ping");
    ASSERT_TRUE(r) << "no report from the page" << service_log();
    EXPECT_EQ((*r)["native"], available) << "tts_available as the page sees it";
    EXPECT_EQ((*r)["pongs"], available ? 2 : 0) << "the second ping answers from the cache";
    EXPECT_EQ((*r)["errors"], json::array());
    EXPECT_EQ(speech.which_runs(), std::vector<std::string>{"spd-say"}) << "one probe for the whole process";
    EXPECT_TRUE(speech.say_runs().empty()) << speech.describe();
}

INSTANTIATE_TEST_SUITE_P(Which, BridgePing, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? std::string("Found") : std::string("Missing"); });

TEST_F(BridgeTest, SpeakCutsToFourHundredUnitsBeforeTrimmingAndMapsLanguageAndRate) {
    SpeechDoubles speech(0);
    ASSERT_NE(start_shell({tts_page("speak")}, speech.env()), nullptr);
    ASSERT_TRUE(wait_named("speak-sent")) << service_log();

    struct Spoken {
        const char* what;
        std::vector<std::string> args;
    };
    const std::vector<Spoken> expected{
        {"10 blanks count toward the 400", {"-r", "100", "-l", "en", "--", std::string(390, 'a')}},
        {"blanks at unit 399 are trimmed after the cut", {"-r", "0", "-l", "fa", "--", std::string(398, 'b')}},
        {"empty lang passed on, rate 2.5 is 1.0", {"-r", "0", "-l", "", "--", "d words"}},
        {"lang not a string, rate a string", {"-r", "0", "-l", "fa", "--", "e words"}},
        {"lang with _, rate 0.5", {"-r", "-50", "-l", "de", "--", "g words"}},
        {"rate NaN, lang null", {"-r", "0", "-l", "fa", "--", "h words"}},
        {"five million units", {"-r", "0", "-l", "fa", "--", std::string(400, 'f')}},
        {"a cut inside a surrogate pair keeps the pair out", {"-r", "0", "-l", "fa", "--", "s" + repeat(GRIN, 199)}},
    };
    for (const auto& e : expected) {
        EXPECT_TRUE(wait_until([&] { return speech.spoke(e.args); }, REPORT_TIMEOUT))
            << e.what << speech.describe();
    }
    // One cancel before each of the 8 speeches and one for the stop once speech is known.
    EXPECT_TRUE(wait_until([&] { return speech.cancel_runs() >= 9; }, REPORT_TIMEOUT)) << speech.describe();
    EXPECT_EQ(speech.cancel_runs(), 9u) << speech.describe();
    EXPECT_EQ(speech.say_runs().size(), 17u) << speech.describe();
    EXPECT_EQ(speech.which_runs().size(), 1u + 8u + 1u) << "the probe, each speak and the stop";
    EXPECT_EQ(wait_named("speak-sent").value()["errors"], json::array());
}

TEST_F(BridgeTest, MalformedMessagesAreIgnoredWithoutProbeOrPageError) {
    SpeechDoubles speech(0);
    ASSERT_NE(start_shell({tts_page("bad")}, speech.env()), nullptr);

    auto r = wait_named("bad-done");
    ASSERT_TRUE(r) << "no report from the page" << service_log();
    EXPECT_EQ((*r)["errors"], json::array()) << "window.onerror saw the bridge throw";
    EXPECT_EQ((*r)["unsendable"], json::array());
    EXPECT_EQ((*r)["pongsBefore"], 0);
    EXPECT_EQ((*r)["pongs"], 1) << "the closing ping";
    // The closing ping and speak are the only things that reached the shell.
    ASSERT_TRUE(wait_until([&] { return speech.spoke({"-r", "0", "-l", "fa", "--", "fence words"}); }, REPORT_TIMEOUT))
        << speech.describe();
    EXPECT_EQ(speech.which_runs().size(), 2u) << "probe and one speak, no stop" << speech.describe();
    EXPECT_EQ(speech.say_runs().size(), 2u) << speech.describe();
}

TEST_F(BridgeTest, UntrustedFramesAreIgnoredAndTrustedFramesAnswered) {
    SpeechDoubles speech(0);
    ASSERT_NE(start_shell({tts_page("frames")}, speech.env()), nullptr);

    auto untrusted = wait_named("untrusted-done");
    ASSERT_TRUE(untrusted) << "the untrusted frames did not finish" << service_log();
    EXPECT_EQ((*untrusted)["errors"], json::array());

    // A subdomain of the service domain, then localhost on another port.
    auto sub = wait_named("sub-pong");
    ASSERT_TRUE(sub) << "no pong in the x.tavlo.test frame" << service_log();
    EXPECT_EQ((*sub)["origin"], ORIGIN);
    auto sub_globals = wait_named("sub");
    ASSERT_TRUE(sub_globals);
    EXPECT_EQ((*sub_globals)["scopeGuard"], "undefined");
    EXPECT_EQ((*sub_globals)["desktop"], "undefined");
    ASSERT_TRUE(wait_named("local-pong")) << "no pong in the localhost frame" << service_log();
    ASSERT_TRUE(wait_until([&] { return speech.spoke({"-r", "0", "-l", "fa", "--", "local words"}); }, REPORT_TIMEOUT))
        << speech.describe();

    // Neither foreign.example.test nor the opaque frame started a probe or a speech.
    EXPECT_TRUE(reports("foreign-pong").empty());
    EXPECT_TRUE(reports("opaque-pong").empty());
    EXPECT_EQ(speech.which_runs().size(), 2u) << "probe and the localhost speak" << speech.describe();
    EXPECT_EQ(speech.say_runs().size(), 2u) << speech.describe();
    EXPECT_TRUE(wait_named("foreign")) << "the foreign frame never ran" << service_log();
}

// ---------------------------------------------------------------------------------
// Globals and the guard's frame rule

void expect_top_globals(const json& g, const std::string& start, const std::string& what) {
    SCOPED_TRACE(what + ": " + g.dump());
    EXPECT_EQ(g["top"], true);
    EXPECT_EQ(g["desktop"], true);
    EXPECT_EQ(g["bridgeInstalled"], true);
    EXPECT_EQ(g["scopeGuard"], true);
    EXPECT_EQ(g["scopeTargetType"], "function");
    EXPECT_EQ(g["panelUrl"], start);
}

void expect_frame_globals(const json& g, const std::string& what) {
    SCOPED_TRACE(what + ": " + g.dump());
    EXPECT_EQ(g["top"], false);
    EXPECT_EQ(g["desktop"], "undefined");
    EXPECT_EQ(g["bridgeInstalled"], "undefined");
    EXPECT_EQ(g["scopeGuard"], "undefined");
    EXPECT_EQ(g["scopeTargetType"], "undefined");
}

TEST_F(BridgeTest, GlobalsBeforePageScriptsInEveryTopDocumentAndNoneInFrames) {
    const std::string start = PANEL_URL + "&scenario=globals";
    ASSERT_NE(start_shell({start}), nullptr);

    auto after_nav = wait_named("after-nav");
    ASSERT_TRUE(after_nav) << "the page did not get through reload and navigation" << service_log();
    auto panels = reports("panel");
    ASSERT_EQ(panels.size(), 2u) << "first load and reload" << service_log();
    for (const auto& p : panels) {
        const std::string what = "panel visit " + p["visit"].dump();
        expect_top_globals(p, start, what);
        EXPECT_EQ(p["early"]["panelUrl"], start) << what;
        EXPECT_EQ(p["early"]["desktop"], true) << what;
        EXPECT_EQ(p["early"]["scopeGuard"], true) << what;
        EXPECT_EQ(p["early"]["scopeTargetType"], "function") << what;
        EXPECT_EQ(p["targets"], json({{"launcher", start}, {"kept", ""}, {"ownPanel", ""}})) << what;
        EXPECT_EQ(p["errors"], json::array()) << what;
    }
    expect_top_globals(*after_nav, start, "after navigation");
    EXPECT_EQ((*after_nav)["early"]["scopeGuard"], "boolean");

    // A launcher-entry frame of the panel's origin stays where it is: no guard in frames.
    auto landing = wait_named("landing");
    ASSERT_TRUE(landing);
    expect_frame_globals(*landing, "launcher frame");
    EXPECT_EQ((*landing)["href"], ORIGIN + "/");
    EXPECT_EQ((*landing)["early"]["scopeGuard"], "undefined");
    auto frame_x = wait_named("frame-x");
    ASSERT_TRUE(frame_x);
    expect_frame_globals(*frame_x, "x.tavlo.test frame");
}

// ---------------------------------------------------------------------------------
// Bounces

// The bounce record as a visit saw it: "none", the count n of a JSON record, or the raw
// text of anything else.
std::string bounce_of(const json& report) {
    const auto& b = report["bounce"];
    if (!b.is_string()) return "none";
    auto rec = json::parse(b.get<std::string>(), nullptr, false);
    if (rec.is_object() && rec.contains("n") && rec.contains("t")) return rec["n"].dump();
    return "raw:" + b.get<std::string>();
}

struct BounceCase {
    const char* name;
    std::string scenario;                    // empty: the default start address
    std::vector<std::string> hrefs;          // of the panel visits, in order, after the start
    std::vector<std::string> bounces;        // the bounce record each visit saw
    std::optional<std::string> landing;      // where the window stays, when not on the panel
    std::string landing_bounce;
    int final_history_length = 0;            // 0: not checked
};

void PrintTo(const BounceCase& c, std::ostream* os) { *os << c.name; }

class GuardBounce : public BridgeTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(GuardBounce, MainWindowGoesBackToStartWithinTheBounceLimit) {
    const auto& c = GetParam();
    const std::string start = c.scenario.empty() ? PANEL_URL : PANEL_URL + "&scenario=" + c.scenario;
    ASSERT_NE(start_shell(c.scenario.empty() ? std::vector<std::string>{} : std::vector<std::string>{start}), nullptr);
    const int visits = static_cast<int>(c.hrefs.size());

    if (c.landing) {
        auto settled = wait_for("landing-settled", [&](const json& r) { return r["href"] == ORIGIN + *c.landing; });
        ASSERT_TRUE(settled) << "the window did not stay on " << *c.landing << service_log();
        EXPECT_EQ(bounce_of(*settled), c.landing_bounce);
        EXPECT_EQ((*settled)["top"], true);
        EXPECT_EQ((*settled)["errors"], json::array());
    } else {
        ASSERT_TRUE(wait_for("panel-settled", [&](const json& r) { return r["visit"] == visits; }))
            << "the window did not settle on visit " << visits << service_log();
    }

    std::vector<json> seen(visits);
    for (const auto& r : reports("panel")) {
        const int v = r["visit"].get<int>();
        ASSERT_LE(v, visits) << "one panel visit too many: " << r.dump() << service_log();
        seen[v - 1] = r;
    }
    for (int v = 1; v <= visits; ++v) {
        SCOPED_TRACE("visit " + std::to_string(v));
        const json& r = seen[v - 1];
        ASSERT_FALSE(r.is_null()) << "visit missing" << service_log();
        EXPECT_EQ(r["href"], start + c.hrefs[v - 1]);
        EXPECT_EQ(bounce_of(r), c.bounces[v - 1]);
        EXPECT_EQ(r["panelUrl"], start) << "the start address, also after a bounce";
    }
    if (c.final_history_length) {
        EXPECT_EQ(seen.back()["historyLength"], c.final_history_length) << "a bounce replaces the history entry";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenario, GuardBounce,
    ::testing::Values(
        BounceCase{"LauncherRootOnce", "", {"", ""}, {"none", "1"}, std::nullopt, "", 2},
        BounceCase{"FourthLandingStays", "limit", {"", "", "", ""}, {"none", "1", "2", "3"}, "/", "3"},
        BounceCase{"StaleRecordStartsNewRun", "stale", {"", ""}, {"none", "1"}, std::nullopt, ""},
        BounceCase{"FutureRecordCountsAsRecent", "future", {""}, {"none"}, "/", "3"},
        BounceCase{"RecordNotJsonFallsBackToTlb", "notjson", {"", "&tlb=1", "&tlb=2"},
                   {"none", "raw:{not json", "raw:{not json"}, "/?tlb=2", "raw:{not json"},
        BounceCase{"KeptLauncherLeadsToOtherPanel", "referrer", {"", ""}, {"none", "1"}, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
