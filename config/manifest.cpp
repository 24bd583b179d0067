#include "config/manifest.hpp"

#include <algorithm>

#include "framework/core_commands.hpp"

namespace tavlo::config {
namespace {

// Sets may name sets; the core manifests nest two deep, so this only stops a cycle.
constexpr int MAX_SET_DEPTH = 8;

Manifest app_manifest() {
    Manifest m;
    for (std::size_t i = 0; i < OWN_COMMANDS.size(); ++i)
        m.permissions.push_back({std::string(ALLOW_PERMISSIONS[i].view()), {std::string(OWN_COMMANDS[i])}, {}});
    for (std::size_t i = 0; i < OWN_COMMANDS.size(); ++i)
        m.permissions.push_back({std::string(DENY_PERMISSIONS[i].view()), {}, {std::string(OWN_COMMANDS[i])}});
    return m;
}

// One core set's manifest: an allow and a deny permission for each command that its
// default set opens, and that default set.
Manifest core_set_manifest(std::string_view set) {
    std::string prefix = "plugin:" + std::string(set) + "|";
    Manifest m;
    PermissionSet defaults{std::string(DEFAULT_SET), {}};
    std::vector<Permission> denies;
    for (std::string_view cmd : fw::CORE_COMMANDS) {
        if (!cmd.starts_with(prefix)) continue;
        std::string_view bare = cmd.substr(prefix.size());
        std::string allow(permission_name(ALLOW_PREFIX, bare).view());
        m.permissions.push_back({allow, {std::string(cmd)}, {}});
        denies.push_back({std::string(permission_name(DENY_PREFIX, bare).view()), {}, {std::string(cmd)}});
        defaults.permissions.push_back(std::move(allow));
    }
    m.permissions.insert(m.permissions.end(), denies.begin(), denies.end());
    std::sort(m.permissions.begin(), m.permissions.end(),
              [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
    m.default_set = std::move(defaults);
    return m;
}

Result<void, std::string> resolve_into(const Manifests& manifests, std::string_view manifest_name,
                                       std::string_view reference, int depth, Grant& out) {
    if (depth > MAX_SET_DEPTH) return err("permission set \"" + std::string(reference) + "\" nests too deep");
    std::string_view item = reference;
    if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
        manifest_name = reference.substr(0, colon);
        item = reference.substr(colon + 1);
    }
    auto m = manifests.find(manifest_name);
    if (m == manifests.end()) return err("unknown permission \"" + std::string(reference) + "\": no manifest");
    const Manifest& manifest = m->second;

    if (item == DEFAULT_SET && manifest.default_set) {
        for (const std::string& inner : manifest.default_set->permissions) {
            auto r = resolve_into(manifests, manifest_name, inner, depth + 1, out);
            if (!r) return r;
        }
        return {};
    }
    auto p = std::find_if(manifest.permissions.begin(), manifest.permissions.end(),
                          [&](const Permission& perm) { return perm.identifier == item; });
    if (p == manifest.permissions.end()) return err("unknown permission \"" + std::string(reference) + "\"");
    out.allow.insert(out.allow.end(), p->allow.begin(), p->allow.end());
    out.deny.insert(out.deny.end(), p->deny.begin(), p->deny.end());
    return {};
}

}  // namespace

Manifests access_manifests() {
    Manifests all;
    all.emplace(std::string(APP_MANIFEST), app_manifest());

    Manifest core;
    core.default_set = PermissionSet{std::string(DEFAULT_SET), {}};
    for (std::string_view set : fw::CORE_SETS) {
        std::string name = std::string(CORE_MANIFEST) + ":" + std::string(set);
        core.default_set->permissions.push_back(name + ":" + std::string(DEFAULT_SET));
        all.emplace(std::move(name), core_set_manifest(set));
    }
    all.emplace(std::string(CORE_MANIFEST), std::move(core));
    return all;
}

Result<Grant, std::string> resolve_permission(const Manifests& manifests, std::string_view reference) {
    Grant g;
    auto r = resolve_into(manifests, APP_MANIFEST, reference, 0, g);
    if (!r) return err(std::move(r).error());
    return g;
}

}  // namespace tavlo::config
