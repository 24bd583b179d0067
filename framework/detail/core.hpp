#pragma once
// The framework's core command sets ("plugin:<set>|<command>"). Handlers run on the
// main thread and answer through the call's resolver.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/ipc.hpp"
#include "framework/invoke.hpp"

namespace fw::detail {

using CoreHandler = std::function<void(Invoke& call)>;
using CoreTable = std::map<std::string, CoreHandler, std::less<>>;

// False when no core handler bears the name.
bool core_dispatch(Invoke& call);
bool has_core_handler(std::string_view name);

void add_app_commands(CoreTable& t);
void add_event_commands(CoreTable& t);
void add_image_commands(CoreTable& t);
void add_menu_tray_commands(CoreTable& t);
void add_path_commands(CoreTable& t);
void add_webview_commands(CoreTable& t);
void add_window_commands(CoreTable& t);

// Helpers for handlers.
AppImpl& app_of(const Invoke& call);
void answer(Invoke& call, Fallible<Json> result);
Fallible<std::string> required_text(const Invoke& call, std::string_view key);
Fallible<std::uint64_t> required_u64(const Invoke& call, std::string_view key);
Fallible<std::vector<std::string>> string_list(const Invoke& call, std::string_view key);
Fallible<const Json*> required_value(const Invoke& call, std::string_view key);
// The window a command acts on: the one named by a "label" argument, else the caller's.
Fallible<std::shared_ptr<WindowState>> target_window(const Invoke& call);
std::string unsupported_text(std::string_view command);

// plugin:path|resolve_directory's numbers: 1 home, 2 temporary, 3 config, 4 data,
// 5 cache, 6 app config, 7 app data, 8 app cache (the base one + "/" + identifier),
// 9 desktop, 10 documents, 11 downloads, 12 the program's directory, 13 runtime.
std::optional<std::string> base_directory(int number, const AppContext& ctx);

}  // namespace fw::detail
