#include "config/capability.hpp"

#include <map>

namespace tavlo::config {
namespace {

Result<std::vector<fw::acl::Entry>, std::string> contexts_of(const Capability& cap) {
    std::vector<fw::acl::LabelPattern> windows, webviews;
    for (std::string_view p : cap.windows) windows.emplace_back(std::string(p));
    for (std::string_view p : cap.webviews) webviews.emplace_back(std::string(p));

    std::vector<fw::acl::Entry> entries;
    if (cap.local) entries.push_back({.local = true, .remote = std::nullopt, .windows = windows, .webviews = webviews});
    for (std::string_view origin : cap.remote_origins) {
        auto pattern = fw::acl::OriginPattern::compile(origin);
        if (!pattern) return err(std::move(pattern).error());
        entries.push_back({.local = false, .remote = std::move(*pattern), .windows = windows, .webviews = webviews});
    }
    return entries;
}

using Side = std::map<std::string, std::vector<fw::acl::Entry>, std::less<>>;

void grant(Side& side, const std::vector<std::string>& commands, const std::vector<fw::acl::Entry>& entries) {
    for (const std::string& cmd : commands)
        side.try_emplace(cmd, entries);  // a command named twice keeps its first grant
}

}  // namespace

Result<fw::acl::CommandTable, std::string> resolve_capability(const Capability& capability,
                                                              const Manifests& manifests) {
    auto entries = contexts_of(capability);
    if (!entries) return err(std::move(entries).error());

    fw::acl::CommandTable table;
    for (std::string_view ref : capability.permissions) {
        auto g = resolve_permission(manifests, ref);
        if (!g) return err(std::move(g).error());
        grant(table.allow, g->allow, *entries);
        grant(table.deny, g->deny, *entries);
    }
    table.has_app_acl = manifests.contains(APP_MANIFEST);
    return table;
}

}  // namespace tavlo::config
