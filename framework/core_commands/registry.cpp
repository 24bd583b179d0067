// The table of core handlers and the helpers they share.
#include "framework/detail/core.hpp"

namespace fw::detail {
namespace {

// Keeps one map from full command names such as "plugin:window|title" to handlers and runs the one
// a call names. Handlers read arguments and find their window through the helpers here, which
// return either a value or an error text, and hand the outcome to answer(), which resolves or
// rejects the call.
const CoreTable& table() {
    // Filled on the first lookup and const afterwards, so later lookups need no lock.
    static const CoreTable t = [] {
        CoreTable t;
        add_app_commands(t);
        add_event_commands(t);
        add_image_commands(t);
        add_menu_tray_commands(t);
        add_path_commands(t);
        add_webview_commands(t);
        add_window_commands(t);
        return t;
    }();
    return t;
}

}  // namespace

// True means a handler ran, not that it succeeded. On false nothing has been answered yet, and
// dispatch() rejects with the not-found text.
bool core_dispatch(Invoke& call) {
    auto it = table().find(call.command);
    if (it == table().end()) return false;
    it->second(call);
    return true;
}

bool has_core_handler(std::string_view name) { return table().count(name) != 0; }

AppImpl& app_of(const Invoke& call) { return *call.app->impl(); }

void answer(Invoke& call, Fallible<Json> result) {
    if (result) call.resolver.resolve(std::move(result).value());
    else call.resolver.reject(std::move(result).error());
}

Fallible<std::string> required_text(const Invoke& call, std::string_view key) {
    return args::required_string(call, key);
}

Fallible<const Json*> required_value(const Invoke& call, std::string_view key) {
    auto v = arg_value(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!*v) return tavlo::err(missing_key(call, key));
    return *v;
}

// The optional is tested, not the number, so a passed 0 is accepted.
Fallible<std::uint64_t> required_u64(const Invoke& call, std::string_view key) {
    auto v = args::optional_u64(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    if (!v.value()) return tavlo::err(missing_key(call, key));
    return *v.value();
}

// An empty array gives an empty list. One bad item fails the whole call: ["a", 3] yields an error
// about 3.
Fallible<std::vector<std::string>> string_list(const Invoke& call, std::string_view key) {
    auto v = required_value(call, key);
    if (!v) return tavlo::err(std::move(v).error());
    const Json& j = **v;
    if (!j.is_array()) return tavlo::err(wrong_type(call, key, j, "a sequence of strings"));
    std::vector<std::string> out;
    for (const auto& item : j) {
        if (!item.is_string()) return tavlo::err(wrong_type(call, key, item, "a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

// A label that matches no window is an error, not a fallback to the caller's window. Success
// guarantees a non-null frame, which the on_target functions dereference unchecked.
Fallible<std::shared_ptr<WindowState>> target_window(const Invoke& call) {
    auto label = args::optional_string(call, "label");
    if (!label) return tavlo::err(std::move(label).error());
    std::shared_ptr<WindowState> w = label.value() ? find_window(app_of(call), *label.value()) : call.window.state();
    if (!w || !w->alive || !w->frame) return tavlo::err(std::string("window not found"));
    return w;
}

std::string unsupported_text(std::string_view command) {
    return std::string(command) + " is not supported on this platform";
}

}  // namespace fw::detail
