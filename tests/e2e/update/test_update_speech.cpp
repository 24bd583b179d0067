// The speech commands and the update download end to end: a real shell window whose
// panel page (pages/panel.html) drives the commands, with recording doubles of the
// external programs in front of PATH.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tavlo/settings.hpp"
#include "tests/e2e/harness.hpp"

namespace tavlo::e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Args = std::vector<std::string>;

const fs::path UPDATE_FOLDER = "/tmp/tavlo-update";

// The panel start address with the page's scenario parameters after it.
std::string panel_url(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string url{settings::PANEL_START_URL};
    for (const auto& [k, v] : params) url += "&" + k + "=" + query_escape(v);
    return url;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
    std::string out;
    char buf[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", d[i]);
        out += buf;
    }
    return out;
}

std::string base64_decode(std::string_view in) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A'
              : c >= 'a' && c <= 'z' ? c - 'a' + 26
              : c >= '0' && c <= '9' ? c - '0' + 52
              : c == '+' ? 62 : c == '/' ? 63 : -1;
        if (v < 0) break;
        acc = acc << 6 | static_cast<std::uint32_t>(v);
        if ((bits += 6) >= 8) out += static_cast<char>(acc >> (bits -= 8) & 0xFF);
    }
    return out;
}

// Doubles that log every call as one line: base64 of the argument count and the
// arguments, each ended by NUL, so that any text comes back exactly.
class RecordingBin {
public:
    void add(const std::string& name, int exit_code = 0) {
        bin_.add_script(name, "line=$( { printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } | base64 -w0)\n"
                              "printf '%s\\n' \"$line\" >> '" + log(name).string() + "'\nexit " +
                                  std::to_string(exit_code));
    }
    std::vector<Args> calls(const std::string& name) const {
        std::vector<Args> out;
        std::ifstream in(log(name));
        for (std::string line; std::getline(in, line);) {
            const std::string raw = base64_decode(line);
            std::vector<std::string> fields;
            std::size_t at = 0;
            for (std::size_t nul; (nul = raw.find('\0', at)) != std::string::npos; at = nul + 1)
                fields.push_back(raw.substr(at, nul - at));
            if (fields.empty()) continue;
            const std::size_t count = std::stoul(fields[0]);
            out.emplace_back(fields.begin() + 1, fields.begin() + 1 + std::min(count, fields.size() - 1));
        }
        return out;
    }
    // Waits until name has been called at least count times.
    std::vector<Args> wait_calls(const std::string& name, std::size_t count) const {
        wait_until([&] { return calls(name).size() >= count; }, REPORT_TIMEOUT);
        return calls(name);
    }
    std::string path_value() const { return bin_.path_value(); }

private:
    fs::path log(const std::string& name) const { return bin_.dir() / (name + ".log"); }
    FakeBin bin_;
};

class UpdateSpeechTest : public WindowTest {
protected:
    PageService::Options service_options() const override {
        return {{HTTPS_PORT}, {"/app/adnetwork"}, fs::path(E2E_UPDATE_PAGES_DIR)};
    }

    Process* start_shell(const std::string& url, const RecordingBin& bin) {
#ifdef TAVLO_SHELL_PATH
        return launch({TAVLO_SHELL_PATH, {url}, {{"PATH", bin.path_value()}, {"LANG", "en_US.UTF-8"}}, {"LC_ALL"}});
#else
        (void)url, (void)bin;
        return nullptr;
#endif
    }

    // The page's report, failing the test with the page's own error when there is one.
    std::optional<Json> report(const std::string& name) {
        auto r = service_->wait_report(name);
        if (!r) {
            auto e = service_->wait_report("error", std::chrono::milliseconds(1));
            ADD_FAILURE() << "no report " << name << " from the page"
                          << (e ? ": " + e->value("error", std::string()) : std::string());
        }
        return r;
    }
};

// ---------------------------------------------------------------------------------
// Update download and installer start

struct InstallCase {
    const char* name;
    std::string filename;      // as the page gives it
    std::string file_name;     // as it lands in the update folder
    std::uint64_t size;        // installer bytes
    std::uint64_t chunk;       // raw bytes per chunk
    bool announce_total;
    std::string launcher;      // "" when the installer runs itself
};

