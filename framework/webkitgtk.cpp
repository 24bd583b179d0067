// The WebKitGTK side of the framework: the one file that includes WebKit's headers.
// Everything reaches WebKit through the WebKitWebView* of wxWebView::GetNativeBackend().
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "framework/app.hpp"
#include "framework/detail/backend.hpp"
#include "framework/detail/main_queue.hpp"

namespace fw::detail {
namespace {

using HooksPtr = std::shared_ptr<ViewHooks>;

template <class T>
struct GFree {
    void operator()(T* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree<char>>;

LocalFileLookup& local_lookup() {
    static LocalFileLookup lookup;
    return lookup;
}

void serve_local(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto file = local_lookup() ? local_lookup()(path ? path : "/") : std::nullopt;
    if (!file) {
        GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                    "no such page in the application: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* held = new LocalFile(std::move(*file));
    GBytes* bytes = g_bytes_new_with_free_func(held->bytes.data(), held->bytes.size(),
                                               [](gpointer p) { delete static_cast<LocalFile*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)), held->mime.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

ViewHooks* hooks_of(WebKitWebView* view) {
    auto* p = static_cast<HooksPtr*>(g_object_get_data(G_OBJECT(view), "fw-hooks"));
    return p ? p->get() : nullptr;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto& hooks = **static_cast<HooksPtr*>(data);
    if (!hooks.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;  // the framework's script posts text only
    GString_ text(jsc_value_to_string(value));
    if (text) hooks.on_message(std::string_view(text.get()));
}

// Shows the handler's page in place of the failed address; true stops WebKit's own.
gboolean report_failure(WebKitWebView* view, const char* failing_uri, int status) {
    ViewHooks* hooks = hooks_of(view);
    if (!hooks || !hooks->navigation_failure_handled || !hooks->on_load_failed) return FALSE;
    std::string uri = failing_uri ? failing_uri : "";
    auto page = hooks->on_load_failed(status, uri);
    // A document of no address of its own: leaving it for the failed address is always a
    // real load, never a scroll within it (an address with a "#fragment").
    if (page) webkit_web_view_load_html(view, page->c_str(), nullptr);
    return TRUE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, const char* failing_uri, GError* error, gpointer) {
    int status = error ? web_error_status(g_quark_to_string(error->domain), error->code) : 0;
    // Which statuses show a page (a cancelled load's does not) is the hook's decision.
    return report_failure(view, failing_uri, status);
}

gboolean on_load_failed_tls(WebKitWebView* view, const char* failing_uri, GTlsCertificate*, GTlsCertificateFlags errors,
                            gpointer) {
    return report_failure(view, failing_uri, tls_error_status(errors));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ViewHooks* hooks = hooks_of(view);
    if (!hooks) return;
    // At commit the view's address is the new document's own, redirects followed. The
    // failure page is shown with no address of its own, so it commits at about:blank,
    // which no entry admits: it neither lends nor borrows an origin. Same-document
    // navigations keep the document and its origin; a page restored from history commits.
    const char* uri = webkit_web_view_get_uri(view);
    hooks->committed_uri = uri ? uri : "";
    if (hooks->on_committed) hooks->on_committed();
}

// No page of the framework opens windows. wxWebView answers "create" with the view
// itself, which WebKit then takes for the new page and aborts on; every request for a
// new view gets none here instead, which WebKit takes as a popup that did not open.
WebKitWebView* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Top-level loads of local files that the framework did not start itself come from
// files dropped on the view: never open them in place of the page.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {  // links and forms with a target
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    ViewHooks* hooks = hooks_of(view);
    if (!hooks) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0) return FALSE;
    if (!hooks->allowed_file_uri.empty() && hooks->allowed_file_uri == uri) {
        hooks->allowed_file_uri.clear();
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    if (hooks->drop_handler && hooks->on_file_drop) {
        GString_ path(g_filename_from_uri(uri, nullptr, nullptr));
        if (path) hooks->on_file_drop(path.get());
    }
    return TRUE;
}

}  // namespace

void backend_init(LocalFileLookup lookup) {
    static bool done = false;
    if (done) return;
    done = true;
    local_lookup() = std::move(lookup);
    WebKitWebContext* ctx = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(ctx, TRUE);
    const std::string scheme(LOCAL_SCHEME);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_local, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

ScriptLists admitted_documents(const acl::CommandTable& table) {
    ScriptLists out;
    auto add = [](std::vector<std::string>& list, std::string pattern) {
        if (std::find(list.begin(), list.end(), pattern) == list.end()) list.push_back(std::move(pattern));
    };
    std::vector<std::string> exact, bare;  // "scheme://host" of exact and wildcard origins
    for (const auto& [command, entries] : table.allow)  // a deny entry never admits
        for (const acl::Entry& e : entries) {
            if (e.local) add(out.allow, std::string(LOCAL_ORIGIN) + "/*");
            if (!e.remote) continue;
            const std::string origin = e.remote->scheme() + "://" + e.remote->host();
            if (e.remote->wildcard()) {
                add(out.allow, e.remote->scheme() + "://*." + e.remote->host() + "/*");
                add(bare, origin);
            } else {
                add(out.allow, origin + "/*");
                add(exact, origin);
            }
        }
    for (const auto& origin : bare)
        if (std::find(exact.begin(), exact.end(), origin) == exact.end()) add(out.block, origin + "/*");
    return out;
}

void attach_view(void* native, const std::vector<TopFrameScript>& scripts, std::shared_ptr<ViewHooks> hooks) {
    auto* view = WEBKIT_WEB_VIEW(native);
    g_object_set_data_full(G_OBJECT(view), "fw-hooks", new HooksPtr(hooks),
                           [](gpointer p) { delete static_cast<HooksPtr*>(p); });

    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
    const std::string detailed = "script-message-received::" + std::string(IPC_HANDLER_NAME);
    g_signal_connect_data(ucm, detailed.c_str(), G_CALLBACK(on_script_message), new HooksPtr(hooks),
                          [](gpointer p, GClosure*) { delete static_cast<HooksPtr*>(p); }, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(ucm, std::string(IPC_HANDLER_NAME).c_str());
    // WebKit matches the lists in the web process against the document's own address,
    // before any script of the page runs.
    auto c_list = [](const std::vector<std::string>& list) {
        std::vector<const gchar*> out;
        for (const auto& p : list) out.push_back(p.c_str());
        out.push_back(nullptr);
        return out;
    };
    for (const auto& s : scripts) {
        auto allow = c_list(s.lists.allow);
        auto block = c_list(s.lists.block);
        WebKitUserScript* script = webkit_user_script_new(
            s.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            s.lists.allow.empty() ? nullptr : allow.data(), s.lists.block.empty() ? nullptr : block.data());
        webkit_user_content_manager_add_script(ucm, script);
        webkit_user_script_unref(script);
    }
    // wxWebView's own "create" handler comes first and stops the signal: take it away.
    // (Disconnecting "matched" handlers by signal id alone matches nothing in GLib.)
    const guint create = g_signal_lookup("create", WEBKIT_TYPE_WEB_VIEW);
    while (gulong id = g_signal_handler_find(view, G_SIGNAL_MATCH_ID, create, 0, nullptr, nullptr, nullptr))
        g_signal_handler_disconnect(view, id);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void wake_main_loop() {
    // Default priority, like the loop's other event sources: wx's own deferred calls
    // wait for idle time, which adds a visible delay to every command round trip.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer) -> gboolean {
            main_queue().drain();
            return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
}

void evaluate_script(void* native, const std::string& script) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(native), script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void load_uri(void* native, const std::string& uri) {
    auto* view = WEBKIT_WEB_VIEW(native);
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) == 0)
        if (ViewHooks* hooks = hooks_of(view)) hooks->allowed_file_uri = uri;
    webkit_web_view_load_uri(view, uri.c_str());
}

std::string current_uri(void* native) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(native));
    return uri ? uri : "";
}

void clear_website_data(void* native) {
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(WEBKIT_WEB_VIEW(native));
    if (manager) webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
}

void toggle_inspector(void* native, ViewHooks& hooks) {
    auto* view = WEBKIT_WEB_VIEW(native);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    if (hooks.inspector_open) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    hooks.inspector_open = !hooks.inspector_open;
}

void set_decorated(void* gtk_window, bool on) {
    if (GTK_IS_WINDOW(gtk_window)) gtk_window_set_decorated(GTK_WINDOW(gtk_window), on);
}

std::optional<std::pair<int, int>> shown_window_size(void* gtk_window) {
    if (!GTK_IS_WINDOW(gtk_window) || !gtk_widget_get_mapped(GTK_WIDGET(gtk_window))) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gtk_window));
    if (!window || (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED)) return std::nullopt;
    int width = 0, height = 0;
    gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);  // asks the X server
    if (width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

bool is_decorated(void* gtk_window) {
    return GTK_IS_WINDOW(gtk_window) && gtk_window_get_decorated(GTK_WINDOW(gtk_window));
}

// The one table from the platform's network errors to the web error status numbers:
// 0 unknown, 1 certificate name, 2 certificate expired, 3 client certificate,
// 4 certificate revoked, 5 certificate invalid, 6 server unreachable, 7 timeout,
// 8 invalid server response, 9 connection aborted, 10 connection reset,
// 11 disconnected, 12 cannot connect, 13 host name not resolved, 14 operation
// canceled, 15 redirect failed, 16 unexpected error.
int web_error_status(std::string_view domain, int code) {
    struct Row {
        GQuark domain;
        int code;
        int status;
    };
    // Domains by their quarks, so that the names are the libraries' own.
    static const Row TABLE[] = {
        // libsoup's transport statuses
        {SOUP_HTTP_ERROR, SOUP_STATUS_CANCELLED, 14},
        {SOUP_HTTP_ERROR, SOUP_STATUS_CANT_RESOLVE, 13},
        {SOUP_HTTP_ERROR, SOUP_STATUS_CANT_RESOLVE_PROXY, 13},
        {SOUP_HTTP_ERROR, SOUP_STATUS_CANT_CONNECT, 12},
        {SOUP_HTTP_ERROR, SOUP_STATUS_CANT_CONNECT_PROXY, 12},
        // The handshake broke off: the peer closed or reset the connection, or does not
        // speak TLS. Certificate verdicts never come this way; they arrive through
        // load-failed-with-tls-errors with their flags.
        {SOUP_HTTP_ERROR, SOUP_STATUS_SSL_FAILED, 9},
        {SOUP_HTTP_ERROR, SOUP_STATUS_IO_ERROR, 11},  // the connection went away
        {SOUP_HTTP_ERROR, SOUP_STATUS_MALFORMED, 8},
        {SOUP_HTTP_ERROR, SOUP_STATUS_TOO_MANY_REDIRECTS, 15},
        // WebKit's own
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 12},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 16},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},  // a download took over
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, 12},
        // GIO
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
        {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
        {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, 6},
        {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 6},
        // The same code as G_IO_ERROR_BROKEN_PIPE; GIO gives it for ECONNRESET too.
        {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
        {G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, 11},
        {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, 13},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
        {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
        {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
        {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
        {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, 8},
        {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, 9},
        {G_TLS_ERROR, G_TLS_ERROR_MISC, 9},
        {G_TLS_ERROR, G_TLS_ERROR_EOF, 9},
    };
    for (const auto& row : TABLE)
        if (row.code == code && domain == g_quark_to_string(row.domain)) return row.status;
    return 0;
}

int tls_error_status(unsigned flags) {
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return 1;
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return 2;
    if (flags & G_TLS_CERTIFICATE_REVOKED) return 4;
    return 5;
}

}  // namespace fw::detail
