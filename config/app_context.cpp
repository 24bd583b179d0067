#include "config/app_context.hpp"

#include "config/capability.hpp"
#include "config/icon.hpp"
#include "config/manifest.hpp"

namespace tavlo::config {

tavlo::Result<fw::AppContext, std::string> build_app_context(fw::EmbeddedFiles assets, std::string_view version_text) {
    auto version = fw::parse_semver(version_text);
    if (!version) return tavlo::err("version \"" + std::string(version_text) + "\" is not a semantic version");
    auto table = resolve_capability(PANEL_CAPABILITY, access_manifests());
    if (!table) return tavlo::err(std::move(table).error());

    fw::AppContext ctx;
    ctx.product_name = std::string(PRODUCT_NAME);
    ctx.version = std::string(version_text);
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
