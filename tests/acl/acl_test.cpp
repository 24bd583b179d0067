// The capability check's building blocks on hand-made tables: label and origin
// patterns, the deny-then-allow order, local against remote contexts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/acl.hpp"

namespace acl = fw::acl;

namespace {

struct LabelCase {
    const char* pattern;
    const char* label;
    bool match;
};

// A pattern has to cover the label from first to last character, and a star may stand for nothing.
// So "private-*" takes "private-" but not "private", whose hyphen is missing. For "*-end" against
// "x-end-end" the star has to stretch over "x-end"; a matcher that settles for the first "-end" it
// finds would fail that row.
TEST(LabelPattern, WholeLabelWildcardCaseSensitive) {
    const LabelCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "mainx", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"private-*", "private-", true},
        {"private-*", "private-1", true},
        {"private-*", "private", false},
        {"private-*", "x-private-1", false},
        {"private-*", "PRIVATE-1", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyycz", false},
        {"a*b*c", "acb", false},
        {"*-end", "x-end-end", true},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acl::LabelPattern(c.pattern).matches(c.label), c.match) << c.pattern << " vs " << c.label;
}

TEST(OriginPattern, CompileRefusesWhatIsNotSchemeAndHost) {
    for (const char* bad : {"", "app.x.com", "://app.x.com", "https://", "https://app.x.com:443",
                            "https://app.x.com/path", "https://app.x.com?q", "https://u@app.x.com",
                            "https://a*.x.com", "https://*.*.x.com", "https://*.", "https://*x.com",
                            "https://app..x.com", "ht tp://app.x.com"}) {
        auto p = acl::OriginPattern::compile(bad);
        EXPECT_FALSE(p.ok()) << bad;
        // EXPECT_FALSE lets the test run on after a failure, so the error text is read only when
        // there is one. A refusal has to carry some text, whatever its wording.
        if (!p.ok()) {
            EXPECT_FALSE(p.error().empty());
        }
    }
    // A single closing slash is the one thing allowed after the host, while "/path" is refused
    // above. It does not limit which paths are admitted, and text() gives the pattern back as it
    // was written, slash included.
    auto slash = acl::OriginPattern::compile("https://app.x.com/");
    ASSERT_TRUE(slash.ok());
    EXPECT_TRUE(slash->admits("https://app.x.com/any/path"));
    EXPECT_EQ(slash->text(), "https://app.x.com/");
}

struct OriginCase {
    const char* url;
    bool exact;     // against https://app.x.com
    bool wildcard;  // against https://*.x.com
};

TEST(OriginPattern, AdmitsByParsedSchemeHostAndDefaultPort) {
    auto exact = acl::OriginPattern::compile("https://app.x.com");
    auto wild = acl::OriginPattern::compile("https://*.x.com");
    ASSERT_TRUE(exact.ok());
    ASSERT_TRUE(wild.ok());
    const OriginCase cases[] = {
        {"https://app.x.com", true, true},
        {"https://app.x.com/panel?a=1#frag", true, true},
        {"https://user:pw@app.x.com/", true, true},
        {"https://app.x.com:443/", true, true},   // the default port written out
        {"https://app.x.com:0443/", true, true},  // still the number 443
        {"https://app.x.com:/", true, true},      // an empty port is no port
        {"HTTPS://APP.X.COM/", true, true},       // the parser's lower-case form
        {"https://app%2Ex.com/", true, true},     // percent-decoded host
        {"https://app.x.com:8443/", false, false},
        {"https://app.x.com:80/", false, false},
        {"https://app.x.com:99999/", false, false},
        {"http://app.x.com/", false, false},
        {"wss://app.x.com/", false, false},
        {"https://x.com/", false, false},         // the domain itself: no label before it
        {"https://.x.com/", false, false},
        {"https://a..x.com/", false, false},
        {"https://deep.sub.x.com/", false, true},
        {"https://app.x.com.evil.net/", false, false},
        {"https://evilx.com/", false, false},
        {"https://app.x.com@evil.net/", false, false},  // user info, the host is evil.net
        {"https://evil.net/?u=https://app.x.com", false, false},
        {"https://app.x.com./", false, false},    // a trailing dot is another host text
        {"https://1.2.3.4/", false, false},
        {"https://[::1]/", false, false},
        {"https:app.x.com", true, true},          // a web scheme's host needs no slashes
        {"https://evil.net\\@app.x.com/", false, false},  // a backslash ends the host: evil.net
        {"app.x.com", false, false},
        {"", false, false},
        {"https://app x.com/", false, false},
        {"https://app%00.x.com/", false, false},
        {"https://app%2Fx.com/", false, false},
    };
    // Each address runs against both patterns. Only the deep.sub row tells them apart: the star
    // there covers two labels, "deep.sub", while the exact pattern wants "app" alone.
    for (const auto& c : cases) {
        EXPECT_EQ(exact->admits(c.url), c.exact) << c.url;
        EXPECT_EQ(wild->admits(c.url), c.wildcard) << c.url;
    }
}

