// tavlo_open_window from the main window's page: which addresses open, under which
// label, title and size, and what a second call for an open label does.
#include <algorithm>

#include "tests/e2e/window_commands/shell_fixture.hpp"

namespace tavlo::e2e {
namespace {

using nlohmann::json;

// Expected only when a call leaves the title out; the cases below show that an empty title is kept
// as it is.
const std::string DEFAULT_TITLE = "\u062A\u0627\u0648\u0644\u0648";

class OpenWindow : public ShellTest {
protected:
    // Has to run first in each test, since the helpers and checks rely on shell_ and main_. An
    // ASSERT ends only the function it stands in, so callers wrap this in ASSERT_NO_FATAL_FAILURE;
    // without that a test would go on with a null shell_ or an empty main_.
    void start() {
        shell_ = start_shell();
        ASSERT_NE(shell_, nullptr);
        main_ = main_window(*shell_);
        ASSERT_TRUE(main_);
    }
    // The framework's own list of windows, asked for through the main page and sorted so that
    // tests can compare it without depending on its order. A failed call gives an empty list,
    // which matches no expectation here because "main" is in all of them.
    std::vector<std::string> labels() {
        auto r = invoke("main", "plugin:window|get_all_windows");
        std::vector<std::string> out;
        if (r.ok && r.value.is_array())
            for (const auto& l : r.value) out.push_back(l.get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    }
    // No request of the service so far has asked for the page of channel.
    bool never_requested(const std::string& channel) {
        // Looks only at what has been recorded by now and does not wait, so call it after
        // something later has been waited for, such as a page load or a change of focus.
        for (const auto& r : service_->main().requests())
            if (r.path == "/app/adnetwork" && r.param("ch") == channel) return false;
        return true;
    }

    Process* shell_ = nullptr;
    std::optional<WindowInfo> main_;
};

TEST_F(OpenWindow, OnlyHttpsAddressesOnThePanelHostOpen) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The channels r1 to r5 let the end of the test tell whether one of these pages was fetched.
    // The empty address carries no channel, so that loop stops at 5.
    const struct {
        std::string url, error;
    } refused[] = {
        {"http://app.tavlo.test/app/adnetwork?ch=r1", "tavlo_open_window: foreign host refused"},
        {"https://foreign.example.test/app/adnetwork?ch=r2", "tavlo_open_window: foreign host refused"},
        {"https://play.tavlo.test/app/adnetwork?ch=r3", "tavlo_open_window: foreign host refused"},
        {"https://tavlo.test/app/adnetwork?ch=r4", "tavlo_open_window: foreign host refused"},
        {"app.tavlo.test/app/adnetwork?ch=r5", "tavlo_open_window: bad address"},
        {"", "tavlo_open_window: bad address"},
    };
    // One label serves all refused calls: a window opened by mistake would appear in labels()
    // after the loop.
    for (const auto& c : refused) {
        auto r = invoke("main", "tavlo_open_window", {{"url", c.url}, {"label", "tavlo-battle-r"}});
        EXPECT_FALSE(r.ok) << c.url << ": " << r;
        EXPECT_EQ(r.error, c.error) << c.url;
    }
    auto missing = invoke("main", "tavlo_open_window", {{"label", "tavlo-battle-r"}});
    EXPECT_FALSE(missing.ok) << missing;
    // Only the argument's name is looked for, as the rest of the text is the framework's, unlike
    // the command's own errors above, which are compared whole.
    EXPECT_NE(missing.error.find("url"), std::string::npos) << "the framework names the argument: " << missing;
    EXPECT_EQ(labels(), std::vector<std::string>{"main"});

