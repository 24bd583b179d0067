/*
 * Checks the sign-out marker, a decimal number of milliseconds kept as text in signed-out-at
 * inside a folder. The first two tests take the pure steps alone, parsing the text and choosing
 * the next value; the later ones go through the disk, where raising a marker depends on the value
 * already there. On POSIX systems the folder's mode, links and file owners are checked as well,
 * and whatever is refused reads as 0 and cannot be raised.
 */
#include "orvik/src/marker.hpp"

#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "orvik/src/clock.hpp"
#include "tests/orvik/test_util.hpp"

using orvik_test::TempDir;

namespace {

constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto I64_MIN = std::numeric_limits<std::int64_t>::min();

// A file that cannot be opened comes back as an empty string. Binary mode keeps the newline
// comparisons exact on Windows.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it.
void put(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(MarkerParse, Table) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    // One optional sign and decimal digits are accepted once the ends are trimmed; anything else
    // gives 0, the same as no marker. Overflow is not clamped: 9223372036854775808, one above the
    // maximum, gives 0 as well.
    for (const Case& c : {
             Case{"42\n", 42},
             Case{" 42\n", 42},
             Case{"+42", 42},
             Case{"-42\n", -42},
             Case{"\xC2\xA0" "42\xE3\x80\x80", 42},  // Unicode white space trims too
             Case{"9223372036854775807\n", I64_MAX},
             Case{"-9223372036854775808", I64_MIN},
             Case{"9223372036854775808", 0},
             Case{"4.2", 0},
             Case{"42a", 0},
             Case{"4 2", 0},
             Case{"", 0},
             Case{"\n", 0},
             Case{"+", 0},
             Case{"-", 0},
             Case{"+-5", 0},
             Case{"--5", 0},
             Case{"0x10", 0},
             Case{"42\xFF", 0},
         }) {
        EXPECT_EQ(orvik::parse_signed_out_at(c.text), c.value) << c.text;
    }
}

// The result is the larger of the clock and the old value plus one: from -7 at 1000 that is
// max(-6, 1000) = 1000. At the maximum it stays put instead of overflowing.
TEST(MarkerNext, GrowsByAtLeastOne) {
    EXPECT_EQ(orvik::next_signed_out_at(0, 1000), 1000);
    EXPECT_EQ(orvik::next_signed_out_at(1000, 1000), 1001);  // two sign-outs within one ms
    EXPECT_EQ(orvik::next_signed_out_at(5000, 1000), 5001);  // a marker from a clock ahead of ours
    EXPECT_EQ(orvik::next_signed_out_at(-7, 1000), 1000);
    EXPECT_EQ(orvik::next_signed_out_at(I64_MAX, 1000), I64_MAX);
}

TEST(Marker, ReadAndRaise) {
    TempDir tmp;
    auto dir = tmp / "signin";
    EXPECT_EQ(orvik::read_signed_out_at(dir), 0);  // no folder yet

    auto before = orvik::now_ms();
    auto first = orvik::raise_signed_out_marker(dir);
    ASSERT_TRUE(first);
    EXPECT_GE(*first, before);
    EXPECT_EQ(slurp(dir / "signed-out-at"), std::to_string(*first) + "\n");
    EXPECT_EQ(orvik::read_signed_out_at(dir), *first);

#ifndef _WIN32
    struct stat st{};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

    // This value lies far ahead of the clock, so each raise adds exactly one and the results can
    // be compared exactly.
    put(dir / "signed-out-at", " 99999999999999\n");
    EXPECT_EQ(orvik::raise_signed_out_marker(dir), 100000000000000);
    EXPECT_EQ(orvik::raise_signed_out_marker(dir), 100000000000001);

    put(dir / "signed-out-at", "9223372036854775807");
    EXPECT_EQ(orvik::raise_signed_out_marker(dir), I64_MAX);
    // The text put there had no newline, so the one found here shows that the file was written
    // again even though the value could not grow.
    EXPECT_EQ(slurp(dir / "signed-out-at"), "9223372036854775807\n");
}

#ifndef _WIN32
TEST(Marker, RefusesLinksAndOtherUsersFiles) {
    TempDir tmp;
    auto dir = tmp / "signin";
    ASSERT_TRUE(orvik::raise_signed_out_marker(dir));

    // A link in the marker's place is neither read nor written through.
    auto target = tmp / "elsewhere";
    put(target, "77\n");
    std::filesystem::remove(dir / "signed-out-at");
    std::filesystem::create_symlink(target, dir / "signed-out-at");
    EXPECT_EQ(orvik::read_signed_out_at(dir), 0);
    EXPECT_FALSE(orvik::raise_signed_out_marker(dir));
    EXPECT_EQ(slurp(target), "77\n");

    // A link in the folder's place to a folder others may open.
    auto real = tmp / "real";
    std::filesystem::create_directory(real);
    // Set explicitly, because the umask decides the mode create_directory leaves.
    ASSERT_EQ(chmod(real.c_str(), 0755), 0);
    put(real / "signed-out-at", "77\n");
    std::filesystem::create_directory_symlink(real, tmp / "linked");
    EXPECT_EQ(orvik::read_signed_out_at(tmp / "linked"), 0);
    EXPECT_FALSE(orvik::raise_signed_out_marker(tmp / "linked"));
    EXPECT_EQ(slurp(real / "signed-out-at"), "77\n");
    // ... and to a private one: read and written through.
    ASSERT_EQ(chmod(real.c_str(), 0700), 0);
    EXPECT_EQ(orvik::read_signed_out_at(tmp / "linked"), 77);
    // A failed raise becomes 0 and so fails the comparison.
    EXPECT_GT(orvik::raise_signed_out_marker(tmp / "linked").value_or(0), 77);

    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    // The link has to go first, or put would write through it into its target.
    std::filesystem::remove(dir / "signed-out-at");
    put(dir / "signed-out-at", "77\n");
    ASSERT_EQ(chown((dir / "signed-out-at").c_str(), 54321, 54321), 0);
    // Root could read this file whatever its mode, so the 0 comes from the owner check and not
    // from a failed open.
    EXPECT_EQ(orvik::read_signed_out_at(dir), 0);
    EXPECT_FALSE(orvik::raise_signed_out_marker(dir));
    EXPECT_EQ(slurp(dir / "signed-out-at"), "77\n");

    ASSERT_EQ(chown(real.c_str(), 54321, 54321), 0);
    EXPECT_EQ(orvik::read_signed_out_at(real), 0);
    EXPECT_FALSE(orvik::raise_signed_out_marker(real));
}
#endif

}  // namespace
