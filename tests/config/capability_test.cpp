// The resolved panel capability: its shape, and who may call what from where.
#include <gtest/gtest.h>

#include <set>

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/capability.hpp"
#include "framework/core_commands.hpp"
#include "tavlo/settings.hpp"

namespace {

namespace acl = fw::acl;
namespace cfg = tavlo::config;
namespace settings = tavlo::settings;

const acl::CommandTable& table() {
    static const fw::AppContext ctx = cfg::build_app_context(cfg::embedded_assets());
    return ctx.acl;
}

std::string panel_host() {
    std::string_view base = settings::SIGNIN_BASE_URL;
    base.remove_prefix(std::string_view("https://").size());
    return std::string(base.substr(0, base.find_first_of("/:")));
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(PanelCapability, TableShape) {
    const auto& t = table();
    std::set<std::string, std::less<>> want(cfg::OWN_COMMANDS.begin(), cfg::OWN_COMMANDS.end());
    want.insert(fw::CORE_COMMANDS.begin(), fw::CORE_COMMANDS.end());
    ASSERT_EQ(want.size(), 112u);

    std::set<std::string, std::less<>> keys;
    std::size_t entries = 0;
    const std::string origins[] = {"https://" + panel_host(), "https://" + std::string(settings::SECOND_SERVICE_HOST),
                                   "https://*." + std::string(settings::SERVICE_DOMAIN)};
    for (const auto& [name, list] : t.allow) {
        keys.insert(name);
        entries += list.size();
        ASSERT_EQ(list.size(), 4u) << name;
        EXPECT_TRUE(list[0].local) << name;
        EXPECT_FALSE(list[0].remote) << name;
        for (std::size_t i = 0; i < 4; ++i) {
            const acl::Entry& e = list[i];
            if (i > 0) {
                EXPECT_FALSE(e.local) << name;
                ASSERT_TRUE(e.remote) << name;
                EXPECT_EQ(e.remote->text(), origins[i - 1]) << name;
            }
            ASSERT_EQ(e.windows.size(), 3u) << name;
            EXPECT_EQ(e.windows[0].text(), "main");
            EXPECT_EQ(e.windows[1].text(), "tavlo-battle-*");
            EXPECT_EQ(e.windows[2].text(), "private-*");
            EXPECT_TRUE(e.webviews.empty()) << name;
        }
    }
    EXPECT_EQ(keys, want);
    EXPECT_EQ(entries, 448u);
    EXPECT_TRUE(t.deny.empty());
    EXPECT_TRUE(t.has_app_acl);
    EXPECT_EQ(std::string(cfg::CAPABILITY_REMOTE_ORIGINS[0]), origins[0]);
}

struct Origin {
    std::string what;
    acl::CallOrigin origin;
    std::size_t entries;  // how many entries admit "main" here; 0: refused
};

std::vector<Origin> origins() {
    const std::string host = panel_host();
    const std::string domain(settings::SERVICE_DOMAIN);
    const std::string second(settings::SECOND_SERVICE_HOST);
    auto remote = [](std::string url) { return acl::CallOrigin{.local = false, .url = std::move(url)}; };
    return {
        {"local front end", {.local = true, .url = {}}, 1},
        {"panel start address", remote(std::string(settings::PANEL_START_URL)), 2},  // first and third origin
        {"panel host, explicit :443", remote("https://" + host + ":443/app"), 2},
        {"panel host in capitals", remote("https://" + upper(host) + "/"), 2},
        {"second service host", remote("https://" + second + "/game"), 2},
        {"deep subdomain", remote("https://a.b.c." + domain + "/"), 1},
        {"panel host over http", remote("http://" + host + "/"), 0},
        {"panel host on 8443", remote("https://" + host + ":8443/"), 0},
        {"the service domain itself", remote("https://" + domain + "/"), 0},
        {"foreign host", remote("https://evil.invalid/"), 0},
        {"foreign host ending in the domain", remote("https://evil" + domain + "/"), 0},
        {"panel host as user info", remote("https://" + host + "@evil.invalid/"), 0},
        {"no address", remote(""), 0},
    };
}

struct Label {
    const char* label;
    bool admitted;
};
constexpr Label LABELS[] = {
    {"main", true},           {"Main", false},          {"mainx", false},          {"xmain", false},
    {"tavlo-battle-", true},  {"tavlo-battle-1", true}, {"tavlo-battle", false},   {"private-", true},
    {"private-abc", true},    {"x-private-1", false},   {"tavlo-game", false},     {"", false},
};

// Every one of the 112 commands is admitted or refused alike for each window and page.
TEST(PanelCapability, SameAnswerForEveryCommandByLabelAndOrigin) {
    const auto& t = table();
    for (const auto& o : origins()) {
        for (const Label& l : LABELS) {
            for (const auto& [name, _] : t.allow) {
                auto r = acl::check(t, name, acl::Caller{l.label, l.label, o.origin});
                bool want = l.admitted && o.entries > 0;
                ASSERT_EQ(r.has_value(), want) << name << " from \"" << l.label << "\" on " << o.what;
                if (r) {
                    ASSERT_EQ(r->size(), o.entries) << name << " on " << o.what;
                }
            }
        }
    }
}

TEST(PanelCapability, NamesOutsideTheTableAreRefused) {
    const auto& t = table();
    const acl::CallOrigin panel{.local = false, .url = std::string(settings::PANEL_START_URL)};
    const acl::CallOrigin local{.local = true, .url = {}};
    struct Name {
        const char* name;
        bool admitted;
    };
    const Name names[] = {
        {"tavlo_app_ready", true},
        {"tavlo-app-ready", false},  // dashes for underscores
        {"tavlo_signin_forget-here", false},
        {"TAVLO_APP_READY", false},
        {"tavlo_app_ready ", false},
        {"tavlo_reboot", false},
        {"", false},
        {"lirk_devtools", true},
        {"lirk_private_window", true},
        {"lirk_set_options", true},
        {"allow-tavlo-app-ready", false},  // a permission name is no command
        {"plugin:window|title", true},
        {"plugin:window|internal_toggle_maximize", true},
        {"plugin:webview|internal_toggle_devtools", true},
        {"plugin:resources|close", true},
        {"plugin:window|set_title", false},
        {"plugin:window|close", false},
        {"plugin:webview|create_webview_window", false},
        {"plugin:app|app_hide", false},
        {"plugin:app|default_window_icon", false},
        {"plugin:window|Title", false},
        {"plugin:windows|title", false},
    };
    for (const Name& n : names) {
        EXPECT_EQ(acl::check(t, n.name, acl::Caller{"main", "main", panel}).has_value(), n.admitted) << n.name;
        EXPECT_EQ(acl::check(t, n.name, acl::Caller{"main", "main", local}).has_value(), n.admitted) << n.name;
    }
}

}  // namespace