    // Another port on the panel host, and the host in capitals: the parser's form counts.
    auto r = invoke("main", "tavlo_open_window",
                    {{"url", "https://APP.Tavlo.test:8443/app/adnetwork?ch=alt"}, {"label", "tavlo-battle-alt"}});
    ASSERT_TRUE(r.ok) << r;
    EXPECT_EQ(r.value, nullptr);
    auto head = wait_page("alt");
    ASSERT_TRUE(head) << "the page on port 8443 did not load";
    EXPECT_EQ(head->value("href", ""), page_url("alt", ALT_HTTPS_PORT));
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "tavlo-battle-alt"}));
    for (int ch = 1; ch <= 5; ++ch) EXPECT_TRUE(never_requested("r" + std::to_string(ch)));
}

TEST_F(OpenWindow, LabelTitleAndSizeOfANewWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string letters60(60, 'q');
    // Width and height fall back separately: in the last row the null width becomes 1280 while the
    // given height of 600 stays. Titles must differ between rows, because each window is found by
    // its title while the earlier ones are still open.
    const struct {
        const char* name;
        json args;
        std::string label, title;
        int width, height;
    } cases[] = {
        {"spaces, slashes and non-ASCII dropped; no numbers",
         {{"label", "tavlo-battle- one/two\u00fc_3 \u0628"}, {"title", "Row one"}}, "tavlo-battle-onetwo_3", "Row one",
         1280, 800},
        {"first 48 of 60 letters; raised to the minimum",
         {{"label", letters60}, {"title", "Row two"}, {"width", 100}, {"height", 100}}, letters60.substr(0, 48),
         "Row two", 480, 360},
        {"nothing kept gives the default label; empty title stays empty",
         {{"label", "  / \u00e9 "}, {"title", ""}, {"width", 640}, {"height", 500}}, "tavlo-game", "", 640, 500},
        {"missing title gives the maker's name",
         {{"label", "private-x"}, {"width", nullptr}, {"height", 600}}, "private-x", DEFAULT_TITLE, 1280, 600},
    };
    std::vector<std::string> expected_labels{"main"};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Channels run from n1 to n4, so waiting for a page cannot be satisfied by the window of
        // an earlier row.
        const std::string channel = "n" + std::to_string(++n);
        auto r = open_window(channel, c.args);
        ASSERT_TRUE(r.ok) << r;
        ASSERT_TRUE(wait_page(channel));
        auto w = wait_shell_window(*shell_, c.title, [](const WindowInfo& i) { return i.mapped; });
        ASSERT_TRUE(w.satisfied) << "no window titled \"" << c.title << "\"";
        EXPECT_EQ(w.window->width, c.width);
        EXPECT_EQ(w.window->height, c.height);
        EXPECT_TRUE(wait_until([&] { return active_window() == w.window->id; }, WINDOW_TIMEOUT))
            << "created focused";
        expected_labels.push_back(c.label);
        // Keeps the order labels() uses. After the second row it is main, the 48 q's,
        // tavlo-battle-onetwo_3, although the q label was added last.
        std::sort(expected_labels.begin(), expected_labels.end());
        EXPECT_EQ(labels(), expected_labels);
    }
}

