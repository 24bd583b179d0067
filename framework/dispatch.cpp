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
    if (!call || !window->view || !window->hooks) return;
    // The caller is the top-level document that committed last, read now, so that a
    // navigation after this point cannot change who called; never the view's current
    // address, which follows provisional loads, failure pages and loads the shell starts.
    // What this relies on: a document's commit and its messages come over one connection
    // (its web process) in order, so no document is judged before its own commit. A
    // replaced document's late messages (its process may differ from its successor's)
    // are judged by the successor: a refusal for the panel leaving, and nothing at all
    // from a foreign one, which never holds the secret. Frames never hold it either.
    std::string url = window->hooks->committed_uri;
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
