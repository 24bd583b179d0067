#include "src/main/setup.hpp"

#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/weburl.hpp"
#include "src/main/boot_language.hpp"
#include "src/main/commands/update.hpp"
#include "src/main/init_script.hpp"
#include "src/main/offline.hpp"
#include "src/main/title.hpp"
#include "src/signin/startup.hpp"
#include "src/signin/watcher.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {
namespace {

// A web address as the web view reads it. A start address may be written in capitals or
// with blanks around it and still be the panel's: it must not open the placeholder page.
bool is_web_address(std::string_view s) {
    if (s.size() >= 4 && s.substr(0, 4) == "http") return true;
    auto url = parse_web_url(s);
    return url && (url->scheme == "https" || url->scheme == "http");
}

void install_offline_page(fw::Window& window, std::string title, std::string start_url) {
    // Failures to attach are ignored: the window then works without its offline page.
    (void)window.on_navigation_failed(
        [title = std::move(title), start_url = std::move(start_url)](
            const fw::NavigationFailure& failure) -> std::optional<std::string> {
            return shell::offline_page_for_failure(title, failure.web_error_status, start_url);
        });
}

}  // namespace

fw::Status app_setup(fw::App& app, std::string title, const std::string& start_url) {
    app.manage(UpdateSlot{});

    const std::string main_address = shared_signin_start(start_url);

    fw::WindowConfig config;
    config.label = "main";
    if (is_web_address(main_address)) {
        auto url = parse_web_url(main_address);
        if (!url) {
            std::cerr << "invalid start address\n";
            std::exit(1);
        }
        config.kind = fw::WindowConfig::Kind::External;
        config.url = url->serialized;
    } else {
        config.kind = fw::WindowConfig::Kind::Local;
        config.url = "index.html";
    }

    const fw::AppContext& ctx = app.context();
    const std::string boot_language =
        find_boot_language(ctx.product_name.value_or(""), ctx.publisher, ctx.identifier);

    config.title = std::move(title);
    config.inner_size = {1280, 800};
    config.min_inner_size = fw::Size{480, 360};
    config.maximized = true;
    config.drag_drop_handler = false;
    config.init_script = shell::main_init_script(start_url, boot_language);

    auto created = app.create_window(std::move(config));
    if (!created) return tavlo::err(std::move(created).error());
    fw::Window main_window = created.value();

    if (is_web_address(start_url)) install_offline_page(main_window, window_title_for_ui_language(), start_url);

    if (shared_signin_enabled()) {
        (void)main_window.on_event([window = main_window, url = start_url](const fw::WindowEvent& event) mutable {
            on_main_window_focus(window, url, event);
        });
        try {
            std::thread(watch_signed_out_elsewhere, main_window, start_url).detach();
        } catch (const std::system_error& e) {
            std::cerr << "cannot start the signed-out watcher: " << e.what() << "\n";
            std::abort();
        }
    }
    return {};
}

}  // namespace tavlo
