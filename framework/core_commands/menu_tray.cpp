// plugin:menu|* and plugin:tray|*: native menus and tray icons are not offered here;
// each command answers that, so a page can tell it from a refusal.
#include "framework/core_commands.hpp"
#include "framework/detail/core.hpp"

namespace fw::detail {

void add_menu_tray_commands(CoreTable& t) {
    for (std::string_view name : CORE_COMMANDS) {
        if (name.rfind("plugin:menu|", 0) != 0 && name.rfind("plugin:tray|", 0) != 0) continue;
        t[std::string(name)] = [](Invoke& c) { answer(c, tavlo::err(unsupported_text(c.command))); };
    }
}

}  // namespace fw::detail
