// plugin:app|* and plugin:event|*: the application's identity, and events to and
// from pages through the one emitter.
#include <cstdlib>

#include "framework/detail/core.hpp"

namespace fw::detail {
namespace {

// Event names: letters, digits and "-/:_" ("tavlo://update-progress").
bool valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

Fallible<std::string> event_name(const Invoke& call) {
    auto name = required_text(call, "event");
    if (!name) return name;
    if (!valid_event_name(name.value()))
        return tavlo::err(invalid_args(call, "event",
                                       "an event name holds only letters, digits, '-', '/', ':' and '_'"));
    return name;
}

Json payload_of(const Invoke& call) {
    auto v = arg_value(call, "payload");
    return v && v.value() ? *v.value() : Json();
}

void listen(Invoke& call) {
    auto name = event_name(call);
    if (!name) return answer(call, tavlo::err(std::move(name).error()));
    auto handler = required_text(call, "handler");
    if (!handler) return answer(call, tavlo::err(std::move(handler).error()));
    if (!is_page_handle(handler.value()))
        return answer(call, tavlo::err(invalid_args(call, "handler", "not a listener handle")));
    auto id = app_of(call).events.listen_page(name.value(), call.window.label(), handler.value());
    answer(call, Json(id));
}

void unlisten(Invoke& call) {
    auto id = args::optional_u64(call, "eventId");
    if (!id) return answer(call, tavlo::err(std::move(id).error()));
    if (id.value()) app_of(call).events.unlisten(*id.value());
    answer(call, Json());
}

void emit(Invoke& call) {
    auto name = event_name(call);
    if (!name) return answer(call, tavlo::err(std::move(name).error()));
    auto st = call.app->emit(name.value(), payload_of(call));
    answer(call, st ? Fallible<Json>(Json()) : Fallible<Json>(tavlo::err(st.error())));
}

void emit_to(Invoke& call) {
    auto name = event_name(call);
    if (!name) return answer(call, tavlo::err(std::move(name).error()));
    auto target = required_value(call, "target");
    if (!target) return answer(call, tavlo::err(std::move(target).error()));
    // A label, or {"kind": ..., "label": ...}.
    const Json& t = *target.value();
    std::string label;
    if (t.is_string()) label = t.get<std::string>();
    else if (t.is_object() && t.contains("label") && t["label"].is_string()) label = t["label"].get<std::string>();
    else return answer(call, tavlo::err(wrong_type(call, "target", t, "a window label")));
    auto st = call.app->emit_to(label, name.value(), payload_of(call));
    answer(call, st ? Fallible<Json>(Json()) : Fallible<Json>(tavlo::err(st.error())));
}

}  // namespace

void add_app_commands(CoreTable& t) {
    t["plugin:app|version"] = [](Invoke& c) { answer(c, Json(app_of(c).context.version)); };
    t["plugin:app|name"] = [](Invoke& c) {
        const auto& ctx = app_of(c).context;
        answer(c, Json(ctx.product_name.value_or(ctx.package.name)));
    };
    t["plugin:app|identifier"] = [](Invoke& c) { answer(c, Json(app_of(c).context.identifier)); };
    // The package kind the program runs from, when it can tell; null otherwise.
    t["plugin:app|bundle_type"] = [](Invoke& c) {
        answer(c, std::getenv("APPIMAGE") ? Json("appimage") : Json());
    };
    t["plugin:app|framework_version"] = [](Invoke& c) { answer(c, Json(std::string(FRAMEWORK_VERSION))); };
    t["plugin:app|supports_multiple_windows"] = [](Invoke& c) { answer(c, Json(true)); };
    // Application-level listeners share the page listeners' emitter.
    t["plugin:app|register_listener"] = listen;
    t["plugin:app|remove_listener"] = [](Invoke& c) {
        auto id = args::optional_u64(c, "id");
        if (!id) return answer(c, tavlo::err(std::move(id).error()));
        if (id.value()) app_of(c).events.unlisten(*id.value());
        answer(c, Json());
    };
}

void add_event_commands(CoreTable& t) {
    t["plugin:event|listen"] = listen;
    t["plugin:event|unlisten"] = unlisten;
    t["plugin:event|emit"] = emit;
    t["plugin:event|emit_to"] = emit_to;
}

}  // namespace fw::detail
