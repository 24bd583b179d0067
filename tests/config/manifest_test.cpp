// The access manifests and how permission references resolve.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "config/capability.hpp"
#include "config/manifest.hpp"
#include "framework/core_commands.hpp"

namespace {

namespace cfg = tavlo::config;

std::string dashed(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

TEST(Manifests, AppManifestHasOneAllowAndOneDenyPerCommand) {
    const auto all = cfg::access_manifests();
    const auto& app = all.at(std::string(cfg::APP_MANIFEST));
    ASSERT_EQ(app.permissions.size(), 40u);
    EXPECT_FALSE(app.default_set);
    for (std::size_t i = 0; i < 20; ++i) {
        const std::string cmd(cfg::OWN_COMMANDS[i]);
        const auto& allow = app.permissions[i];
        const auto& deny = app.permissions[20 + i];
        EXPECT_EQ(allow.identifier, "allow-" + dashed(cmd));
        EXPECT_EQ(allow.allow, std::vector<std::string>{cmd});
        EXPECT_TRUE(allow.deny.empty());
        EXPECT_EQ(deny.identifier, "deny-" + dashed(cmd));
        EXPECT_EQ(deny.deny, std::vector<std::string>{cmd});
        EXPECT_TRUE(deny.allow.empty());
    }
    EXPECT_TRUE(std::is_sorted(app.permissions.begin(), app.permissions.end(),
                               [](const auto& a, const auto& b) { return a.identifier < b.identifier; }));
    EXPECT_TRUE(std::is_sorted(cfg::OWN_COMMANDS.begin(), cfg::OWN_COMMANDS.end()));
    auto forget_here = cfg::resolve_permission(all, "allow-tavlo-signin-forget-here");
    ASSERT_TRUE(forget_here.ok());
    EXPECT_EQ(forget_here->allow, std::vector<std::string>{"tavlo_signin_forget_here"});
}

TEST(Manifests, CoreDefaultSetsResolveByPrefix) {
    const auto all = cfg::access_manifests();
    std::vector<std::string> keys;
    for (const auto& [k, _] : all) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image",
                                              "core:menu", "core:path", "core:resources", "core:tray",
                                              "core:webview", "core:window"}));
    ASSERT_TRUE(all.at("core").default_set);
    EXPECT_EQ(all.at("core").default_set->permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));

    const std::map<std::string, std::size_t> counts = {{"app", 8},  {"event", 4}, {"image", 5},
                                                       {"menu", 22}, {"path", 8},  {"resources", 1},
                                                       {"tray", 12}, {"webview", 4}, {"window", 28}};
    std::size_t total = 0;
    for (const auto& [set, n] : counts) {
        auto g = cfg::resolve_permission(all, "core:" + set + ":default");
        ASSERT_TRUE(g.ok()) << set;
        EXPECT_EQ(g->allow.size(), n) << set;
        EXPECT_TRUE(g->deny.empty());
        for (const auto& cmd : g->allow) EXPECT_TRUE(cmd.starts_with("plugin:" + set + "|")) << cmd;
        total += g->allow.size();
    }
    EXPECT_EQ(total, 92u);
    auto resources = cfg::resolve_permission(all, "core:resources:default");
    EXPECT_EQ(resources->allow, std::vector<std::string>{"plugin:resources|close"});

    auto everything = cfg::resolve_permission(all, "core:default");
    ASSERT_TRUE(everything.ok());
    EXPECT_EQ(everything->allow.size(), 92u);

    auto one = cfg::resolve_permission(all, "core:window:deny-title");
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->deny, std::vector<std::string>{"plugin:window|title"});
}

TEST(Manifests, UnknownReferencesAreErrors) {
    const auto all = cfg::access_manifests();
    for (const char* ref : {"allow-tavlo_app_ready", "allow-nothing", "core:nothing:default", "core:window:allow-close",
                            "core:app:", "", "default"}) {
        auto g = cfg::resolve_permission(all, ref);
        EXPECT_FALSE(g.ok()) << ref;
    }
}

TEST(Capability, ResolutionGrantsDenyAndRefusesBadInput) {
    const auto all = cfg::access_manifests();
    const std::string_view windows[] = {"w"};
    const std::string_view remotes[] = {"https://a.example"};
    const std::string_view perms[] = {"allow-tts-speak", "deny-tts-stop", "allow-tts-speak"};
    cfg::Capability cap{.windows = windows, .webviews = {}, .local = false, .remote_origins = remotes,
                        .permissions = perms};
    auto t = cfg::resolve_capability(cap, all);
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_EQ(t->allow.size(), 1u);
    EXPECT_EQ(t->allow.at("tts_speak").size(), 1u);  // granted twice, one set of entries
    ASSERT_EQ(t->deny.size(), 1u);
    EXPECT_EQ(t->deny.at("tts_stop").size(), 1u);

    const std::string_view bad_origin[] = {"https://a.example:8443"};
    cap.remote_origins = bad_origin;
    EXPECT_FALSE(cfg::resolve_capability(cap, all).ok());

    const std::string_view bad_perm[] = {"allow-tts-shout"};
    cap.remote_origins = remotes;
    cap.permissions = bad_perm;
    auto unknown = cfg::resolve_capability(cap, all);
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().find("allow-tts-shout"), std::string::npos);
}

}  // namespace