class UpdateInstall : public UpdateSpeechTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(UpdateInstall, PageSendsChunksSeesEveryProgressAndShellStartsInstallerThenExits) {
    const InstallCase& c = GetParam();
    RecordingBin bin;
    bin.add("cmd");
    bin.add("xdg-open");
    const char* work = std::getenv("E2E_WORK_DIR");
    ASSERT_NE(work, nullptr);
    const fs::path marker = fs::path(work) / "installer-started";
    Process* shell = start_shell(panel_url({{"s", "install"},
                                            {"name", c.filename},
                                            {"size", std::to_string(c.size)},
                                            {"chunk", std::to_string(c.chunk)},
                                            {"total", c.announce_total ? "1" : "0"},
                                            {"marker", marker.string()}}),
                                 bin);
    ASSERT_NE(shell, nullptr);

    auto sent = report("sent");
    ASSERT_TRUE(sent);
    const std::string path = (UPDATE_FOLDER / c.file_name).string();
    EXPECT_EQ(sent->at("begin"), (Json{{"ok", true}, {"value", path}}));

    // Every chunk answers with the bytes received so far, and raises one event whose
    // payload text has its keys in order.
    const std::uint64_t total = c.announce_total ? c.size : 0;
    std::vector<Json> expected_chunks;
    std::vector<std::string> expected_events;
    for (std::uint64_t received = 0; received < c.size;) {
        received = std::min(c.size, received + c.chunk);
        const int percent = total ? static_cast<int>(std::min(100.0, std::round(received * 100.0 / total))) : -1;
        expected_chunks.push_back({{"ok", true}, {"value", received}});
        expected_events.push_back("{\"received\":" + std::to_string(received) + ",\"total\":" +
                                  std::to_string(total) + ",\"percent\":" + std::to_string(percent) + "}");
    }
    EXPECT_EQ(sent->at("chunks"), Json(expected_chunks));
    const auto events = sent->at("events").get<std::vector<std::string>>();
    for (const auto& e : events) std::cout << "progress payload: " << e << "\n";
    EXPECT_EQ(events, expected_events);

    // The file holds exactly what the page sent, and only its owner may run it.
    EXPECT_EQ(sent->value("size", 0u), c.size);
    const std::string on_disk = read_file(path);
    EXPECT_EQ(on_disk.size(), c.size);
    EXPECT_EQ(sha256_hex(on_disk), sent->value("sha256", ""));

    auto installed = report("installed");
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->at("result"), (Json{{"ok", true}, {"value", path}}));

    if (c.launcher.empty()) {
        EXPECT_TRUE(wait_until([&] { return read_file(marker) == "started\n"; }, REPORT_TIMEOUT))
            << "the installer did not run";
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
        auto calls = bin.wait_calls(c.launcher, 1);
        const Args expected = c.launcher == "cmd" ? Args{"/C", "start", "", path, "/S", "/UPDATE", "/R"} : Args{path};
        EXPECT_EQ(calls, std::vector<Args>{expected});
    }
    for (const std::string other : {"cmd", "xdg-open"}) {
        if (other == c.launcher) continue;
        EXPECT_TRUE(bin.calls(other).empty()) << other << " was started";
    }

    // The shell ends by itself with 0, no sooner than the exit delay after the page
    // asked for the install (t0 is taken before that call).
    auto status = shell->wait_exit(REPORT_TIMEOUT);
    const auto seen = std::chrono::system_clock::now();
    ASSERT_TRUE(status) << "the shell did not exit after the install";
    EXPECT_FALSE(status->signaled) << status->describe();
    EXPECT_EQ(status->code, 0) << shell->stderr_text();
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::milliseconds(sent->value("t0", 0LL)));
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(seen - t0);
    std::cout << "exit seen " << after.count() << " ms after the install call\n";
    RecordProperty("exit_after_install_ms", static_cast<int>(after.count()));
    EXPECT_GE(after, std::chrono::milliseconds(900));
}

