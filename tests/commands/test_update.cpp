// The update commands end to end on real files, with doubles for the launchers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "src/main/commands/update.hpp"
#include "tests/commands/doubles.hpp"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::Doubles;
using V = std::vector<std::string>;

std::string b64(const std::string& raw) {
    static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(raw[i]) << 16;
        if (i + 1 < raw.size()) v |= static_cast<unsigned char>(raw[i + 1]) << 8;
        if (i + 2 < raw.size()) v |= static_cast<unsigned char>(raw[i + 2]);
        out += A[v >> 18 & 63];
        out += A[v >> 12 & 63];
        out += i + 1 < raw.size() ? A[v >> 6 & 63] : '=';
        out += i + 2 < raw.size() ? A[v & 63] : '=';
    }
    return out;
}

std::string os_text(int e) { return std::strerror(e); }

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        old_tmp = old ? std::optional<std::string>(old) : std::nullopt;
        tmp = d.dir() / "tmp";
        fs::create_directories(tmp);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        folder = tmp / "tavlo-update";
        d.add("cmd");
        d.add("xdg-open");
    }
    void TearDown() override {
        if (old_tmp) ::setenv("TMPDIR", old_tmp->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    std::string begin(const std::string& name, std::uint64_t total = 0) {
        auto r = tavlo_update_begin(slot, name, total);
        EXPECT_TRUE(r) << r.error();
        return r ? r.value() : "";
    }
    fw::Fallible<std::uint64_t> chunk(const std::string& data) {
        return tavlo_update_chunk(slot, data, [this](const UpdateProgress& p) { events.push_back(p); });
    }
    fw::Fallible<std::string> install() {
        return tavlo_update_install(slot, [this] { ++exits; });
    }

    Doubles d;
    std::optional<std::string> old_tmp;
    fs::path tmp, folder;
    UpdateSlot slot;
    std::vector<UpdateProgress> events;
    int exits = 0;
};

TEST_F(UpdateTest, ExeIsWrittenPrivatelyCheckedAndStartedThroughCmd) {
    const std::string body = "MZ installer \x01\x02\xFF bytes";
    const std::string path = begin("Tavlo Setup (x64).EXE", body.size());
    EXPECT_EQ(path, (folder / "TavloSetupx64.EXE").string());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    auto first = chunk(b64(body.substr(0, 10)));
    auto second = chunk(b64(body.substr(10)));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.value(), 10u);
    EXPECT_EQ(second.value(), body.size());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].percent, static_cast<int>(std::lround(1000.0 / body.size())));
    EXPECT_EQ(events[1].received, body.size());
    EXPECT_EQ(events[1].total, body.size());
    EXPECT_EQ(events[1].percent, 100);
    EXPECT_EQ(testing::read_text(path), body);

    auto installed = install();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value(), path);
    EXPECT_EQ(exits, 1);
    auto calls = d.wait_for_calls("cmd", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (V{"/C", "start", "", path, "/S", "/UPDATE", "/R"}));
    EXPECT_EQ(calls[0].in, testing::own_fd(0));
    EXPECT_EQ(calls[0].out, "/dev/null");
    EXPECT_EQ(calls[0].err, "/dev/null");
    EXPECT_TRUE(slot.download);  // the slot keeps the download
}

TEST_F(UpdateTest, AppImageRunsItselfAndDebGoesToXdgOpen) {
    const fs::path started = d.dir() / "appimage-started";
    const std::string script = "#!/bin/sh\necho \"$#\" > '" + started.string() + "'\n";
    const std::string path = begin("tavlo.AppImage");  // no total announced
    ASSERT_TRUE(chunk(b64(script)));
    EXPECT_EQ(events.back().percent, -1);
    ASSERT_TRUE(install());
    for (int i = 0; i < 200 && testing::read_text(started).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(testing::read_text(started), "0\n");  // started with no arguments
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);

    const std::string deb = begin("tavlo_1.0_amd64.deb");
    ASSERT_TRUE(chunk(b64("!<arch>\n")));
    ASSERT_TRUE(install());
    auto calls = d.wait_for_calls("xdg-open", 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, V{deb});
    EXPECT_EQ(exits, 2);
}

TEST_F(UpdateTest, ChunkRules) {
    EXPECT_EQ(chunk("QUJD").error(), "no download in progress");
    const std::string path = begin("a.msi", 1000);
    EXPECT_EQ(chunk("QUJ-").error(), "bad base64");
    EXPECT_EQ(chunk("QUJD").value(), 3u);
    EXPECT_EQ(chunk("QUI=QUJD").value(), 5u);
    EXPECT_EQ(chunk("QUJ D").value(), 8u);
    EXPECT_EQ(chunk("").value(), 8u);  // nothing appended, an event all the same
    EXPECT_EQ(testing::read_text(path), "ABCABABC");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].received, 8u);
    EXPECT_EQ(events[3].percent, 1);  // 0.8 % rounds to 1
}

