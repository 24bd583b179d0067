#pragma once
// A bench app on one local page: the context that admits the page's commands from the
// window "main", and that window opened on it.
#include <initializer_list>
#include <string_view>

#include "bench/common/brotli_page.hpp"
#include "framework/app.hpp"

namespace tavlo::bench {

inline fw::AppContext local_page_context(std::string_view page, std::initializer_list<const char*> commands) {
    fw::AppContext ctx;
    ctx.version = "1.0.0";
    ctx.assets["/index.html"] = {brotli(page)};
    fw::acl::Entry local;
    local.local = true;
    local.windows = {fw::acl::LabelPattern("main")};
    for (const char* c : commands) ctx.acl.allow[c] = {local};
    return ctx;
}

// The window "main" on the local page.
inline fw::Fallible<fw::Window> open_local_page(fw::App& app) {
    fw::WindowConfig cfg;
    cfg.label = "main";
    cfg.kind = fw::WindowConfig::Kind::Local;
    cfg.url = "index.html";
    return app.create_window(cfg);
}

}  // namespace tavlo::bench
