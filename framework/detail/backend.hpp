#pragma once
// What the framework needs from the platform web view, in plain C++ types. The
// WebKitGTK side lives in webkitgtk.cpp, the one file that sees WebKit's headers;
// `native` is always the view's WebKitWebView*, `gtk_window` a GtkWindow*.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/acl.hpp"

namespace fw::detail {

// A page of the local front end, ready to serve.
struct LocalFile {
    std::vector<std::uint8_t> bytes;
    std::string mime;
};
using LocalFileLookup = std::function<std::optional<LocalFile>(std::string_view path)>;

// Callbacks of one view. They run on the main thread inside WebKit's signal handlers.
struct ViewHooks {
    std::function<void(std::string_view message)> on_message;
    // A failed top-level load: the status of NavigationFailure and the address; gives
    // the page to show in its place, if any. Cancellations never show one.
    std::function<std::optional<std::string>(int status, const std::string& uri)> on_load_failed;
    bool navigation_failure_handled = false;  // when false, WebKit's own error page stays
    // A new top-level document has replaced the previous one.
    std::function<void()> on_committed;
    // The address of the top-level document that committed last, as it committed; empty
    // before the first commit and for the framework's own failure page, which has no
    // origin to lend. Calls are judged by it, never by the view's current address.
    std::string committed_uri;
    // A file dropped on the view when the framework's drop handling is on.
    std::function<void(const std::string& path)> on_file_drop;
    bool drop_handler = true;
    // A file: address the framework itself was asked to open (navigate()), allowed once.
    std::string allowed_file_uri;
    bool inspector_open = false;
};

// Once, after the toolkit has started and before the first view exists.
void backend_init(LocalFileLookup lookup);

// WebKit user-content URL patterns: a script goes only into documents whose own address
// matches one of allow (every document when empty) and none of block.
struct ScriptLists {
    std::vector<std::string> allow;
    std::vector<std::string> block;
};
// The documents that some context of the table may admit: the local front end and each
// remote origin. WebKit's "*." also matches the bare domain, which the block list takes
// back; its patterns cannot name a port, so the script itself checks that.
ScriptLists admitted_documents(const acl::CommandTable& table);

// A top-frame, document-start script; lists empty: every top-level document.
struct TopFrameScript {
    std::string source;
    ScriptLists lists;
};

// Wires a new view before its first load: the message channel and the top-frame,
// document-start scripts in the order given (WebKit runs them in that order), the drop
// policy, load failures, committed documents, and no new windows.
void attach_view(void* native, const std::vector<TopFrameScript>& scripts, std::shared_ptr<ViewHooks> hooks);

// Asks the main loop to drain the main-thread queue soon; any thread.
void wake_main_loop();

void evaluate_script(void* native, const std::string& script);  // result not awaited
void load_uri(void* native, const std::string& uri);
std::string current_uri(void* native);
void clear_website_data(void* native);  // completion not awaited
void toggle_inspector(void* native, ViewHooks& hooks);
void set_decorated(void* gtk_window, bool on);
// A shown, not minimized window's client size as the window system has it now. The
// toolkit's own figure is that of its last layout, which lags behind a resize.
std::optional<std::pair<int, int>> shown_window_size(void* gtk_window);
bool is_decorated(void* gtk_window);

// Maps a WebKit / libsoup / GIO error onto the web error status numbers.
int web_error_status(std::string_view error_domain, int code);
int tls_error_status(unsigned gtls_certificate_flags);

// The channel's name, as pages see it under window.webkit.messageHandlers.
inline constexpr std::string_view IPC_HANDLER_NAME = "__tavlo_ipc";

}  // namespace fw::detail
