// The shell's platform layer behind its one interface: the same cases on Linux and on
// Windows (under Wine), plus what only Windows has (the hidden reg run, the installer
// start through cmd).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "src/main/boot_language.hpp"
#include "src/main/platform/private_files.hpp"
#include "src/main/platform/process.hpp"
#include "src/main/platform/ui_language.hpp"
#include "src/main/title.hpp"
#include "tests/orvik/test_util.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;
using orvik_test::TempDir;

const std::string ARGS_DOUBLE = orvik_test::beside_self(ARGS_DOUBLE_PATH).string();

// The program name is kept apart from the arguments, so args can be compared directly with the
// list a test passed in.
struct Report {
    std::string program;
    V args;
};

// Each pair of digits becomes one byte: "c3bc" gives 0xC3 0xBC. An odd digit at the end is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw, which fails the
// test.
std::string unhex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Hexadecimal text holds no line feed, so std::getline cannot split an argument that contains one.
// A bare "arg=" line still adds an entry, which is how empty arguments are counted.
Report parse_report(const std::string& text) {
    Report r;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("program=", 0) == 0) r.program = unhex(line.substr(8));
        else if (line.rfind("arg=", 0) == 0) r.args.push_back(unhex(line.substr(4)));
    }
    return r;
}

// Binary mode keeps CR LF pairs as they are. A file that cannot be opened reads as empty text, so
// callers check that it exists where that matters.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

platform::ProcessSpec captured(V args) {
    platform::ProcessSpec spec;
    spec.program = ARGS_DOUBLE;
    spec.args = std::move(args);
    spec.stdin_mode = platform::Stdio::Null;
    spec.stdout_mode = platform::Stdio::Capture;
    spec.stderr_mode = platform::Stdio::Capture;
    return spec;
}

// The values aim at separate quoting rules. In "a b\\" the blank forces quotes, so the last
// backslash must be doubled or it would escape the closing quote. The literal "\xC3\xBC" "ber" is
// split because the hex escape would otherwise swallow the "be" after it.
TEST(Process, ArgumentsArriveAsTheyWereGiven) {
    // On Windows each goes through the command-line quoting and the child's parser.
    const V args = {"",          "two words",    "a\"b",       "trailing\\", "a b\\",     "\\\\server\\share\\",
                    "x\\\"y",    "tab\there",    "\"",         "\\",         "\" \"",     "line\nfeed",
                    "%PATH%",    "^&|<>()",      "$HOME *",    "/S",         "\xC3\xBC" "ber", "  "};
    auto ran = platform::run_and_wait(captured(args));
    ASSERT_TRUE(ran) << ran.error();
    // Comparing whole vectors checks count and order too, so a dropped empty argument or one split
    // at a blank fails here.
    EXPECT_EQ(parse_report(ran.value().out).args, args);
}

TEST(Process, CapturesBothStreamsAndTheExitCode) {
    auto ran = platform::run_and_wait(captured({"--exit", "3"}));
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran.value().exited);
    EXPECT_EQ(ran.value().exit_code, 3);
    // The double reports before it acts on --exit, so the switch and its number show up as
    // ordinary arguments.
    EXPECT_EQ(parse_report(ran.value().out).args, (V{"--exit", "3"}));
    EXPECT_EQ(ran.value().err, "to stderr");
}

// Failure to start has to come back as an error, not as a child that ran and exited with some
// code. A bare name and a path in a folder that does not exist are tried, each through a different
// start function.
TEST(Process, MissingProgramIsAnErrorText) {
    platform::ProcessSpec spec;
    spec.program = "tavlo-no-such-program";
    auto ran = platform::run_and_wait(spec);
    ASSERT_FALSE(ran);
    EXPECT_FALSE(ran.error().empty());
    TempDir tmp;
    spec.program = (tmp / "missing" / "prog").string();
    auto spawned = platform::spawn_detached(spec);
    ASSERT_FALSE(spawned);
    EXPECT_FALSE(spawned.error().empty());
}

