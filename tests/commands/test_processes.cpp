// The process layer and the commands that start programs, against recording doubles.
#include <dirent.h>
#include <gtest/gtest.h>

#include "src/main/boot_language.hpp"
#include "src/main/commands/tts.hpp"
#include "src/main/platform/process.hpp"
#include "tests/commands/doubles.hpp"

namespace tavlo {
namespace {

using testing::Doubles;
using testing::own_fd;
using V = std::vector<std::string>;

const std::string DEV_NULL = "/dev/null";

// Each stream carries 300000 bytes, more than a Linux pipe's usual 64 KiB. A parent that read
// standard output to its end first would wait forever, because the child would be stuck writing
// its error stream. Exit code 3 also shows that a non-zero status still counts as a completed run.
TEST(Process, CapturesOutputAndErrorApartWithoutDeadlock) {
    platform::ProcessSpec spec;
    spec.program = "sh";
    // More than a pipe holds on both streams, the error stream first.
    spec.args = {"-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; exit 3"};
    spec.stdout_mode = platform::Stdio::Capture;
    spec.stderr_mode = platform::Stdio::Capture;
    auto ran = platform::run_and_wait(spec);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran.value().exited);
    EXPECT_EQ(ran.value().exit_code, 3);
    EXPECT_EQ(ran.value().out, std::string(300000, 'o'));
    EXPECT_EQ(ran.value().err, std::string(300000, 'e'));
}

// No shell may expand or split these arguments. The double logs each one as hexadecimal, so the
// empty argument and the one with a line feed survive its line-based log.
TEST(Process, ArgumentsReachTheProgramUntouched) {
    Doubles d;
    d.add("probe");
    platform::ProcessSpec spec;
    spec.program = "probe";
    spec.args = {"", "two words", "$HOME", "*", "a\"b'c\\d", "line\nfeed", "; rm -rf /"};
    ASSERT_TRUE(platform::run_and_wait(spec));
    auto calls = d.calls("probe");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, spec.args);
}

// A program that cannot be started is an error of the call itself, with the system's own wording.
// That holds for the detached start too, which therefore has to learn of the failure before it
// returns.
TEST(Process, StartFailuresGiveTheSystemText) {
    platform::ProcessSpec spec;
    spec.program = "tavlo-no-such-program";
    auto ran = platform::run_and_wait(spec);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), "No such file or directory");
    spec.program = "/nonexistent/dir/prog";
    EXPECT_EQ(platform::spawn_detached(spec).error(), "No such file or directory");
    testing::TempDir dir;
    const auto plain = dir.path / "plain";
    testing::write_text(plain, "#!/bin/sh\n");
    // The file is there and has a script's first line, but lacks execute permission, which gives a
    // different error from a missing file.
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    spec.program = plain.string();  // not executable
    EXPECT_EQ(platform::spawn_detached(spec).error(), "Permission denied");
}

// Counts this process's children that have ended but have not been waited for, by going through
// the stat file of each process in /proc.
int zombie_children() {
    int count = 0;
    const std::string me = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    while (dirent* e = ::readdir(proc)) {
        std::string stat = testing::read_text(std::string("/proc/") + e->d_name + "/stat");
        // The program name stands in parentheses and may itself contain spaces or a ")", so the
        // fields are counted from the last one. In "12 (a) b) Z 7" that leaves "Z 7", the state
        // and the parent's id.
        auto close = stat.rfind(')');
        // Entries in /proc that are not processes have no such file and read as empty text; a
        // process that ended meanwhile does too.
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        count += state == "Z" && ppid == me;
    }
    ::closedir(proc);
    return count;
}

// An ended child stays a zombie until its parent waits for it, and a detached start leaves the
// caller nothing to wait on. The loop allows about 5 s for the reaping to happen elsewhere.
TEST(Process, DetachedChildrenAreReaped) {
    platform::ProcessSpec spec;
    spec.program = "true";
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(platform::spawn_detached(spec));
    int zombies = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if ((zombies = zombie_children()) == 0) break;
    }
    EXPECT_EQ(zombies, 0);
}

TEST(Process, OwnExecutable) {
    auto exe = platform::current_executable();
    ASSERT_TRUE(exe);
    // The expected name is this test binary's own, so renaming the binary means changing it here.
    EXPECT_EQ(std::filesystem::path(exe.value()).filename(), "tavlo_commands_test");
}

class TtsTest : public ::testing::Test {
protected:
    // The "which" double exits with 0, so the speech program counts as present unless a test sets
    // another code. The "spd-say" double blocks only when its first argument is -r, until the
    // release file exists or about 5 s have passed; a cancel run with -C ends at once.
    void SetUp() override {
        d.add("which");
        // Speaking waits until the test lets it go, so a waiting caller would show.
        d.add("spd-say", "[ \"$1\" = -r ] && for i in $(seq 100); do [ -e '" + (d.dir() / "release").string() +
                             "' ] && break; sleep 0.05; done");
    }
    // Only the file's existence matters, so it is left empty.
    void release() { testing::write_text(d.dir() / "release", ""); }
    Doubles d;
};

