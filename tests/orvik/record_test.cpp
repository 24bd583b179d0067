/*
 * Pins down the text form of the shared record from both sides. A large table feeds
 * parse_shared_record one text per row and checks only whether it is accepted; later tests check
 * the fields it yields, the exact text shared_record_to_json writes, and that the two agree on a
 * round trip. The limits on user id and token are tested both in the reader and in
 * make_shared_record, which must refuse the same texts.
 */
#include "orvik/src/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "orvik/src/clock.hpp"
#include "orvik/src/json_text.hpp"

using orvik::parse_shared_record;
using orvik::SharedRecord;

namespace {

// This is the shortest length accepted. Rows that append a byte to it stay within the length
// limits, so their rejection is due to the byte itself.
const std::string TOKEN = "abcdefghijklmnop";  // 16 bytes

// Pastes its arguments in without escaping. v is raw JSON, so a row can pass 1e0 or a quoted
// string; user and token land between quotes, so JSON escapes in them reach the reader as written.
// extra has to bring its own leading comma.
std::string object(const std::string& v, const std::string& user, const std::string& token,
                   const std::string& extra = "") {
    return "{\"v\":" + v + ",\"user_id\":\"" + user + "\",\"refresh_token\":\"" + token + "\"" + extra + "}";
}

// A depth of 2 gives [[]], which adds two levels to whatever encloses it.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct Case {
    const char* name;
    std::string text;
    bool accepted;
    // GoogleTest prints parameters through this function, found by argument-dependent lookup;
    // giving only the name keeps texts of thousands of bytes out of the output.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ReaderTable : public ::testing::TestWithParam<Case> {};

// Acceptance is all or nothing: one bad, missing or repeated member refuses the whole record.
// Unknown members are skipped, but they must still be well-formed JSON and may not repeat a name
// at the top level.
TEST_P(ReaderTable, AcceptsOnlyWhatTheFormatAllows) {
    const auto& c = GetParam();
    // The excerpt is capped because some rows run to more than 4000 bytes.
    EXPECT_EQ(parse_shared_record(c.text).has_value(), c.accepted) << c.text.substr(0, 200);
}

// Built from TOKEN during start-up. Objects in one file are initialised in the order they are
// defined, so TOKEN has to stay above this line.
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
        Case{"unknown_member_twice", object("1", "u1", TOKEN, ",\"x\":1,\"x\":2"), false},
        Case{"name_twice_once_escaped", object("1", "u1", TOKEN, ",\"\\u0076\":1"), false},
        Case{"nested_objects_may_share_names", object("1", "u1", TOKEN, ",\"x\":{\"a\":1},\"y\":{\"a\":2}"), true},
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
        // Well-formed numbers a double cannot hold: fine where skipped, never a field.
        Case{"skipped_number_above_double", object("1", "u1", TOKEN, ",\"x\":1e400"), true},
        Case{"skipped_numbers_above_double", object("1", "u1", TOKEN, ",\"x\":[-1e400,2E+999,{\"y\":-0.5e309}]"), true},
        Case{"skipped_integer_of_400_digits", object("1", "u1", TOKEN, ",\"x\":" + std::string(400, '9')), true},
        Case{"skipped_number_below_double", object("1", "u1", TOKEN, ",\"x\":1e-400"), true},
        Case{"v_above_double", object("1e400", "u1", TOKEN), false},
        Case{"updated_at_above_double", object("1", "u1", TOKEN, ",\"updated_at\":1e400"), false},
        Case{"updated_at_of_400_digits", object("1", "u1", TOKEN, ",\"updated_at\":" + std::string(400, '9')), false},
        Case{"array_updated_at_above_double", "[1,\"u1\",\"" + TOKEN + "\",-1e400]", false},
        Case{"huge_number_then_bad_text", object("1", "u1", TOKEN, ",\"x\":1e400") + "x", false},
        // Unusual but well-formed JSON as the value of a skipped member.
        Case{"skipped_unusual_numbers", object("1", "u1", TOKEN, ",\"x\":[-0,1E2,0e+1,-1.5E-3,0.0]"), true},
        Case{"skipped_surrogate_pair", object("1", "u1", TOKEN, ",\"x\":\"\\uD834\\uDD1E\\ud83d\\ude00\""), true},
        Case{"skipped_escapes", object("1", "u1", TOKEN, ",\"x\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\""), true},
        Case{"skipped_raw_utf8", object("1", "u1", TOKEN, ",\"\xE2\x82\xAC\":\"\xF0\x9D\x84\x9E\""), true},
        Case{"skipped_empty_containers", object("1", "u1", TOKEN, ",\"\":[[],{},[{}],{\"\":[]}]"), true},
        Case{"whitespace_between_tokens", "{ \"v\" :1 ,\n\"user_id\"\t:\"u1\",\r\"refresh_token\": \"" + TOKEN + "\" }", true},
        // ... and the JSON it is not.
        Case{"skipped_leading_zero", object("1", "u1", TOKEN, ",\"x\":01"), false},
        Case{"skipped_bare_fraction", object("1", "u1", TOKEN, ",\"x\":.5"), false},
        Case{"skipped_dot_without_digits", object("1", "u1", TOKEN, ",\"x\":1."), false},
        Case{"skipped_plus_sign", object("1", "u1", TOKEN, ",\"x\":+1"), false},
        Case{"skipped_exponent_without_digits", object("1", "u1", TOKEN, ",\"x\":1e"), false},
        Case{"skipped_nan", object("1", "u1", TOKEN, ",\"x\":NaN"), false},
        Case{"skipped_raw_control_character", object("1", "u1", TOKEN, ",\"x\":\"a\tb\""), false},
        Case{"skipped_lone_surrogate", object("1", "u1", TOKEN, ",\"x\":\"\\uD800\""), false},
        Case{"skipped_short_escape", object("1", "u1", TOKEN, ",\"x\":\"\\u00\""), false},
        Case{"skipped_trailing_comma", object("1", "u1", TOKEN, ",\"x\":[1,]"), false},
        Case{"skipped_single_quotes", object("1", "u1", TOKEN, ",\"x\":'a'"), false},
        Case{"skipped_unclosed_array", object("1", "u1", TOKEN, ",\"x\":[1"), false},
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
        // The text is taken whole: a NUL byte ends nothing.
        Case{"nul_after_value", BASE + std::string(1, '\0'), false},
        Case{"nul_then_another_record", BASE + std::string(1, '\0') + "{\"v\":2,garbage", false},
        Case{"blank_nul_letter", BASE + " " + std::string(1, '\0') + "x", false},
        Case{"nul_before_value", std::string(1, '\0') + BASE, false},
        Case{"nul_in_string", object("1", "u1", TOKEN + std::string(1, '\0')), false},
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

// Numbers too large for a double are replaced by the largest finite one with their sign kept:
// -2E+999 becomes -1.7976931348623157e308, and so does the integer of 400 nines, without the
// minus. Everything else, down to the blank after the first comma, is copied unchanged, so the
// scan must know when it is inside a string.
TEST(JsonText, BoundsOnlyNumbersBeyondADouble) {
    // Strings that look like numbers, and numbers a double holds, stay as written.
    EXPECT_EQ(orvik::json_text::with_huge_numbers_bounded("[1e400, \"1e400\xE2\x82\xAC\",-2E+999,1e308,{\"k\":" +
                                                          std::string(400, '9') + "}]"),
              "[1.7976931348623157e308, \"1e400\xE2\x82\xAC\",-1.7976931348623157e308,1e308,"
              "{\"k\":1.7976931348623157e308}]");
    // A raw control character inside a string makes the text malformed, and the whole call then
    // gives no result, not a partly rewritten text.
    EXPECT_EQ(orvik::json_text::with_huge_numbers_bounded("[1e400,\"\x01\"]"), std::nullopt);
}

TEST(RecordReader, ReadsTheFields) {
    auto r = parse_shared_record(BASE);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (SharedRecord{1, "u1", TOKEN, 5}));

