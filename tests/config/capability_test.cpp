// The resolved panel capability: its shape, and who may call what from where.
#include <gtest/gtest.h>

#include <set>

#include "config/app_context.hpp"
#include "config/assets.hpp"
#include "config/capability.hpp"
#include "tavlo/settings.hpp"

namespace {

namespace acl = fw::acl;
namespace cfg = tavlo::config;
namespace settings = tavlo::settings;

const acl::CommandTable& table() {
    static const fw::AppContext ctx = cfg::build_app_context(cfg::embedded_assets()).value();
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

// Written out here rather than taken from the code's own lists, so that a name missing
// or changed there shows.
const std::set<std::string, std::less<>> OPEN_COMMANDS = {
    // The shell's own commands.
    "lirk_devtools", "lirk_private_window", "lirk_set_options", "tavlo_app_ready", "tavlo_gate_open",
    "tavlo_gate_show", "tavlo_open_app_window", "tavlo_open_window", "tavlo_signin_forget",
    "tavlo_signin_forget_here", "tavlo_signin_mint", "tavlo_signin_share", "tavlo_signin_state",
    "tavlo_update_begin", "tavlo_update_chunk", "tavlo_update_install", "tavlo_window_ctl", "tts_available",
    "tts_speak", "tts_stop",
    // The framework's, by the default set that opens them.
    "plugin:app|bundle_type", "plugin:app|framework_version", "plugin:app|identifier", "plugin:app|name",
    "plugin:app|register_listener", "plugin:app|remove_listener", "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled",
    "plugin:window|is_focused", "plugin:window|is_fullscreen", "plugin:window|is_maximizable",
    "plugin:window|is_maximized", "plugin:window|is_minimizable", "plugin:window|is_minimized",
    "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
};

TEST(PanelCapability, TableShape) {
    const auto& t = table();
    const auto& want = OPEN_COMMANDS;
    ASSERT_EQ(want.size(), 112u);  // 20 own and 92 framework names, none written twice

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