TEST(OriginPattern, InternationalHostsCompareInAsciiForm) {
    auto p = acl::OriginPattern::compile("https://*.xn--bcher-kva.example");  // bücher.example
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->admits("https://shop.xn--bcher-kva.example/"));
    // The escapes decode to the UTF-8 bytes of the accented letter, and the host is then turned
    // into its xn-- form, which equals the pattern's. The upper-case row below also needs
    // lower-casing before that step.
    EXPECT_TRUE(p->admits("https://shop.b%C3%BCcher.example/"));  // the same name in UTF-8
    EXPECT_TRUE(p->admits("https://shop.B%C3%BCCHER.example/"));
    // Plain "bucher" is a different name: accents are not folded away.
    EXPECT_FALSE(p->admits("https://shop.bucher.example/"));

    // The literal is split in two because a hexadecimal escape takes in every hex digit that
    // follows, and the "c" of "cher" is one. The pattern is given in Unicode here and the address
    // in xn-- form, the reverse of the case above.
    auto unicode = acl::OriginPattern::compile("https://b\xC3\xBC" "cher.example");
    ASSERT_TRUE(unicode.ok());
    EXPECT_TRUE(unicode->admits("https://xn--bcher-kva.example/"));
}

// A small table: "cmd" for "main" everywhere and web views "wv-*"; "closed" is allowed
// and denied; "local-only" has the local entry alone.
struct Fixture {
    acl::CommandTable table;
    // The order of the entries in "cmd" matters: AdmittedEntriesPointIntoTheTable expects the
    // remote entry at index 1 and the web-view entry at index 2. The web-view entry has no window
    // patterns, so it can admit a call by its web-view label alone.
    Fixture() {
        auto remote = acl::OriginPattern::compile("https://app.x.com");
        std::vector<acl::LabelPattern> main{acl::LabelPattern("main")};
        acl::Entry local{.local = true, .remote = std::nullopt, .windows = main, .webviews = {}};
        acl::Entry far{.local = false, .remote = *remote, .windows = main, .webviews = {}};
        acl::Entry views{.local = false, .remote = *remote, .windows = {}, .webviews = {acl::LabelPattern("wv-*")}};
        table.allow["cmd"] = {local, far, views};
        table.allow["closed"] = {local, far};
        table.deny["closed"] = {far};
        table.allow["local-only"] = {local};
        table.has_app_acl = true;
    }
};

// Boils the check's answer down to the number of admitting entries, with nullopt for a refusal, so
// that one comparison covers both outcomes.
std::optional<std::size_t> admitted(const acl::CommandTable& t, std::string_view cmd, std::string_view window,
                                    std::string_view webview, const acl::CallOrigin& origin) {
    auto r = acl::check(t, cmd, acl::Caller{window, webview, origin});
    if (!r) return std::nullopt;
    return r->size();
}

