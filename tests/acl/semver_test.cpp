/*
 * Holds parse_semver to the strict form: accepted texts are split into three numbers, pre-release
 * and build, and other texts give no value.
 */
#include <gtest/gtest.h>

#include "framework/context.hpp"

namespace {

TEST(SemVer, ParsesCorePreReleaseAndBuild) {
    auto v = fw::parse_semver("1.0.0");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 0u);
    EXPECT_EQ(v->pre, "");
    EXPECT_EQ(v->build, "");

    // The pre-release starts at the first hyphen and ends at the plus sign, so the later hyphens
    // in "rc.1-x.0" and "build.007-a" belong to their identifiers.
    auto full = fw::parse_semver("10.20.30-rc.1-x.0+build.007-a");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->major, 10u);
    EXPECT_EQ(full->patch, 30u);
    EXPECT_EQ(full->pre, "rc.1-x.0");
    EXPECT_EQ(full->build, "build.007-a");  // build identifiers may carry leading zeros

    // This is the largest 64-bit unsigned value; the same number plus one is in the refused list
    // below.
    auto big = fw::parse_semver("18446744073709551615.0.0");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->major, 18446744073709551615ull);
}

TEST(SemVer, RefusesWhatIsNotStrict) {
    for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.01", "v1.0.0", " 1.0.0", "1.0.0 ",
                            "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0-a.", "1.0.0+b..c", "1.0.0-a_b",
                            "1.0.0+b+c", "1..0", "1.0.-1", "-1.0.0", "1.0.0-+b", "18446744073709551616.0.0",
                            "1.0.x"})
        EXPECT_FALSE(fw::parse_semver(bad)) << '"' << bad << '"';
    EXPECT_TRUE(fw::parse_semver("0.0.0-0"));
    EXPECT_TRUE(fw::parse_semver("1.0.0-0a"));  // alphanumeric, so a leading zero is fine
}

}  // namespace