INSTANTIATE_TEST_SUITE_P(
    Kind, UpdateInstall,
    ::testing::Values(
        // 5 MiB and one byte: six full chunks of 1 MiB base64 and a short seventh.
        InstallCase{"AppImageRunsItself", "Tavlo Setup (x64).AppImage", "TavloSetupx64.AppImage", (5u << 20) + 1,
                    786432, true, ""},
        InstallCase{"ExeThroughCmd", "C:\\Downloads\\Tavlo Setup (x64).EXE", "TavloSetupx64.EXE", 300000, 65536, true,
                    "cmd"},
        InstallCase{"DebThroughXdgOpenWithoutTotal", "tavlo_1.0.0.18_amd64.deb", "tavlo_1.0.0.18_amd64.deb", 200000,
                    65536, false, "xdg-open"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// Bad input: every shape of name, size and data, in one run of the shell.

TEST_F(UpdateSpeechTest, BadInputGetsItsTextAndNothingIsWrittenOutsideTheUpdateFolder) {
    RecordingBin bin;
    bin.add("cmd");
    bin.add("xdg-open");
    // A link planted in the update folder, pointing out of it.
    const fs::path victim = "/tmp/victim.deb";
    { std::ofstream(victim) << "keep me"; }
    fs::create_directories(UPDATE_FOLDER);
    fs::permissions(UPDATE_FOLDER, fs::perms::owner_all);
    fs::create_symlink(victim, UPDATE_FOLDER / "planted.deb");

    Process* shell = start_shell(panel_url({{"s", "bad"}}), bin);
    ASSERT_NE(shell, nullptr);
    auto bad = report("bad");
    ASSERT_TRUE(bad);

    const std::string x128 = std::string(124, 'x') + ".exe";
    auto ok = [](const Json& v) { return Json{{"ok", true}, {"value", v}}; };
    auto no = [](const std::string& e) { return Json{{"ok", false}, {"error", e}}; };
    auto args = [](const char* key, const char* cmd) {
        return std::string("invalid args `") + key + "` for command `" + cmd + "`: ";
    };
    struct Expect {
        const char* label;
        Json outcome;         // exact, or
        std::string prefix;   // the error starts with this (the framework's decoding texts)
    };
    const std::string NO_DOWNLOAD = "no download in progress", BAD_NAME = "bad installer name",
                      BAD_KIND = "unsupported installer kind";
    const std::vector<Expect> table = {
        {"chunk-first", no(NO_DOWNLOAD), ""},
        {"install-first", no(NO_DOWNLOAD), ""},
        {"name-empty", no(BAD_NAME), ""},
        {"name-folder-only", no(BAD_NAME), ""},
        {"name-dots", no(BAD_NAME), ""},
        {"name-129", no(BAD_NAME), ""},
        {"name-suffix-only", no(BAD_KIND), ""},
        {"name-zip", no(BAD_KIND), ""},
        {"name-non-ascii", no(BAD_KIND), ""},
        {"name-number", {}, args("filename", "tavlo_update_begin")},
        {"name-missing", {}, args("filename", "tavlo_update_begin")},
        {"total-negative", {}, args("total", "tavlo_update_begin")},
        {"total-fraction", {}, args("total", "tavlo_update_begin")},
        {"total-text", {}, args("total", "tavlo_update_begin")},
        {"chunk-after-refusals", no(NO_DOWNLOAD), ""},
        {"name-128", ok((UPDATE_FOLDER / x128).string()), ""},
        {"traversal-slash", ok((UPDATE_FOLDER / "evil.deb").string()), ""},
        {"chunk-bad-char", no("bad base64"), ""},
        {"chunk-number", {}, args("data", "tavlo_update_chunk")},
        {"chunk-null", {}, args("data", "tavlo_update_chunk")},
        {"chunk-missing", {}, args("data", "tavlo_update_chunk")},
        {"chunk-bytes-body", {}, args("data", "tavlo_update_chunk")},
        {"chunk-abc", ok(3), ""},
        {"chunk-897", ok(900), ""},
        {"install-short", no("size mismatch"), ""},
        {"traversal-backslash", ok((UPDATE_FOLDER / "evil2.exe").string()), ""},
        {"install-empty", no("incomplete download"), ""},
        {"planted-link", no("Too many levels of symbolic links"), ""},
        {"chunk-after-link", ok(3), ""},
    };
    const Json& results = bad->at("results");
    ASSERT_EQ(results.size(), table.size()) << results.dump(1);
    for (std::size_t i = 0; i < table.size(); ++i) {
        Json got = results[i];
        ASSERT_EQ(got.value("label", ""), table[i].label);
        got.erase("label");
        if (table[i].prefix.empty()) {
            EXPECT_EQ(got, table[i].outcome) << table[i].label;
        } else {
            EXPECT_FALSE(got.value("ok", true)) << table[i].label;
            EXPECT_EQ(got.value("error", "").rfind(table[i].prefix, 0), 0u) << table[i].label << ": " << got.dump();
        }
    }

    // Only the named files in the update folder, with what was appended to them; the
    // link and what it points to are untouched; no installer was started.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(UPDATE_FOLDER)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"evil.deb", "evil2.exe", "planted.deb", x128}));
    EXPECT_EQ(read_file(UPDATE_FOLDER / "evil.deb"), "ABC" + std::string(897, 'z'));
    EXPECT_EQ(read_file(UPDATE_FOLDER / "evil2.exe"), "ABC") << "a refused begin keeps the download";
    EXPECT_TRUE(fs::is_symlink(UPDATE_FOLDER / "planted.deb"));
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::exists("/etc/cron.d/evil.deb"));
    for (const auto& e : fs::recursive_directory_iterator("/tmp", fs::directory_options::skip_permission_denied)) {
        const std::string n = e.path().filename().string();
        if (n.find("evil") != std::string::npos) {
            EXPECT_EQ(e.path().parent_path(), UPDATE_FOLDER) << e.path() << " written outside the update folder";
        }
    }
    EXPECT_TRUE(bin.calls("cmd").empty());
    EXPECT_TRUE(bin.calls("xdg-open").empty());
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
}

// ---------------------------------------------------------------------------------
// Speech

struct SpeechCase {
    const char* name;
    int which_exit;
};

class Speech : public UpdateSpeechTest, public ::testing::WithParamInterface<SpeechCase> {};

TEST_P(Speech, CommandsReachTheSpeechProgramWhenTheProbeFindsIt) {
    const bool present = GetParam().which_exit == 0;
    RecordingBin bin;
    bin.add("which", GetParam().which_exit);
    bin.add("spd-say");
    Process* shell = start_shell(panel_url({{"s", "speech"}}), bin);
    ASSERT_NE(shell, nullptr);
    auto speech = report("speech");
    ASSERT_TRUE(speech);

    // available twice, then speak (words), speak (blanks only), speak (long), stop.
    const Json null_ok = {{"ok", true}, {"value", nullptr}};
    const Json no_backend = {{"ok", false}, {"error", "no tts backend"}};
    const Json avail = {{"ok", true}, {"value", present}};
    const Json expected = present ? Json{avail, avail, null_ok, null_ok, null_ok, null_ok}
                                  : Json{avail, avail, no_backend, no_backend, no_backend, null_ok};
    EXPECT_EQ(speech->at("results"), expected);

    // The probe: once for both availability calls, then once per speak and stop.
    EXPECT_EQ(bin.calls("which"), std::vector<Args>(5, Args{"spd-say"}));

    if (!present) {
        EXPECT_TRUE(bin.calls("spd-say").empty());
        return;
    }
    const std::string words = " \u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627 ";  // blanks kept
    const std::string long_cut = std::string(399, 'a') + "\U0001F600";              // 400 characters
    auto calls = bin.wait_calls("spd-say", 5);
    ASSERT_EQ(calls.size(), 5u);
    // Each speak is preceded by a waited cancel; the speaking runs are not waited
    // for, so only the first call's place is fixed.
    EXPECT_EQ(calls[0], Args{"-C"});
    std::vector<Args> rest(calls.begin() + 1, calls.end()), expected_rest = {
        {"-C"}, {"-C"}, {"-r", "50", "-l", "fa", "--", words}, {"-r", "0", "-l", "en", "--", long_cut}};
    std::sort(rest.begin(), rest.end());
    std::sort(expected_rest.begin(), expected_rest.end());
    EXPECT_EQ(rest, expected_rest);
    EXPECT_EQ(shell->poll(), std::nullopt) << "the shell ended: " << shell->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Program, Speech,
                         ::testing::Values(SpeechCase{"Present", 0}, SpeechCase{"Missing", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavlo::e2e