TEST_F(UpdateTest, ChunksShareOneDecodeBuffer) {
    const std::string path = begin("a.deb", 0);
    const std::size_t chunk_bytes = 768u << 10;
    const std::string zeros(chunk_bytes / 3 * 4, 'A');
    ASSERT_TRUE(chunk(zeros));
    const unsigned char* buffer = slot.decoded.data();
    ASSERT_TRUE(chunk("QUJD"));
    ASSERT_TRUE(chunk(zeros));
    EXPECT_EQ(slot.decoded.data(), buffer);
    // An outsized chunk is decoded apart: the slot keeps the buffer it had.
    const std::size_t outsized_bytes = (MAX_KEPT_DECODE_BUFFER / 3 + 1) * 3;
    ASSERT_TRUE(chunk(std::string(outsized_bytes / 3 * 4, 'A')));
    EXPECT_EQ(slot.decoded.data(), buffer);
    EXPECT_EQ(slot.decoded.size(), base64_decoded_capacity(zeros.size()));
    ASSERT_TRUE(chunk("QUJD"));

    const std::string text = testing::read_text(path);
    ASSERT_EQ(text.size(), 2 * chunk_bytes + outsized_bytes + 6);
    EXPECT_EQ(text.substr(chunk_bytes, 3), "ABC");
    EXPECT_EQ(text.substr(text.size() - 3), "ABC");
    EXPECT_EQ(text.find_first_not_of('\0', chunk_bytes + 3), text.size() - 3);
}

TEST_F(UpdateTest, InstallRefusals) {
    EXPECT_EQ(install().error(), "no download in progress");
    begin("a.exe");
    EXPECT_EQ(install().error(), "incomplete download");  // nothing received: size 0
    begin("b.exe", 1000);
    ASSERT_TRUE(chunk(b64(std::string(900, 'x'))));
    EXPECT_EQ(install().error(), "size mismatch");
    fs::remove(d.dir() / "bin" / "cmd");
    begin("c.exe", 3);
    ASSERT_TRUE(chunk("QUJD"));
    EXPECT_EQ(install().error(), "Failed to start installer: No such file or directory");
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateTest, SecondBeginStartsOverAndLeavesTheFirstFile) {
    const std::string first = begin("one.exe");
    ASSERT_TRUE(chunk("QUJD"));
    const std::string second = begin("two.exe");
    EXPECT_EQ(slot.download->received, 0u);
    EXPECT_EQ(chunk("QUI=").value(), 2u);
    EXPECT_EQ(testing::read_text(first), "ABC");
    EXPECT_EQ(testing::read_text(second), "AB");
    // The same name again truncates its file.
    begin("two.exe");
    EXPECT_EQ(fs::file_size(second), 0u);
}

TEST_F(UpdateTest, FolderThatIsALinkOrOpenToOthersIsRefused) {
    const fs::path elsewhere = d.dir() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_EQ(tavlo_update_begin(slot, "a.exe", 0).error(), os_text(ELOOP));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(slot.download);

    fs::remove(folder);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);  // 0777
    EXPECT_EQ(tavlo_update_begin(slot, "a.exe", 0).error(), os_text(EPERM));

    fs::permissions(folder, fs::perms::owner_all);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_EQ(tavlo_update_begin(slot, "a.exe", 0).error(), os_text(EPERM));
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
    EXPECT_TRUE(tavlo_update_begin(slot, "a.exe", 0));
}

TEST_F(UpdateTest, LinksAtTheInstallerPathAreNeverFollowed) {
    const fs::path victim = d.dir() / "victim";
    testing::write_text(victim, "keep me");
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    fs::create_symlink(victim, folder / "a.exe");
    EXPECT_EQ(tavlo_update_begin(slot, "a.exe", 0).error(), os_text(ELOOP));

    // A link put in place of the file after it was created.
    const std::string path = begin("b.exe");
    ASSERT_TRUE(chunk("QUJD"));
    fs::remove(path);
    fs::create_symlink(victim, path);
    EXPECT_EQ(chunk("QUJD").error(), os_text(ELOOP));
    EXPECT_EQ(slot.download->received, 3u);
    EXPECT_EQ(install().error(), "incomplete download");
    EXPECT_EQ(testing::read_text(victim), "keep me");
    EXPECT_EQ(exits, 0);
}

TEST_F(UpdateTest, AFileChangedOnDiskIsNotStarted) {
    const std::string path = begin("a.exe", 6);
    ASSERT_TRUE(chunk(b64("ABCDEF")));
    testing::write_text(path, "ABCDEX");  // same size, same file, other bytes
    EXPECT_EQ(install().error(), "incomplete download");

    // Another file of the same content under the name: not the file that was written.
    const std::string again = begin("b.exe", 6);
    ASSERT_TRUE(chunk(b64("ABCDEF")));
    fs::rename(again, again + ".old");  // kept, so that its inode number is not reused
    testing::write_text(again, "ABCDEF");
    EXPECT_EQ(chunk("").error(), std::string(platform::FILE_REPLACED_TEXT));
    EXPECT_EQ(install().error(), "incomplete download");

    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(d.calls("cmd").empty());
}

TEST(DelayedExit, WaitsAboutNineTenthsOfASecond) {
    std::atomic<bool> called{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread t(delayed_exit_with, [&] { called = true; });
    t.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(called);
    EXPECT_GE(elapsed, std::chrono::milliseconds(850));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
}  // namespace tavlo