TEST(Check, ContextsLabelsAndDenySide) {
    Fixture f;
    const acl::CallOrigin local{.local = true, .url = {}};
    const acl::CallOrigin panel{.local = false, .url = "https://app.x.com/p"};
    const acl::CallOrigin other{.local = false, .url = "https://other.x.com/"};
    const acl::CallOrigin garbage{.local = false, .url = "not a url"};

    EXPECT_EQ(admitted(f.table, "cmd", "main", "main", local), 1u);
    // The local and the remote entry both name "main", yet the count is 1, since an entry serves
    // only its own kind of context.
    EXPECT_EQ(admitted(f.table, "cmd", "main", "main", panel), 1u);
    EXPECT_EQ(admitted(f.table, "cmd", "main", "wv-1", panel), 2u);  // web-view pattern admits too
    // Window "other" fits no window pattern, so only the web-view entry is left. In the next line
    // the web view is "other" too, and nothing admits the call.
    EXPECT_EQ(admitted(f.table, "cmd", "other", "wv-1", panel), 1u);
    EXPECT_EQ(admitted(f.table, "cmd", "other", "other", panel), std::nullopt);
    EXPECT_EQ(admitted(f.table, "cmd", "main", "main", other), std::nullopt);
    EXPECT_EQ(admitted(f.table, "cmd", "main", "main", garbage), std::nullopt);

    // A local call with a page address still only matches the local entry.
    const acl::CallOrigin local_with_url{.local = true, .url = "https://app.x.com/"};
    EXPECT_EQ(admitted(f.table, "local-only", "main", "main", local_with_url), 1u);
    EXPECT_EQ(admitted(f.table, "local-only", "main", "main", panel), std::nullopt);

    // The deny entry covers the remote context only; it wins there over the allow entry.
    EXPECT_EQ(admitted(f.table, "closed", "main", "main", panel), std::nullopt);
    // The deny list holds just the remote entry, so a local call passes it and is admitted by the
    // local allow entry.
    EXPECT_EQ(admitted(f.table, "closed", "main", "main", local), 1u);

    // A command without an allow entry is refused even for a local call from "main", and so is an
    // empty name.
    EXPECT_EQ(admitted(f.table, "missing", "main", "main", local), std::nullopt);
    EXPECT_EQ(admitted(f.table, "", "main", "main", local), std::nullopt);
}

// The result holds addresses of the table's own entries, in table order, so the table has to
// outlive it. Index 0 is absent because that entry is local and the call is remote.
TEST(Check, AdmittedEntriesPointIntoTheTable) {
    Fixture f;
    const acl::CallOrigin panel{.local = false, .url = "https://app.x.com/"};
    auto r = acl::check(f.table, "cmd", acl::Caller{"main", "wv-2", panel});
    ASSERT_TRUE(r);
    // This has to stop the test on a wrong size, since the lines below index into the result.
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], &f.table.allow.at("cmd")[1]);
    EXPECT_EQ((*r)[1], &f.table.allow.at("cmd")[2]);
}

TEST(Check, ConcurrentReadersAgree) {
    Fixture f;
    const acl::CallOrigin panel{.local = false, .url = "https://app.x.com/"};
    const acl::CallOrigin other{.local = false, .url = "https://b.x.com/"};
    // The threads only count wrong answers, in an atomic because all four may add to it at once.
    // With 2000 rounds of two checks each, 16000 checks share one table.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                if (!acl::check(f.table, "cmd", acl::Caller{"main", "main", panel})) ++wrong;
                if (acl::check(f.table, "cmd", acl::Caller{"main", "main", other})) ++wrong;
            }
        });
    // The threads use the fixture, the origins and the counter by reference, so they must end
    // before the count is read and those locals go away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Both texts are compared whole, so a change of a single character in the wording shows up here.
TEST(Texts, RefusalTexts) {
    EXPECT_EQ(acl::not_allowed_text("tavlo-app-ready"), "Command tavlo-app-ready not allowed by ACL");
    EXPECT_EQ(acl::not_found_text("lirk_devtools"), "Command lirk_devtools not found");
}

}  // namespace
