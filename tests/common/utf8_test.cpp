#include "common/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, Validity) {
    EXPECT_TRUE(tavlo::is_valid_utf8("plain"));
    EXPECT_TRUE(tavlo::is_valid_utf8("\xD8\xB4\xD8\xA8\xDA\xA9\xD9\x87"));
    EXPECT_TRUE(tavlo::is_valid_utf8("\xEF\xBF\xBD"));
    EXPECT_TRUE(tavlo::is_valid_utf8("\xF0\x9F\x93\xA1"));
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"})
        EXPECT_FALSE(tavlo::is_valid_utf8(bad)) << bad;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(tavlo::trim_unicode_space(" \t\n0\r\n "), "0");
    EXPECT_EQ(tavlo::trim_unicode_space("\xE3\x80\x80" "a b\xC2\xA0"), "a b");
    EXPECT_EQ(tavlo::trim_unicode_space("\xE2\x80\xA8\xE2\x80\x89"), "");
    // A zero-width space is not white space.
    EXPECT_EQ(tavlo::trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(tavlo::trim_unicode_space(""), "");
}