TEST(Process, OwnExecutable) {
    auto exe = platform::current_executable();
    ASSERT_TRUE(exe) << exe.error();
    EXPECT_TRUE(fs::exists(fs::u8path(exe.value()))) << exe.value();
    EXPECT_TRUE(fs::u8path(exe.value()).stem().string().starts_with("platform_")) << exe.value();
}

// The expected identifier comes from the test's environment, which also set the
// user's language (LC_ALL on Linux; Wine takes it from the same variable).
TEST(UiLanguage, IsTheUsersLanguage) {
    const char* want = std::getenv("TAVLO_EXPECT_UI_LANGUAGE");
    if (!want) GTEST_SKIP() << "run with TAVLO_EXPECT_UI_LANGUAGE and a language for the user";
    // Base 0 lets the variable be written as 1065 or 0x429, which are the same identifier. A
    // leading zero alone would mean octal.
    const auto id = static_cast<std::uint16_t>(std::strtoul(want, nullptr, 0));
    EXPECT_EQ(platform::user_default_ui_language(), id);
    EXPECT_EQ(window_title_for_ui_language(), window_title_for_language_id(id));
}

TEST(PrivateFiles, CreateAppendReadAndTruncate) {
    TempDir tmp;
    // The test makes neither folder itself, so create_private_file has to create both levels.
    const fs::path dir = tmp / "a" / "tavlo-update";
    auto id = platform::create_private_file(dir, "setup.exe");
    ASSERT_TRUE(id) << id.error();
    const fs::path path = dir / "setup.exe";
    // The length 12 is given because the text has a zero in its middle; it counts the 11
    // characters written plus the literal's terminating zero. The second block, at 70000 bytes, is
    // larger than 64 KiB, so a reader with a buffer of that size has to deliver it in pieces.
    const std::string first("MZ\r\n\0binary", 12), second(70000, 'x');
    ASSERT_TRUE(platform::append_to_file(path, id.value(), reinterpret_cast<const unsigned char*>(first.data()),
                                         first.size()));
    ASSERT_TRUE(platform::append_to_file(path, id.value(), reinterpret_cast<const unsigned char*>(second.data()),
                                         second.size()));
    std::string seen;
    // The callback may run several times, so it appends; only the joined bytes and the returned
    // total are checked.
    auto size = platform::read_checked_file(path, id.value(), [&](const unsigned char* d, std::size_t n) {
        seen.append(reinterpret_cast<const char*>(d), n);
    });
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size.value(), first.size() + second.size());
    EXPECT_EQ(seen, first + second);
    EXPECT_TRUE(platform::make_owner_executable(path, id.value()));

    // Created again: empty.
    auto again = platform::create_private_file(dir, "setup.exe");
    ASSERT_TRUE(again) << again.error();
    // The file held 12 + 70000 = 70012 bytes before this, so a size of zero shows that creating
    // over an existing file truncates it.
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(PrivateFiles, RefusesAFileThatWasReplaced) {
    TempDir tmp;
    auto id = platform::create_private_file(tmp.path(), "setup.msi");
    ASSERT_TRUE(id) << id.error();
    const fs::path path = tmp / "setup.msi";
    // Another file in its place: moving the first away keeps it alive, so the new one
    // cannot take its identity.
    fs::rename(path, tmp / "moved.msi");
    // The unnamed stream is closed at the end of this statement, so "other" is in the file before
    // the next call looks at it.
    std::ofstream(path, std::ios::binary) << "other";
    const unsigned char byte = 'x';
    auto appended = platform::append_to_file(path, id.value(), &byte, 1);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), platform::FILE_REPLACED_TEXT);
    auto read = platform::read_checked_file(path, id.value(), [](const unsigned char*, std::size_t) {});
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), platform::FILE_REPLACED_TEXT);
    // The refused append must not have written its byte before noticing the change.
    EXPECT_EQ(read_text(path), "other");

    fs::remove(path);
    EXPECT_FALSE(platform::append_to_file(path, id.value(), &byte, 1));  // gone: the system's text
}

