#pragma once
// Access manifests: the application's own ("__app-acl__", an allow and a deny
// permission for each own command) and the framework's core manifests as far as the
// capability uses them (the nine core default sets).
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "config/fixed_text.hpp"

namespace tavlo::config {

// The commands the page may call by the shell's own names, in byte order: the
// dispatcher's 17 and three that hold permissions but no handler.
inline constexpr std::array<std::string_view, 20> OWN_COMMANDS = {
    "lirk_devtools",
    "lirk_private_window",
    "lirk_set_options",
    "tavlo_app_ready",
    "tavlo_gate_open",
    "tavlo_gate_show",
    "tavlo_open_app_window",
    "tavlo_open_window",
    "tavlo_signin_forget",
    "tavlo_signin_forget_here",
    "tavlo_signin_mint",
    "tavlo_signin_share",
    "tavlo_signin_state",
    "tavlo_update_begin",
    "tavlo_update_chunk",
    "tavlo_update_install",
    "tavlo_window_ctl",
    "tts_available",
    "tts_speak",
    "tts_stop",
};

inline constexpr std::string_view APP_MANIFEST = "__app-acl__";
inline constexpr std::string_view CORE_MANIFEST = "core";
inline constexpr std::string_view DEFAULT_SET = "default";
inline constexpr std::string_view ALLOW_PREFIX = "allow-";
inline constexpr std::string_view DENY_PREFIX = "deny-";

using PermissionName = FixedText<64>;

// The permission of a command: the prefix, then the name with '-' for each '_'.
constexpr PermissionName permission_name(std::string_view prefix, std::string_view command) {
    PermissionName out;
    out.append(prefix);
    for (char c : command) out.append(c == '_' ? std::string_view("-") : std::string_view(&c, 1));
    return out;
}

template <std::size_t N>
constexpr std::array<PermissionName, N> permission_names(std::string_view prefix,
                                                         const std::array<std::string_view, N>& commands) {
    std::array<PermissionName, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = permission_name(prefix, commands[i]);
    return out;
}

inline constexpr auto ALLOW_PERMISSIONS = permission_names(ALLOW_PREFIX, OWN_COMMANDS);
inline constexpr auto DENY_PERMISSIONS = permission_names(DENY_PREFIX, OWN_COMMANDS);

static_assert(permission_name(ALLOW_PREFIX, "tavlo_signin_forget_here").view() == "allow-tavlo-signin-forget-here");
static_assert(DENY_PERMISSIONS[0].view() == "deny-lirk-devtools");

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // commands
    std::vector<std::string> deny;
};

// Names other permissions or sets: a bare name lies in the same manifest, a name with
// ':' is a full reference ("core:window:default").
struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::vector<Permission> permissions;  // in the byte order of their names
    std::optional<PermissionSet> default_set;
};

using Manifests = std::map<std::string, Manifest, std::less<>>;

Manifests access_manifests();

// The commands a granted permission opens or closes.
struct Grant {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// `reference`: a bare name of the application manifest ("allow-tts-speak"), or
// "<manifest>:<name>" where the name is a permission or "default" ("core:window:default",
// "core:default").
Result<Grant, std::string> resolve_permission(const Manifests& manifests, std::string_view reference);

}  // namespace tavlo::config