    auto arr = parse_shared_record("[1,\"u1\",\"" + TOKEN + "\"]");
    ASSERT_TRUE(arr);
    // A record without updated_at reads as 0, so the two cannot be told apart after parsing.
    EXPECT_EQ(*arr, (SharedRecord{1, "u1", TOKEN, 0}));
}

TEST(RecordWriter, WritesTheCompactForm) {
    SharedRecord r{1, "user-7", "abc/def+ghi=jkl~mno", 1700000000123};
    EXPECT_EQ(orvik::shared_record_to_json(r),
              "{\"v\":1,\"user_id\":\"user-7\",\"refresh_token\":\"abc/def+ghi=jkl~mno\",\"updated_at\":1700000000123}");
    auto text = orvik::shared_record_to_json(r);
    // The 53 bytes are the braces, names, quotes, colons, commas and the single digit of v; the 13
    // are the digits of updated_at. Here that makes 53 + 6 + 19 + 13 = 91.
    EXPECT_EQ(text.size(), 53 + r.user_id.size() + r.refresh_token.size() + 13);
    EXPECT_EQ(parse_shared_record(text), r);

    // A zero time is written out, not left off, although the reader would take its absence as the
    // same value.
    auto zero = orvik::shared_record_to_json(SharedRecord{1, "u", TOKEN, 0});
    EXPECT_TRUE(zero.ends_with(":0}"));
    EXPECT_EQ(zero.find(' '), std::string::npos);
    EXPECT_TRUE(orvik::shared_record_to_json(SharedRecord{1, "u", TOKEN, -42}).ends_with(":-42}"));
}

TEST(RecordWriter, EscapesWhatNoValidRecordHolds) {
    // Not a valid record, but the text must still be JSON that reads back to the same strings.
    SharedRecord r{1, "a\"b\\c\n\x01", "t\tu", 0};
    // Read back with the general JSON parser, because parse_shared_record would refuse this
    // record: the user id holds forbidden bytes and the token is only three bytes long.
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
    // The stamp is bracketed by two clock readings, since the clock may move on between the calls.
    EXPECT_GE(r->updated_at, before);
    EXPECT_LE(r->updated_at, after);

    EXPECT_FALSE(orvik::make_shared_record("", TOKEN));
    EXPECT_FALSE(orvik::make_shared_record("u.1", TOKEN));
    EXPECT_FALSE(orvik::make_shared_record("u1", "short"));
    // Sixteen blanks satisfy the length limit, so only the byte check can refuse them. The next
    // line takes the longest token allowed.
    EXPECT_FALSE(orvik::make_shared_record("u1", std::string(16, ' ')));
    EXPECT_TRUE(orvik::make_shared_record("u1", std::string(4096, '~')));
}

TEST(HasBadTokenByte, JudgesEveryByte) {
    // An empty text has no bad byte; refusing it is the job of the separate length check.
    EXPECT_FALSE(orvik::has_bad_token_byte(""));
    EXPECT_FALSE(orvik::has_bad_token_byte("AZaz09+-./=_~"));
    // Where char is signed, \x80 and \xC3 are negative values, so these rows catch a range check
    // that forgets it. The newline sits in the middle to show that the scan covers more than the
    // ends.
    for (const char* bad : {" ", "\"", "%", "\x7f", "\x80", "a\nb", "\xC3\xA9"}) {
        EXPECT_TRUE(orvik::has_bad_token_byte(bad)) << bad;
    }
}

}  // namespace
