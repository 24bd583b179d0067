#pragma once
// The one capability of the program: which windows, on pages of which origins, may
// call which commands; and its resolution into the framework's command table.
#include <array>
#include <span>
#include <string_view>

#include "common/result.hpp"
#include "config/fixed_text.hpp"
#include "config/manifest.hpp"
#include "framework/acl.hpp"
#include "tavlo/settings.hpp"

namespace tavlo::config {

struct Capability {
    std::span<const std::string_view> windows;   // label patterns
    std::span<const std::string_view> webviews;  // label patterns
    bool local = false;                          // the embedded front end
    std::span<const std::string_view> remote_origins;
    // References into the manifests; a granted deny permission fills the deny table.
    std::span<const std::string_view> permissions;
};

namespace detail {
constexpr std::string_view HTTPS = "https://";

// The host of the service base URL, which is an https origin without a path.
constexpr std::string_view panel_host(std::string_view base) {
    base.remove_prefix(HTTPS.size());
    return base.substr(0, base.find_first_of("/:?#"));
}

using OriginText = FixedText<256>;
constexpr OriginText join(std::string_view a, std::string_view b) {
    OriginText t;
    t.append(a).append(b);
    return t;
}

inline constexpr std::array<OriginText, 3> REMOTE_ORIGIN_TEXTS = {
    join(HTTPS, panel_host(settings::SIGNIN_BASE_URL)),
    join(HTTPS, settings::SECOND_SERVICE_HOST),
    join("https://*.", settings::SERVICE_DOMAIN),
};

constexpr std::array<std::string_view, 29> panel_permissions() {
    std::array<std::string_view, 29> out{};
    std::size_t n = 0;
    for (const auto& p : ALLOW_PERMISSIONS) out[n++] = p.view();
    for (std::string_view s : {"core:app:default", "core:event:default", "core:image:default", "core:menu:default",
                               "core:path:default", "core:resources:default", "core:tray:default",
                               "core:webview:default", "core:window:default"})
        out[n++] = s;
    return out;
}
}  // namespace detail

static_assert(settings::SIGNIN_BASE_URL.starts_with(detail::HTTPS), "SIGNIN_BASE_URL must be an https origin");
static_assert(!detail::panel_host(settings::SIGNIN_BASE_URL).empty(), "SIGNIN_BASE_URL has no host");

inline constexpr std::array<std::string_view, 3> CAPABILITY_WINDOWS = {"main", "tavlo-battle-*", "private-*"};

// The panel host, the second service host, and every subdomain of the service domain.
inline constexpr std::array<std::string_view, 3> CAPABILITY_REMOTE_ORIGINS = {
    detail::REMOTE_ORIGIN_TEXTS[0].view(),
    detail::REMOTE_ORIGIN_TEXTS[1].view(),
    detail::REMOTE_ORIGIN_TEXTS[2].view(),
};

// The 20 allow permissions of the own commands, then the nine core default sets.
inline constexpr std::array<std::string_view, 29> CAPABILITY_PERMISSIONS = detail::panel_permissions();

inline constexpr Capability PANEL_CAPABILITY = {
    .windows = CAPABILITY_WINDOWS,
    .webviews = {},
    .local = true,
    .remote_origins = CAPABILITY_REMOTE_ORIGINS,
    .permissions = CAPABILITY_PERMISSIONS,
};

// One entry per context (the local front end first, then each remote origin in order)
// for every command the granted permissions name; each command is granted once.
Result<fw::acl::CommandTable, std::string> resolve_capability(const Capability& capability,
                                                              const Manifests& manifests);

}  // namespace tavlo::config