TEST_F(OpenWindow, AnOpenLabelIsOnlyShownAndFocused) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(open_window("a", {{"label", "tavlo-battle-a"}, {"title", "Window A"}, {"width", 700}, {"height", 500}}).ok);
    ASSERT_TRUE(wait_page("a"));
    auto a = wait_shell_window(*shell_, "Window A", [](const WindowInfo& w) { return w.mapped; });
    ASSERT_TRUE(a.satisfied);
    // Window A must hold the focus first, or the next check could pass without the call for "main"
    // having moved it.
    ASSERT_TRUE(wait_until([&] { return active_window() == a.window->id; }, WINDOW_TIMEOUT));

    // "main" brings the main window to the front and opens nothing.
    auto r = open_window("m2", {{"label", "main"}, {"title", "Not this"}});
    ASSERT_TRUE(r.ok) << r;
    EXPECT_TRUE(wait_until([&] { return active_window() == main_->id; }, WINDOW_TIMEOUT));

    // Another address, title and size for window A: it is focused, nothing else.
    r = open_window("b", {{"label", "tavlo-battle-a"}, {"title", "Window B"}, {"width", 900}, {"height", 900}});
    ASSERT_TRUE(r.ok) << r;
    EXPECT_TRUE(wait_until([&] { return active_window() == a.window->id; }, WINDOW_TIMEOUT));

    auto href = run_js("a", "return location.href;");
    EXPECT_EQ(href.value, page_url("a")) << "window A was not navigated";
    auto href_main = run_js("main", "return location.href;");
    EXPECT_EQ(href_main.value, PANEL_URL);
    EXPECT_TRUE(never_requested("m2"));
    EXPECT_TRUE(never_requested("b"));
    auto ws = shell_windows(*shell_);
    ASSERT_EQ(ws.size(), 2u);
    for (const auto& w : ws) {
        // The other window can only be the main one; its unchanged title shows that "Not this" was
        // ignored.
        if (w.id == a.window->id) {
            EXPECT_EQ(w.title, "Window A");
            EXPECT_EQ(w.width, 700);
            EXPECT_EQ(w.height, 500);
        } else {
            EXPECT_EQ(w.title, TITLE_EN);
        }
    }
    EXPECT_EQ(labels(), (std::vector<std::string>{"main", "tavlo-battle-a"}));
}

// Calls that ask for one new label at once may all miss the lookup; the framework
// then refuses every creation but the first. Which calls race is up to the
// scheduler, so each round checks the outcome holds, and the rounds go on until
// one refusal has been seen.
TEST_F(OpenWindow, CallsRacingForOneNewLabelMakeOneWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    constexpr int ROUNDS = 12, CALLS = 6;
    int refusals = 0;
    for (int round = 1; round <= ROUNDS && refusals == 0; ++round) {
        // A fresh label each round, since windows of earlier rounds stay open and a known label
        // would only be focused, with no creation to race for.
        const std::string label = "tavlo-battle-race" + std::to_string(round);
        std::string calls;
        for (int i = 0; i < CALLS; ++i) {
            // Every call gets its own address, race1-0 to race1-5 in the first round; dump() turns
            // it into a quoted script string.
            calls += std::string(i ? "," : "") + "fw.invoke('tavlo_open_window', {url: " +
                     json(page_url("race" + std::to_string(round) + "-" + std::to_string(i))).dump() +
                     ", label: '" + label + "'})";
        }
        // All six calls start before any is awaited. allSettled waits for every outcome even when
        // some reject, and the mapping leaves null for a success and the error text for a refusal.
        auto r = run_js("main", "return Promise.allSettled([" + calls +
                                    "]).then(function (all) { return all.map(function (s) {"
                                    " return s.status === 'fulfilled' ? null : String(s.reason); }); });");
        ASSERT_TRUE(r.ok) << r;
        ASSERT_TRUE(r.value.is_array());
        int resolved = 0;
        for (const auto& outcome : r.value) {
            if (outcome.is_null()) {
                ++resolved;
            } else {
                ++refusals;
                EXPECT_EQ(outcome, "a window with the label `" + label + "` already exists");
            }
        }
        // More than one may succeed: a call that finds the window already there resolves too. Four
        // nulls and two refusals would be a valid round.
        EXPECT_GE(resolved, 1) << r.value.dump();
        auto all = invoke("main", "plugin:window|get_all_windows").value;
        EXPECT_EQ(std::count(all.begin(), all.end(), label), 1) << all.dump();
        std::cerr << "round " << round << ": " << r.value.dump() << "\n";
    }
    // Without a refusal the rounds never reached the contested creation, so the test would have
    // proved nothing about it.
    EXPECT_GT(refusals, 0) << "no call lost the race in " << ROUNDS << " rounds";
    // Compares real windows with the framework's labels, so a refused creation that left a window
    // behind would show up as a surplus.
    EXPECT_EQ(shell_windows(*shell_).size(), labels().size());
}

}  // namespace
}  // namespace tavlo::e2e
