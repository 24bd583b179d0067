// The update commands' links to the running application: its event and its exit.
#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/app.hpp"
#include "src/main/commands/update.hpp"

namespace tavlo {

void emit_update_progress(fw::App& app, const UpdateProgress& progress) {
    fw::Json payload = fw::Json::object();
    payload["received"] = progress.received;
    payload["total"] = progress.total;
    payload["percent"] = progress.percent;
    (void)app.emit(std::string(UPDATE_PROGRESS_EVENT), payload);
}

namespace {

// The installer runs already, so the program ends whether or not the loop hears the
// request. _Exit, not exit: the main thread may be tearing the loop down, and static
// destructors run from here would race it.
void exit_after_install(fw::App& app) {
    if (app.exit(0)) return;
    fw::App::cleanup_before_exit();
    std::_Exit(0);
}

}  // namespace

void delayed_exit(fw::App& app) {
    delayed_exit_with([&app] { exit_after_install(app); });
}

void start_delayed_exit(fw::App& app) {
    try {
        std::thread([&app] { delayed_exit(app); }).detach();
    } catch (const std::system_error&) {
        exit_after_install(app);  // leave now rather than never
    }
}

}  // namespace tavlo