TEST(PrivateFiles, FolderThatIsAFileIsRefused) {
    TempDir tmp;
    std::ofstream(tmp / "plain") << "x";
    auto r = platform::create_private_file(tmp / "plain", "setup.exe");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

#ifdef _WIN32
// The path type serves only as a converter here, from UTF-8 to the UTF-16 the registry calls take.
std::wstring wide(const std::string& s) { return fs::u8path(s).wstring(); }

// The real reg of the system, on a key of this test's own.
class RegQuery : public ::testing::Test {
protected:
    // Runs after a failed assertion too. The result is ignored because a test may already have
    // removed the key.
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wide("Software\\" + maker).c_str()); }
    // RegSetKeyValueW creates missing keys and wants the size in bytes with the terminating zero:
    // "1065" is (4 + 1) * 2 = 10. A failed assertion leaves only this helper, not the test that
    // called it.
    void set_value(const std::string& value) {
        const std::wstring key = wide("Software\\" + maker + "\\" + product), data = wide(value);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Installer Language", REG_SZ, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // No value is written under NoSuchMaker, so a hit has to come from the maker's name inside the
    // third argument.
    std::string find() { return find_boot_language(product, std::string("NoSuchMaker"), "ex." + maker + ".desktop.adnetwork"); }
    // The process id keeps test runs at the same time from sharing a key.
    const std::string maker = "tavlotest" + std::to_string(GetCurrentProcessId());
    const std::string product = "Tavlo-adnetwork";
};

TEST_F(RegQuery, ReadsTheInstallerLanguageThroughTheSecondCandidate) {
    struct Case {
        const char* value;
        const char* language;
    };
    // 1031 is German, a language without a result here. "0x429" equals 1065 but is refused, so the
    // value is read as decimal, with a plus sign allowed.
    for (const Case& c : {Case{"1065", "fa"}, Case{"1033", "en"}, Case{"1025", "ar"}, Case{"1031", ""},
                          Case{"+1065", "fa"}, Case{"0x429", ""}}) {
        set_value(c.value);
        EXPECT_EQ(find(), c.language) << c.value;
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, wide("Software\\" + maker).c_str());
    EXPECT_EQ(find(), "");
}

TEST(Installer, StartsThroughCmdWithItsSwitches) {
    // The temporary folder comes from the user's environment: blanks, brackets and cmd's
    // own operators in it must reach cmd as one path.
    for (const char* folder_name : {"A B (x86)", "R&D^1"}) {
        TempDir tmp;
        // Left unquoted, R&D^1 would be cut by cmd at the & into two commands and would lose its
        // ^.
        const fs::path folder = tmp / folder_name;
        fs::create_directories(folder);
        const fs::path installer = folder / "tavlo-setup.exe";
        fs::copy_file(fs::u8path(ARGS_DOUBLE), installer);
        const fs::path log = tmp / "installer.log";
        // The double inherits this variable through cmd and start. It needs the file because the
        // standard output is discarded below.
        orvik_test::ScopedEnv log_env("ARGS_DOUBLE_LOG", log.string());

        // The installer start's process: cmd, hidden, its output discarded, not waited for.
        platform::ProcessSpec spec;
        spec.program = "cmd";
        // The start command takes a first quoted argument as a window title. The empty one fills
        // that place, so the quoted installer path is run and not used as the title.
        spec.args = {"/C", "start", "", installer.string(), "/S", "/UPDATE", "/R"};
        spec.stdout_mode = platform::Stdio::Null;
        spec.stderr_mode = platform::Stdio::Null;
        spec.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
        ASSERT_TRUE(platform::spawn_detached(spec));

        // Waits at most 300 * 50 ms = 15 seconds. The double renames its finished report into
        // place, so once the log exists it can be read whole.
        for (int i = 0; i < 300 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(log)) << "the installer in " << folder_name << " did not start";
        Report r = parse_report(read_text(log));
        EXPECT_EQ(r.args, (V{"/S", "/UPDATE", "/R"})) << folder_name;
        EXPECT_EQ(fs::u8path(r.program), installer) << r.program;
    }
}
#endif

}  // namespace
}  // namespace tavlo
