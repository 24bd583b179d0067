#include "orvik/src/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvik/src/clock.hpp"

using orvik::parse_shared_record;
using orvik::SharedRecord;

namespace {

const std::string TOKEN = "abcdefghijklmnop";  // 16 bytes

std::string object(const std::string& v, const std::string& user, const std::string& token,
                   const std::string& extra = "") {
    return "{\"v\":" + v + ",\"user_id\":\"" + user + "\",\"refresh_token\":\"" + token + "\"" + extra + "}";
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct Case {
    const char* name;
    std::string text;
    bool accepted;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ReaderTable : public ::testing::TestWithParam<Case> {};

TEST_P(ReaderTable, AcceptsOnlyWhatTheFormatAllows) {
    const auto& c = GetParam();
    EXPECT_EQ(parse_shared_record(c.text).has_value(), c.accepted) << c.text.substr(0, 200);
}

const std::string BASE = object("1", "u1", TOKEN, ",\"updated_at\":5");

INSTANTIATE_TEST_SUITE_P(
    Record, ReaderTable,
    ::testing::Values(
        Case{"base", BASE, true},
        Case{"any_member_order",
             "{\"updated_at\":5,\"refresh_token\":\"" + TOKEN + "\",\"user_id\":\"u1\",\"v\":1}", true},
        Case{"updated_at_optional", object("1", "u1", TOKEN), true},
        Case{"unknown_member_skipped", object("1", "u1", TOKEN, ",\"x\":{\"a\":[1,-2.5e3,{\"b\":null}],\"c\":true}"),
             true},
        Case{"unknown_member_must_be_well_formed", object("1", "u1", TOKEN, ",\"x\":tru"), false},
        Case{"unknown_member_twice_is_skipped", object("1", "u1", TOKEN, ",\"x\":1,\"x\":2"), true},
        Case{"v_twice", object("1", "u1", TOKEN, ",\"v\":1"), false},
        Case{"user_id_twice", object("1", "u1", TOKEN, ",\"user_id\":\"u1\""), false},
        Case{"updated_at_twice", object("1", "u1", TOKEN, ",\"updated_at\":1,\"updated_at\":1"), false},
        Case{"missing_v", "{\"user_id\":\"u1\",\"refresh_token\":\"" + TOKEN + "\"}", false},
        Case{"missing_user_id", "{\"v\":1,\"refresh_token\":\"" + TOKEN + "\"}", false},
        Case{"missing_token", "{\"v\":1,\"user_id\":\"u1\"}", false},
        Case{"v_2", object("2", "u1", TOKEN), false},
        Case{"v_0", object("0", "u1", TOKEN), false},
        Case{"v_256", object("256", "u1", TOKEN), false},
        Case{"v_negative", object("-1", "u1", TOKEN), false},
        Case{"v_fraction", object("1.0", "u1", TOKEN), false},
        Case{"v_exponent", object("1e0", "u1", TOKEN), false},
        Case{"v_string", object("\"1\"", "u1", TOKEN), false},
        Case{"v_true", object("true", "u1", TOKEN), false},
        Case{"user_id_number", "{\"v\":1,\"user_id\":7,\"refresh_token\":\"" + TOKEN + "\"}", false},
        Case{"user_id_object", "{\"v\":1,\"user_id\":{},\"refresh_token\":\"" + TOKEN + "\"}", false},
        Case{"updated_at_null", object("1", "u1", TOKEN, ",\"updated_at\":null"), false},
        Case{"updated_at_fraction", object("1", "u1", TOKEN, ",\"updated_at\":1.5"), false},
        Case{"updated_at_exponent", object("1", "u1", TOKEN, ",\"updated_at\":1e3"), false},
        Case{"updated_at_string", object("1", "u1", TOKEN, ",\"updated_at\":\"5\""), false},
        Case{"updated_at_max", object("1", "u1", TOKEN, ",\"updated_at\":9223372036854775807"), true},
        Case{"updated_at_min", object("1", "u1", TOKEN, ",\"updated_at\":-9223372036854775808"), true},
        Case{"updated_at_above_max", object("1", "u1", TOKEN, ",\"updated_at\":9223372036854775808"), false},
        Case{"array_3", "[1,\"u1\",\"" + TOKEN + "\"]", true},
        Case{"array_4", "[1,\"u1\",\"" + TOKEN + "\",7]", true},
        Case{"array_2", "[1,\"u1\"]", false},
        Case{"array_5", "[1,\"u1\",\"" + TOKEN + "\",7,8]", false},
        Case{"array_5_huge_last", "[1,\"u1\",\"" + TOKEN + "\",7,18446744073709551615]", false},
        Case{"array_null_updated_at", "[1,\"u1\",\"" + TOKEN + "\",null]", false},
        Case{"array_nested_element", "[1,\"u1\",[\"" + TOKEN + "\"]]", false},
        Case{"array_wrong_order", "[\"u1\",1,\"" + TOKEN + "\"]", false},
        Case{"empty_text", "", false},
        Case{"whitespace_only", " \n", false},
        Case{"top_level_string", "\"" + TOKEN + "\"", false},
        Case{"top_level_null", "null", false},
        Case{"trailing_comma", object("1", "u1", TOKEN, ","), false},
        Case{"surrounding_whitespace", " \t\r\n" + BASE + " \t\r\n", true},
        Case{"form_feed_is_not_whitespace", BASE + "\f", false},
        Case{"trailing_letter", BASE + "x", false},
        Case{"second_value", BASE + BASE, false},
        Case{"byte_order_mark", "\xEF\xBB\xBF" + BASE, false},
        Case{"comment", "/**/" + BASE, false},
        Case{"escapes_decoded", object("1", "\\u0075\\u0031", TOKEN), true},
        Case{"escape_decodes_to_bad_byte", object("1", "u\\u002e1", TOKEN), false},
        // The top-level object is the first level.
        Case{"nesting_128", object("1", "u1", TOKEN, ",\"x\":" + nested_arrays(127)), true},
        Case{"nesting_129", object("1", "u1", TOKEN, ",\"x\":" + nested_arrays(128)), false},
        Case{"user_id_64", object("1", std::string(64, 'a'), TOKEN), true},
        Case{"user_id_65", object("1", std::string(65, 'a'), TOKEN), false},
        Case{"user_id_empty", object("1", "", TOKEN), false},
        Case{"user_id_all_kinds", object("1", "Az09_-", TOKEN), true},
        Case{"user_id_dot", object("1", "a.b", TOKEN), false},
        Case{"token_15", object("1", "u1", std::string(15, 'a')), false},
        Case{"token_16", object("1", "u1", std::string(16, 'a')), true},
        Case{"token_4096", object("1", "u1", std::string(4096, 'a')), true},
        Case{"token_4097", object("1", "u1", std::string(4097, 'a')), false},
        Case{"token_all_specials", object("1", "u1", "Az09+-./=_~\\/Az09"), true},
        Case{"token_blank", object("1", "u1", "abcdefgh ijklmnop"), false},
        Case{"token_non_ascii", object("1", "u1", "abcdefghijklmno\xC3\xA9"), false},
        Case{"token_invalid_utf8", object("1", "u1", "abcdefghijklmno\xFF"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordReader, ReadsTheFields) {
    auto r = parse_shared_record(BASE);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (SharedRecord{1, "u1", TOKEN, 5}));

    auto arr = parse_shared_record("[1,\"u1\",\"" + TOKEN + "\"]");
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, (SharedRecord{1, "u1", TOKEN, 0}));
}

TEST(RecordWriter, WritesTheCompactForm) {
    SharedRecord r{1, "user-7", "abc/def+ghi=jkl~mno", 1700000000123};
    EXPECT_EQ(orvik::shared_record_to_json(r),
              "{\"v\":1,\"user_id\":\"user-7\",\"refresh_token\":\"abc/def+ghi=jkl~mno\",\"updated_at\":1700000000123}");
    auto text = orvik::shared_record_to_json(r);
    EXPECT_EQ(text.size(), 53 + r.user_id.size() + r.refresh_token.size() + 13);
    EXPECT_EQ(parse_shared_record(text), r);

    auto zero = orvik::shared_record_to_json(SharedRecord{1, "u", TOKEN, 0});
    EXPECT_TRUE(zero.ends_with(":0}"));
    EXPECT_EQ(zero.find(' '), std::string::npos);
    EXPECT_TRUE(orvik::shared_record_to_json(SharedRecord{1, "u", TOKEN, -42}).ends_with(":-42}"));
}

TEST(RecordWriter, EscapesWhatNoValidRecordHolds) {
    // Not a valid record, but the text must still be JSON that reads back to the same strings.
    SharedRecord r{1, "a\"b\\c\n\x01", "t\tu", 0};
    auto doc = nlohmann::json::parse(orvik::shared_record_to_json(r));
    EXPECT_EQ(doc["user_id"], r.user_id);
    EXPECT_EQ(doc["refresh_token"], r.refresh_token);
}

TEST(MakeSharedRecord, ChecksBothTextsAndStampsNow) {
    auto before = orvik::now_ms();
    auto r = orvik::make_shared_record("u1", TOKEN);
    auto after = orvik::now_ms();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->v, 1);
    EXPECT_EQ(r->user_id, "u1");
    EXPECT_EQ(r->refresh_token, TOKEN);
    EXPECT_GE(r->updated_at, before);
    EXPECT_LE(r->updated_at, after);

    EXPECT_FALSE(orvik::make_shared_record("", TOKEN));
    EXPECT_FALSE(orvik::make_shared_record("u.1", TOKEN));
    EXPECT_FALSE(orvik::make_shared_record("u1", "short"));
    EXPECT_FALSE(orvik::make_shared_record("u1", std::string(16, ' ')));
    EXPECT_TRUE(orvik::make_shared_record("u1", std::string(4096, '~')));
}

TEST(HasBadTokenByte, JudgesEveryByte) {
    EXPECT_FALSE(orvik::has_bad_token_byte(""));
    EXPECT_FALSE(orvik::has_bad_token_byte("AZaz09+-./=_~"));
    for (const char* bad : {" ", "\"", "%", "\x7f", "\x80", "a\nb", "\xC3\xA9"}) {
        EXPECT_TRUE(orvik::has_bad_token_byte(bad)) << bad;
    }
}

}  // namespace
