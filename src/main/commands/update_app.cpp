// The update commands' links to the running application: its event and its exit.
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

void delayed_exit(fw::App& app) {
    delayed_exit_with([&app] { app.exit(0); });
}

void start_delayed_exit(fw::App& app) {
    try {
        std::thread([&app] { delayed_exit(app); }).detach();
    } catch (const std::system_error&) {
        app.exit(0);  // the installer runs already; leave now rather than never
    }
}

}  // namespace tavlo