TEST_F(TtsTest, SpeakProbesCancelsThenSpeaksWithoutWaiting) {
    auto r = tts_speak("  salam donya  ", std::string("fa-IR"), 1.5f);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r.value().is_null());

    auto which = d.calls("which");
    ASSERT_EQ(which.size(), 1u);
    EXPECT_EQ(which[0].args, V{"spd-say"});
    EXPECT_EQ(which[0].out, DEV_NULL);
    EXPECT_EQ(which[0].err, DEV_NULL);

    auto spd = d.calls("spd-say");
    // Doubles sleep 0.2 s before they record, so the speaking run may or may not be in the log
    // yet. The cancel run must be there and finished.
    ASSERT_GE(spd.size(), 1u);
    EXPECT_EQ(spd[0].args, V{"-C"});
    EXPECT_TRUE(spd[0].finished);  // waited for
    // The cancel run inherits this process's streams, while the probe and the speaking run have
    // theirs discarded.
    EXPECT_EQ(spd[0].out, own_fd(1));
    EXPECT_EQ(spd[0].err, own_fd(2));
    // The speaking run has not finished when the command returns.
    EXPECT_LE(spd.size(), 2u);
    if (spd.size() == 2) {
        EXPECT_FALSE(spd[1].finished);
    }

    release();
    spd = d.wait_for_calls("spd-say", 2);
    ASSERT_EQ(spd.size(), 2u);
    // Rate 1.5 becomes 50, "fa-IR" is reduced to "fa", and the spaces around the text are kept.
    EXPECT_EQ(spd[1].args, (V{"-r", "50", "-l", "fa", "--", "  salam donya  "}));
    EXPECT_EQ(spd[1].out, DEV_NULL);
    EXPECT_EQ(spd[1].err, DEV_NULL);
}

// 399 emoji and "ab" make 401 scalar values, one too many, so just the final "b" goes: 1597 of
// 1598 bytes stay. A limit counted in bytes or UTF-16 units would cut far earlier.
TEST_F(TtsTest, TextIsCutToFourHundredScalarValues) {
    std::string text;
    for (int i = 0; i < 399; ++i) text += "\xF0\x9F\x98\x80";  // outside the BMP: one each
    text += "ab";
    ASSERT_TRUE(tts_speak(text, std::nullopt, std::nullopt));
    release();
    auto spd = d.wait_for_calls("spd-say", 2);
    ASSERT_EQ(spd.size(), 2u);
    EXPECT_EQ(spd[1].args.back(), text.substr(0, text.size() - 1));
    EXPECT_EQ(spd[1].args, (V{"-r", "0", "--", text.substr(0, text.size() - 1)}));
}

// Whatever the page sends is spoken as text: spd-say takes every argument after "--"
// as text, so texts that look like its options cannot change what it does.
TEST_F(TtsTest, TextsThatLookLikeOptionsAreSpokenAsText) {
    // Released beforehand, so that no speaking run blocks and each can be waited for in turn.
    release();
    const std::string texts[] = {"-5 degrees", "- item one", "-C", "--", "-r 100", "--help"};
    std::size_t runs = 0;
    for (const auto& text : texts) {
        ASSERT_TRUE(tts_speak(text, std::string("en"), std::nullopt)) << text;
        // Each text adds a cancel run and a speaking run, so the third text's pair sits at indexes
        // 4 and 5. Waiting for both to finish keeps the next text's records from mixing in.
        runs += 2;
        auto spd = d.wait_for_calls("spd-say", runs);
        ASSERT_EQ(spd.size(), runs) << text;
        EXPECT_EQ(spd[runs - 2].args, V{"-C"}) << text;
        EXPECT_EQ(spd[runs - 1].args, (V{"-r", "0", "-l", "en", "--", text}));
    }
}

// The text includes an ideographic space and a no-break space, so blankness is judged by Unicode,
// not ASCII. Even the cancel run is left out.
TEST_F(TtsTest, BlankTextSpeaksNothingButStillProbes) {
    auto r = tts_speak(" \n\t\u3000\u00A0 ", std::string("en"), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(d.calls("which").size(), 1u);
    EXPECT_TRUE(d.calls("spd-say").empty());
}

TEST_F(TtsTest, StopCancelsWhenTheProgramIsThere) {
    ASSERT_TRUE(tts_stop());
    EXPECT_EQ(d.calls("which").size(), 1u);
    auto spd = d.calls("spd-say");
    ASSERT_EQ(spd.size(), 1u);
    EXPECT_EQ(spd[0].args, V{"-C"});
    EXPECT_TRUE(spd[0].finished);
}

// A failing probe makes speaking an error, but stopping still succeeds, as there is nothing to
// stop. Two probes are logged because each command asks afresh.
TEST_F(TtsTest, WithoutTheSpeechProgram) {
    d.set_exit_code("which", 1);
    auto speak = tts_speak("hello", std::nullopt, std::nullopt);
    ASSERT_FALSE(speak);
    EXPECT_EQ(speak.error(), "no tts backend");
    auto stop = tts_stop();
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop.value().is_null());
    EXPECT_TRUE(d.calls("spd-say").empty());
    EXPECT_EQ(d.calls("which").size(), 2u);
}

