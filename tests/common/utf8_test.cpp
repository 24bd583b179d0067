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

// The encoder and the strict decoder are shared with orvik: each length boundary both
// ways, and a failed decode that leaves the position where it was.
TEST(Utf8, EncodesAndDecodesEveryLengthBoundary) {
    const std::pair<char32_t, std::string> cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},           {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},      {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [cp, bytes] : cases) {
        std::string out = "<";
        tavlo::append_utf8(out, cp);
        EXPECT_EQ(out, "<" + bytes) << std::hex << static_cast<std::uint32_t>(cp);
        std::size_t pos = 1;
        char32_t back = 0;
        EXPECT_TRUE(tavlo::decode_utf8_scalar(out, pos, back));
        EXPECT_EQ(back, cp);
        EXPECT_EQ(pos, out.size());
    }
    for (std::string bad : {"x\xC1\xBF", "x\xE0\x9F\xBF", "x\xED\xBF\xBF", "x\xF4\x90\x80\x80", "x\xF0\x90\x80"}) {
        std::size_t pos = 1;
        char32_t out = 'q';
        EXPECT_FALSE(tavlo::decode_utf8_scalar(bad, pos, out)) << bad;
        EXPECT_EQ(pos, 1u);
        EXPECT_EQ(out, U'q');
    }
}
