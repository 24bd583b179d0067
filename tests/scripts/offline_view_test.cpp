// The offline page's hook-up through OfflineWebView, with a fake web view: which
// completed navigations show the page, that failing calls change nothing else, and the
// page as UTF-16. Built on Linux and, for Wine, in the Windows cross-build.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "src/main/offline.hpp"

using namespace tavlo::shell;

namespace {

const std::string TITLE = "شبکهٔ آگهی تاولو";
const std::string START = "https://app.tavlo.test/app/adnetwork?standalone=1&sv=1.0.0.18";

class FakeView : public OfflineWebView {
public:
    bool fail_disable = false, fail_add = false, fail_navigate = false;
    int disable_calls = 0;
    std::vector<CompletedHandler> handlers;
    std::vector<std::u16string> shown;

    bool disable_builtin_error_page() override {
        ++disable_calls;
        return !fail_disable;
    }
    bool add_navigation_completed(CompletedHandler handler) override {
        if (fail_add) return false;
        handlers.push_back(std::move(handler));
        return true;
    }
    bool navigate_to_string(std::u16string_view page) override {
        shown.emplace_back(page);
        return !fail_navigate;
    }
    void complete(NavigationCompleted event) {
        for (auto& h : handlers) h(event);
    }
};

// UTF-16 back to UTF-8, apart from the code under test, for checking the round trip.
std::string utf8_of(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size()) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        tavlo::append_utf8(out, cp);
    }
    return out;
}

TEST(OfflineView, CompletedNavigationsThatShowThePage) {
    struct Case {
        std::optional<bool> success;
        std::optional<int> status;
        std::optional<int> shown_code;  // nothing: no page
    };
    for (const Case& c : {
             Case{true, 0, std::nullopt},
             Case{true, std::nullopt, std::nullopt},
             Case{true, 9, std::nullopt},
             Case{false, 14, std::nullopt},           // cancelled
             Case{std::nullopt, 14, std::nullopt},
             Case{false, 2, 2},
             Case{false, -3, -3},
             Case{std::nullopt, 13, 13},               // unreadable success: failed
             Case{false, std::nullopt, 0},             // unreadable status: 0
             Case{std::nullopt, std::nullopt, 0},
         }) {
        FakeView view;
        install_offline_page(&view, TITLE, START);
        ASSERT_EQ(view.handlers.size(), 1u);
        view.complete({c.success, c.status});
        const std::string where = ::testing::PrintToString(c.success) + " / " + ::testing::PrintToString(c.status);
        if (!c.shown_code) {
            EXPECT_TRUE(view.shown.empty()) << where;
            continue;
        }
        ASSERT_EQ(view.shown.size(), 1u) << where;
        EXPECT_EQ(utf8_of(view.shown[0]), offline_page(TITLE, *c.shown_code, START)) << where;
        // The Linux hook's form of a failure reaches the same decision.
        EXPECT_EQ(offline_page_for_failure(TITLE, c.status.value_or(0), START),
                  c.success.value_or(false) ? std::nullopt : offline_page_after({false, c.status}, TITLE, START));
    }
}

TEST(OfflineView, FailingCallsAreIgnored) {
    install_offline_page(nullptr, TITLE, START);  // no view obtained: nothing at all

    FakeView view;
    view.fail_disable = true;
    view.fail_navigate = true;
    install_offline_page(&view, TITLE, START);
    EXPECT_EQ(view.disable_calls, 1);
    ASSERT_EQ(view.handlers.size(), 1u);  // registered although the error page stayed on
    view.complete({false, 2});
    view.complete({false, 7});  // a failed NavigateToString leaves the next failure its own page
    ASSERT_EQ(view.shown.size(), 2u);
    EXPECT_EQ(utf8_of(view.shown[1]), offline_page(TITLE, 7, START));

    FakeView unregistered;
    unregistered.fail_add = true;
    install_offline_page(&unregistered, TITLE, START);
    EXPECT_EQ(unregistered.disable_calls, 1);
    EXPECT_TRUE(unregistered.handlers.empty());
}

TEST(OfflineView, PageTravelsAsUtf16) {
    FakeView view;
    install_offline_page(&view, TITLE, START);
    view.complete({false, 2});
    ASSERT_EQ(view.shown.size(), 1u);
    const std::u16string& page = view.shown[0];
    EXPECT_NE(page.find(u"\xD83D\xDCE1"), std::u16string::npos);  // the emoji as a surrogate pair
    EXPECT_NE(page.find(u"به کارسازِ تاولو دسترسی نیست"), std::u16string::npos);
    EXPECT_EQ(utf8_of(page), offline_page(TITLE, 2, START));
    // Ill-formed input cannot reach the page as it is: each bad byte is one U+FFFD.
    EXPECT_EQ(to_utf16("a\xFF\xC3(b"), u"a\uFFFD\uFFFD(b");
    EXPECT_EQ(to_utf16("\xF0\x9F\x93\xA1"), u"\xD83D\xDCE1");
}

}  // namespace