// The probe double still answers yes after the program is removed, so the error must come from the
// failed start, not from the probe.
TEST_F(TtsTest, ProbeSaysYesButSpeakingCannotStart) {
    std::filesystem::remove(d.dir() / "bin" / "spd-say");
    auto speak = tts_speak("hello", std::nullopt, std::nullopt);
    ASSERT_FALSE(speak);
    EXPECT_EQ(speak.error(), "No such file or directory");
}

TEST_F(TtsTest, AvailabilityProbesOnceForTheProcess) {
    // The only test that touches the process-wide cache.
    auto first = tts_available();
    // Were the probe run again, it would now say no; the second answer stays true because the
    // first was kept. Another test asking for availability earlier in the process would upset the
    // count of one.
    d.set_exit_code("which", 1);
    auto second = tts_available();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first.value());
    EXPECT_TRUE(second.value());
    EXPECT_EQ(d.calls("which").size(), 1u);
}

class RegTest : public ::testing::Test {
protected:
    // The double keeps its call count in reg.n: with no such file yet, the first call computes 0 +
    // 1 and prints reg.1.
    void SetUp() override {
        // Prints reg.<n> for its n-th call, and noise on its error stream.
        const std::string dir = d.dir().string();
        d.add("reg", "n=$(($(cat '" + dir + "/reg.n' 2>/dev/null || echo 0) + 1)); echo $n > '" + dir +
                         "/reg.n'; cat '" + dir + "/reg.'$n 2>/dev/null; echo 'ERROR: noise 1033' >&2");
        d.set_exit_code("reg", 1);  // its status is not looked at
    }
    // Answers must be written before the search starts; a call without one prints nothing on
    // standard output.
    void answer(int n, const std::string& out) { testing::write_text(d.dir() / ("reg." + std::to_string(n)), out); }
    Doubles d;
};

TEST_F(RegTest, QueriesEachCandidateUntilANumber) {
    answer(1, "");  // nothing on standard output: next candidate
    answer(2, "\r\nHKEY_CURRENT_USER\\Software\\tavlo\\Tavlo-adnetwork\r\n"
              "    Installer Language    REG_SZ    1065\r\n\r\n");
    // The empty first answer moves the search on to the second key, where 1065 gives "fa".
    EXPECT_EQ(find_boot_language("Tavlo-adnetwork", std::string("Maker"), "ex.tavlo.desktop.adnetwork"), "fa");
    auto calls = d.calls("reg");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (V{"query", "HKCU\\Software\\Maker\\Tavlo-adnetwork", "/v", "Installer Language"}));
    EXPECT_EQ(calls[1].args, (V{"query", "HKCU\\Software\\tavlo\\Tavlo-adnetwork", "/v", "Installer Language"}));
    EXPECT_EQ(calls[0].in, DEV_NULL);
    // A pipe's link in /proc reads "pipe:" and a number, and rfind from position 0 makes this a
    // starts-with test.
    EXPECT_EQ(calls[0].out.rfind("pipe:", 0), 0u);  // captured
    EXPECT_EQ(calls[0].err.rfind("pipe:", 0), 0u);
}

// 1031 gives no language here, yet it ends the search: going on would reach 1065 and return "fa".
TEST_F(RegTest, AnyNumberStopsTheSearch) {
    answer(1, "    Installer Language    REG_SZ    1031\r\n");
    answer(2, "1065");
    EXPECT_EQ(find_boot_language("P", std::string("Maker"), "ex.tavlo"), "");
    EXPECT_EQ(d.calls("reg").size(), 1u);
}

TEST_F(RegTest, UnreadableValuesAndAMissingProgramGiveNothing) {
    // 0x429 is 1065 in hexadecimal, but only a decimal number counts, so both candidates are asked
    // and neither gives a language.
    answer(1, "REG_SZ 0x429");
    answer(2, "REG_SZ fa");
    EXPECT_EQ(find_boot_language("P", std::string("Maker"), "ex.tavlo"), "");
    EXPECT_EQ(d.calls("reg").size(), 2u);
    // With the program gone, the failed start gives the same empty result as an unreadable value.
    std::filesystem::remove(d.dir() / "bin" / "reg");
    EXPECT_EQ(find_boot_language("P", std::string("Maker"), "ex.tavlo"), "");
}

}  // namespace
}  // namespace tavlo
