// The invoke path: a page's message -> capability check -> core or shell handler ->
// the answer back to the page.
#include <wx/webview.h>

#include "framework/detail/app_impl.hpp"
#include "framework/detail/core.hpp"
#include "framework/detail/ipc.hpp"
#include "framework/detail/main_queue.hpp"

namespace fw::detail {
namespace {

// Runs on the main thread, or is carried there; a window that is gone gets nothing.
void run_in_page(const std::weak_ptr<WindowState>& weak, std::string script) {
    auto send = [weak, script = std::move(script)] {
        auto s = weak.lock();
        if (s && s->alive && s->view) evaluate_script(s->view->GetNativeBackend(), script);
    };
    if (is_main_thread()) send();
    else (void)main_queue().post(std::move(send));
}

void dispatch(AppImpl& app, const std::shared_ptr<WindowState>& window, PageCall call, acl::CallOrigin origin) {
    std::weak_ptr<WindowState> weak = window;
    Resolver resolver = make_resolver(call.command, [weak, id = call.id](bool ok, const Json& value) {
        run_in_page(weak, answer_script(id, ok, value));
    });
    if (!window->alive) return;  // the resolver's drop answers nobody

    const std::string command = call.command;
    const acl::Caller caller{window->label, window->label, origin};
    auto admitted = acl::check(app.context.acl, command, caller);
    if (!admitted) {
        resolver.reject(acl::not_allowed_text(command));
        return;
    }
    if (call.body_error) {  // admitted, but nothing runs on arguments it cannot read
        resolver.reject(*call.body_error);
        return;
    }
    Invoke invoke{command, std::move(call.body), Window(window), window->label, &app.app, resolver,
                  std::move(*admitted)};
    // This copy of the resolver outlives the handler, so a call the handler leaves
    // alone gets the not-found answer rather than the dropped-call one.
    bool taken = command.rfind("plugin:", 0) == 0 ? core_dispatch(invoke) : (app.handler && app.handler(std::move(invoke)));
    if (!taken) resolver.reject(acl::not_found_text(command));
}

}  // namespace

void on_page_message(AppImpl& app, const std::shared_ptr<WindowState>& window, std::string_view message) {
    auto call = parse_page_call(message, app.secret);
    if (!call || !window->view) return;
    // The origin is the top-level page's, read now: a message posted by a frame carries
    // no secret, and a navigation after this point must not change who called.
    std::string url = current_uri(window->view->GetNativeBackend());
    acl::CallOrigin origin{is_local_url(url), std::move(url)};
    AppImpl* appp = &app;
    // Out of WebKit's callback before any handler runs.
    (void)main_queue().post([appp, window, call = std::move(*call), origin = std::move(origin)]() mutable {
        dispatch(*appp, window, std::move(call), std::move(origin));
    });
}

void deliver_to_page(AppImpl& app, const PageListener& listener, const std::string& event, const Json& payload) {
    auto window = find_window(app, listener.window_label);
    if (!window) return;
    run_in_page(window, event_script(listener.callback, event, listener.id, payload));
}

}  // namespace fw::detail
