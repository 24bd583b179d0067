#include "config/app_context.hpp"

#include <cstdio>
#include <cstdlib>

#include "config/capability.hpp"
#include "config/icon.hpp"
#include "config/manifest.hpp"

namespace tavlo::config {
namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "built-in configuration: %s\n", what.c_str());
    std::abort();
}

}  // namespace

fw::AppContext build_app_context(fw::EmbeddedFiles assets) {
    auto version = fw::parse_semver(VERSION);
    if (!version) fail("version \"" + std::string(VERSION) + "\" is not a semantic version");
    auto table = resolve_capability(PANEL_CAPABILITY, access_manifests());
    if (!table) fail(table.error());

    fw::AppContext ctx;
    ctx.product_name = std::string(PRODUCT_NAME);
    ctx.version = std::string(VERSION);
    ctx.identifier = std::string(settings::APP_IDENTIFIER);
    ctx.publisher = std::nullopt;
    ctx.frontend_dist = std::string(FRONTEND_DIST);
    ctx.bundle_icons.assign(BUNDLE_ICONS.begin(), BUNDLE_ICONS.end());
    ctx.global_script_interface = true;
    ctx.package = fw::PackageInfo{
        .name = std::string(PRODUCT_NAME),
        .version = std::move(*version),
        .authors = std::string(PACKAGE_AUTHORS),
        .description = std::string(PACKAGE_DESCRIPTION),
        .crate_name = std::string(PACKAGE_INTERNAL_NAME),
    };
    ctx.default_window_icon = fw::Icon{DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE,
                                       {DEFAULT_WINDOW_ICON.begin(), DEFAULT_WINDOW_ICON.end()}};
    ctx.assets = std::move(assets);
    ctx.acl = std::move(*table);
    return ctx;
}

}  // namespace tavlo::config
