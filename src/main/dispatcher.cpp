#include "src/main/dispatcher.hpp"

#include <array>
#include <optional>
#include <string>

#include "common/weburl.hpp"
#include "framework/app.hpp"
#include "src/main/commands/tts.hpp"
#include "src/main/commands/update.hpp"
#include "src/main/commands/window.hpp"
#include "src/signin/commands.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {
namespace {

using fw::Invoke;

template <class T>
bool answer(Invoke& call, fw::Fallible<T>&& result) {
    if (result) call.resolver.resolve(fw::Json(std::move(result).value()));
    else call.resolver.reject(std::move(result).error());
    return true;
}

bool answer_status(Invoke& call, fw::Status&& status) {
    if (status) call.resolver.resolve(nullptr);
    else call.resolver.reject(std::move(status).error());
    return true;
}

// Takes the decoded value or answers the call with the decoding error.
#define TAKE(var, expr)                                   \
    auto var##_r = (expr);                                \
    if (!var##_r) {                                       \
        call.resolver.reject(std::move(var##_r).error()); \
        return true;                                      \
    }                                                     \
    auto var = std::move(var##_r).value()

UpdateSlot& update_slot(Invoke& call) {
    // app_setup registers the slot before any window exists, so a page never sees it missing.
    return *call.app->state<UpdateSlot>();
}

fw::Status app_ready(const Invoke& call) {
    if (!is_main_panel_window(call.window)) return tavlo::err(std::string("ready: not the application's own page"));
    return {};
}

fw::Status gate(Invoke& call) {
    if (!is_main_panel_window(call.window)) return tavlo::err(std::string("gate: not the application's own page"));
    return call.window.show();
}

// Asynchronous commands run whole on the worker pool; they decode their own arguments.
bool run_async(Invoke&& call, void (*task)(Invoke&)) {
    fw::App* app = call.app;
    app->spawn([call = std::move(call), task]() mutable { task(call); });
    return true;
}

void window_ctl_task(Invoke& call) {
    auto op = fw::args::required_string(call, "op");
    if (!op) return void(call.resolver.reject(std::move(op).error()));
    auto width = fw::args::optional_f64(call, "width");
    if (!width) return void(call.resolver.reject(std::move(width).error()));
    auto height = fw::args::optional_f64(call, "height");
    if (!height) return void(call.resolver.reject(std::move(height).error()));
    answer_status(call, tavlo_window_ctl(call.window, op.value(), width.value(), height.value()));
}

void open_window_task(Invoke& call) {
    auto url = fw::args::required_string(call, "url");
    if (!url) return void(call.resolver.reject(std::move(url).error()));
    auto width = fw::args::optional_f64(call, "width");
    if (!width) return void(call.resolver.reject(std::move(width).error()));
    auto height = fw::args::optional_f64(call, "height");
    if (!height) return void(call.resolver.reject(std::move(height).error()));
    auto label = fw::args::optional_string(call, "label");
    if (!label) return void(call.resolver.reject(std::move(label).error()));
    auto title = fw::args::optional_string(call, "title");
    if (!title) return void(call.resolver.reject(std::move(title).error()));
    answer_status(call, tavlo_open_window(*call.app, url.value(), width.value(), height.value(),
                                          std::move(label).value(), std::move(title).value()));
}

}  // namespace

bool is_main_panel_window(const fw::Window& window) {
    // The label first: it is at hand, while the address is read on the main thread.
    if (window.label() != "main") return false;
    // Parsed once: the page-ready check runs on every call of the page's own commands.
    static const std::optional<WebUrl> panel = parse_web_url(settings::PANEL_START_URL);
    if (!panel) return false;
    auto current = window.url();
    if (!current) return false;
    auto url = parse_web_url(current.value());
    return url && url->scheme == "https" && url->has_host && url->host == panel->host;
}

bool dispatch_invoke(Invoke&& call) {
    const std::string& name = call.command;

    if (name == "tts_available") return answer(call, tts_available());
    if (name == "tts_speak") {
        TAKE(text, fw::args::required_string(call, "text"));
        TAKE(lang, fw::args::optional_string(call, "lang"));
        TAKE(rate, fw::args::optional_f32(call, "rate"));
        return answer(call, tts_speak(text, lang, rate));
    }
    if (name == "tts_stop") return answer(call, tts_stop());
    if (name == "tavlo_app_ready") return answer_status(call, app_ready(call));
    if (name == "tavlo_gate_open" || name == "tavlo_gate_show") return answer_status(call, gate(call));
    if (name == "tavlo_open_app_window") {
        TAKE(url, fw::args::required_string(call, "url"));
        return answer_status(call, tavlo_open_app_window(url));
    }
    if (name == "tavlo_update_begin") {
        TAKE(filename, fw::args::required_string(call, "filename"));
        TAKE(total, fw::args::optional_u64(call, "total"));
        return answer(call, tavlo_update_begin(update_slot(call), filename, total.value_or(0)));
    }
    if (name == "tavlo_update_chunk") {
        TAKE(data, fw::args::required_view(call, "data"));  // up to megabytes: read in place
        fw::App* app = call.app;
        return answer(call, tavlo_update_chunk(update_slot(call), data,
                                               [app](const UpdateProgress& p) { emit_update_progress(*app, p); }));
    }
    if (name == "tavlo_update_install") {
        fw::App* app = call.app;
        return answer(call, tavlo_update_install(update_slot(call), [app] { start_delayed_exit(*app); }));
    }
    if (name == "tavlo_signin_state") {
        tavlo_signin_state(std::move(call));
        return true;
    }
    if (name == "tavlo_window_ctl") return run_async(std::move(call), window_ctl_task);
    if (name == "tavlo_open_window") return run_async(std::move(call), open_window_task);
    if (name == "tavlo_signin_mint") return run_async(std::move(call), tavlo_signin_mint);
    if (name == "tavlo_signin_share") return run_async(std::move(call), tavlo_signin_share);
    if (name == "tavlo_signin_forget") return run_async(std::move(call), tavlo_signin_forget);
    if (name == "tavlo_signin_forget_here") return run_async(std::move(call), tavlo_signin_forget_here);
    return false;
}

}  // namespace tavlo
