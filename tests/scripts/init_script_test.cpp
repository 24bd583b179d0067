/*
 * Checks the text that js_string_literal and the script builders produce, first against fixed
 * expectations and then by evaluating it in Node. A table pins exact escapes, while a larger set
 * of awkward and random strings only has to evaluate back to its input. Two of the script tests
 * also run the whole script in a bare context and read its globals back. The values compared
 * travel as hex, so quotes and invalid bytes can't disturb the comparison.
 */
#include "src/main/init_script.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scripts/embedded.hpp"
#include "tavlo/settings.hpp"
#include "tests/scripts/node_run.hpp"

using tavlo::shell::js_string_literal;
using tavlo_test::hex;
using tavlo_test::run_node;

namespace {

struct QuoteCase {
    const char* name;
    std::string in;
    std::string out;
};

TEST(JsStringLiteral, WritesEachCharacterClassAsDocumented) {
    const std::vector<QuoteCase> cases = {
        {"empty", "", R"("")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"single quote unchanged", "it's", R"("it's")"},
        {"short escapes", "\n\r\t", R"("\n\r\t")"},
        {"nul", std::string("a\0b", 3), R"("a\0b")"},
        {"nul before a digit", std::string("\0" "1", 2), R"("\u{0}1")"},
        {"nul before a letter", std::string("\0" "x", 2), R"("\0x")"},
        {"controls and delete", "\x01\x1f\x7f\xc2\x80\xc2\x9f", R"("\u{1}\u{1f}\u{7f}\u{80}\u{9f}")"},
        {"line and paragraph separators", "a\u2028b\u2029", R"("a\u{2028}b\u{2029}")"},
        {"format characters", "\u200b\u200c\u200d\u202e\u2060\ufeff", R"("\u{200b}\u{200c}\u{200d}\u{202e}\u{2060}\u{feff}")"},
        {"combining mark of the Persian title", "شبکهٔ آگهی", "\"شبکه\\u{654} آگهی\""},
        {"combining acute", "e\u0301", R"("e\u{301}")"},
        {"enclosing mark", "1\u20e3", R"("1\u{20e3}")"},
        {"printable stays literal", "€ \u00a0 📡 \U0001F600 \ue000", "\"€ \u00a0 📡 \U0001F600 \ue000\""},
        {"unassigned and noncharacters", "\u0378\uffff\U0010ffff", R"("\u{378}\u{ffff}\u{10ffff}")"},
        {"valid U+FFFD stays literal", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        {"stray byte", "a\xffz", R"("a\u{fffd}z")"},
        {"truncated at end", "a\xc3", R"("a\u{fffd}")"},
        {"truncated before ASCII", "\xe2\x82" "A", R"("\u{fffd}A")"},
        {"overlong", "\xc0\xaf", R"("\u{fffd}\u{fffd}")"},
        {"encoded surrogate", "\xed\xa0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\u{fffd}\u{fffd}\u{fffd}\u{fffd}")"},
        {"lone continuation", "\x80\xbf", R"("\u{fffd}\u{fffd}")"},
    };
    for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.name;
}

// Hostile inputs: specials, every escape class, invalid UTF-8 and random byte soup.
std::vector<std::string> hostile_strings() {
    std::vector<std::string> v = {
        "",
        "\"",
        "\\",
        "\\\"",
        "\"+alert(1)+\"",
        "';alert(1);//",
        "</script><script>alert(1)</script>",
        "${x}`",
        std::string("\0" "12", 3),
        std::string("\\\0" "7", 3),
        "\u2028\u2029",
        "\\u{41}\\x41\\101",
        "line\nbreak\r\n\ttab",
        "شبکهٔ آگهی",
        "https://app.tavlo.test/app/adnetwork?standalone=1&sv=1.0.0.18",
        "\xff\xfe\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82",
    };
    // Lone lead and continuation bytes are separate pieces, so chance joins them into valid
    // characters (c3 then 80 is U+00C0) as well as broken ones. The nul needs the count
    // constructor, since "\0" alone would convert to an empty string.
    const std::string alphabet[] = {"a", "0", "9", "\"", "\\", "'", "\n", "\r", "\t", std::string(1, '\0'),
                                    "u", "{", "}", "<", "/", "\x7f", "\x80", "\xbf", "\xc3", "\xe2", "\xed",
                                    "\xf0", "\xf4", "\xff", "\u2028", "\u0301", "\u0654", "\U0001F4E1"};
    // The fixed seed gives the same strings on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> len(0, 12);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
    for (int i = 0; i < 400; ++i) {
        std::string s;
        // The length is drawn once, in the initializer; it counts pieces, not bytes, and 0 gives
        // another empty input.
        for (int n = len(rng); n > 0; --n) s += alphabet[pick(rng)];
        v.push_back(std::move(s));
    }
    return v;
}

// Node evaluates each literal in strict code and decodes the input bytes with its
// own UTF-8 decoder; both values, as UTF-8 hex, must agree.
TEST(JsStringLiteral, EvaluatesToTheInputInARealEngine) {
    const auto inputs = hostile_strings();
    std::string js = "\"use strict\";\nconst out = [];\n";
    for (const auto& s : inputs) {
        // The first value evaluates the literal as code, the second decodes the raw bytes. Both
        // are encoded again, so a stray ff matches as efbfbd on both sides.
        js += "out.push([Buffer.from(" + js_string_literal(s) + ", 'utf8').toString('hex'), "
              "Buffer.from(Buffer.from('" + hex(s) + "', 'hex').toString('utf8'), 'utf8').toString('hex')]);\n";
    }
    // An empty value prints as "-", because the reader below splits on whitespace and a blank
    // field would shift the pairs after it.
    js += "for (const [got, want] of out) console.log((got || '-') + ' ' + (want || '-'));\n";
    const auto result = run_node(js);
    // All literals share one script, so a single syntax error leaves no output for any of them.
    ASSERT_TRUE(result) << "node could not evaluate the literals";
    std::istringstream lines(*result);
    std::size_t i = 0;
    std::string got, want;
    while (lines >> got >> want) {
        ASSERT_LT(i, inputs.size());
        EXPECT_EQ(got, want) << "input hex " << hex(inputs[i]) << " literal " << js_string_literal(inputs[i]);
        ++i;
    }
    // Catches output that ends early, which the loop alone would accept.
    EXPECT_EQ(i, inputs.size());
}

// The whole initialization script runs in a bare context (no page objects at all)
// without throwing and leaves the globals as given.
std::string globals_after(const std::string& init_script) {
    // The context holds only URL and a window that refers to itself, so an assignment to window.X
    // becomes readable as ctx.X. A global that was not set prints as the hex of "undefined", and
    // an empty one as "-".
    return "const vm = require('vm');\n"
           "const ctx = { URL };\nctx.window = ctx;\nvm.createContext(ctx);\n"
           "vm.runInContext(Buffer.from('" + hex(init_script) + "', 'hex').toString('utf8'), ctx);\n"
           "const g = k => Buffer.from(String(ctx[k]), 'utf8').toString('hex') || '-';\n"
           "console.log(g('__TL_PANEL_URL'), g('__TL_BOOT_LANG'), ctx.__TAVLO_DESKTOP__, ctx.__TL_SCOPE_GUARD__);\n";
}

TEST(InitScripts, MainScriptSetsTheStartAddressAndBootLanguage) {
    // The quote, the closing tag and U+2028 in the address must all come back unchanged from the
    // evaluated script.
    const std::string start = "https://app.tavlo.test/app/adnetwork?standalone=1&sv=1.0.0.18&q=\"</script>\u2028";
    const std::string script = tavlo::shell::main_init_script(start, "fa");
    EXPECT_EQ(script.substr(0, 22), "window.__TL_PANEL_URL=");
    EXPECT_TRUE(script.ends_with(tavlo::scripts::BRIDGE_SCRIPT));
    EXPECT_EQ(run_node(globals_after(script)), hex(start) + " " + hex("fa") + " true true\n");

    // With no language the assignment is still written, with an empty literal.
    const std::string no_lang = tavlo::shell::main_init_script(start, "");
    EXPECT_NE(no_lang.find("window.__TL_BOOT_LANG=\"\";\n"), std::string::npos);
}

TEST(InitScripts, WindowScriptCarriesThePanelStartAddress) {
    const std::string script = tavlo::shell::window_init_script();
    // Equality over the whole text shows that no boot language is assigned here, which is why the
    // run below reports "undefined" for it.
    EXPECT_EQ(script, "window.__TL_PANEL_URL=" + js_string_literal(tavlo::settings::PANEL_START_URL) + ";\n" +
                          std::string(tavlo::scripts::BRIDGE_SCRIPT));
    EXPECT_EQ(run_node(globals_after(script)),
              hex(tavlo::settings::PANEL_START_URL) + " " + hex("undefined") + " true true\n");
}

TEST(BridgeScript, HasTheServiceDomainWrittenIn) {
    const std::string_view s = tavlo::scripts::BRIDGE_SCRIPT;
    // The placeholder must be gone and the domain present as a complete quoted string.
    EXPECT_EQ(s.find("@SERVICE_DOMAIN@"), std::string_view::npos);
    EXPECT_NE(s.find("\"" + std::string(tavlo::settings::SERVICE_DOMAIN) + "\""), std::string_view::npos);
}

}  // namespace
