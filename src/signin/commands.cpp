#include "src/signin/commands.hpp"

#include <filesystem>
#include <future>
#include <string>

#include "common/utf8.hpp"
#include "common/weburl.hpp"
#include "framework/app.hpp"
#include "orvik/src/context.hpp"
#include "orvik/src/lock.hpp"
#include "orvik/src/log.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/record.hpp"
#include "orvik/src/signin_dir.hpp"
#include "orvik/src/signin_error.hpp"
#include "orvik/src/signout.hpp"
#include "orvik/src/store.hpp"
#include "src/main/dispatcher.hpp"
#include "src/signin/watcher.hpp"
#include "tavlo/settings.hpp"

namespace tavlo {
namespace {

using orvik::SigninError;
using JobResult = tavlo::Result<bool, std::string>;  // the value, or the word for the page

constexpr const char* NOT_OWN_PAGE = "no";
constexpr const char* NO_RESULT = "worker";

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// Lock, then the exchanges, then the store: the record never interleaves with another writer.
tavlo::Result<bool, SigninError> write_record_locked(const orvik::SigninContext& ctx,
                                                     const orvik::net::ClientSession& session) {
    auto record = orvik::make_shared_record(session.user_id, session.refresh_token);
    if (!record) return tavlo::err(SigninError::no_vault());
    if (!orvik::store_shared_record(ctx, orvik::shared_record_to_json(*record)))
        return tavlo::err(SigninError::no_vault());
    return true;
}

tavlo::Result<bool, SigninError> adopt_ticket(const orvik::SigninContext& ctx, std::string_view ticket) {
    auto session = orvik::net::open_client_session(*ctx.client, ticket);
    if (!session) return tavlo::err(orvik::signin_error_from(session.error()));
    return write_record_locked(ctx, session.value());
}

// The mint job turns the page's access value into a ticket first; adopt starts from one.
JobResult signin_record_job(const std::filesystem::path& dir, const std::string& secret, bool from_access) {
    const char* prefix = from_access ? "mint: " : "adopt: ";
    tavlo::Result<bool, SigninError> outcome = true;
    {
        const orvik::SigninContext ctx = orvik::make_signin_context(dir);
        if (blank(secret)) {
            outcome = tavlo::err(SigninError::word(from_access ? "bad-token" : "bad-ticket"));
        } else if (auto lock = orvik::acquire_device_lock(ctx.directory, ctx.lock_wait); !lock) {
            outcome = tavlo::err(SigninError::busy());
        } else if (from_access) {
            auto ticket = orvik::net::request_ticket(*ctx.client, secret);
            outcome = ticket ? adopt_ticket(ctx, ticket.value())
                             : tavlo::Result<bool, SigninError>(tavlo::err(orvik::signin_error_from(ticket.error())));
        } else {
            outcome = adopt_ticket(ctx, secret);
        }
    }
    if (outcome) {
        orvik::signin_log(std::string(prefix) + "shared record written");
        return true;
    }
    const std::string word = orvik::signin_error_word(outcome.error());
    orvik::signin_log(prefix + word);
    return tavlo::err(word);
}

JobResult signin_forget_job(const std::filesystem::path& dir) {
    tavlo::Result<bool, SigninError> outcome = true;
    {
        const orvik::SigninContext ctx = orvik::make_signin_context(dir);
        outcome = orvik::sign_out_everywhere(ctx);
    }
    if (outcome) {
        orvik::signin_log(outcome.value() ? "forget: record removed" : "forget: no record");
        return outcome.value();
    }
    const std::string word = orvik::signin_error_word(outcome.error());
    orvik::signin_log("forget: " + word);
    return tavlo::err(word);
}

// Runs a job on the blocking pool and waits for it; a job that ends without a result is "worker".
template <class Job>
JobResult await_job(fw::App& app, Job job) {
    try {
        return app.spawn_blocking(std::move(job)).get();
    } catch (...) {
        return tavlo::err(std::string(NO_RESULT));
    }
}

void settle(fw::Invoke& call, JobResult&& result) {
    if (result) call.resolver.resolve(result.value());
    else call.resolver.reject(std::move(result).error());
}

JobResult signin_forget_async(fw::App& app) {
    if (!shared_signin_enabled()) return false;
    std::filesystem::path dir = orvik::signin_dir();
    return await_job(app, [dir = std::move(dir)] { return signin_forget_job(dir); });
}

void record_command(fw::Invoke& call, const char* key, bool from_access) {
    auto secret = fw::args::required_string(call, key);
    if (!secret) return void(call.resolver.reject(std::move(secret).error()));
    if (!is_main_panel_window(call.window)) return void(call.resolver.reject(NOT_OWN_PAGE));
    if (!shared_signin_enabled()) return void(call.resolver.resolve(false));
    std::filesystem::path dir = orvik::signin_dir();
    settle(call, await_job(*call.app, [dir = std::move(dir), text = std::move(secret).value(), from_access] {
               return signin_record_job(dir, text, from_access);
           }));
}

}  // namespace

void tavlo_signin_state(fw::Invoke&& call) {
    if (!is_main_panel_window(call.window)) return void(call.resolver.reject(NOT_OWN_PAGE));
    bool signed_in = false;
    if (shared_signin_enabled()) {
        const orvik::SigninContext ctx = orvik::make_signin_context(orvik::signin_dir());
        auto loaded = orvik::load_shared_record(ctx);
        signed_in = loaded && loaded.value().has_value();
    }
    call.resolver.resolve(fw::Json{{"signed_in", signed_in}});
}

void tavlo_signin_mint(fw::Invoke& call) { record_command(call, "access", true); }
void tavlo_signin_share(fw::Invoke& call) { record_command(call, "ticket", false); }

void tavlo_signin_forget(fw::Invoke& call) { settle(call, signin_forget_async(*call.app)); }

void tavlo_signin_forget_here(fw::Invoke& call) {
    if (!is_main_panel_window(call.window)) return void(call.resolver.reject(NOT_OWN_PAGE));
    auto removed = signin_forget_async(*call.app);
    if (!removed) return void(call.resolver.reject(std::move(removed).error()));
    // Adopt the stamp this sign-out wrote, so this app's own watcher does not act on it.
    last_seen_signed_out_at.exchange(orvik::read_signed_out_at(orvik::signin_dir()));
    orvik::signin_log("forget: this app clears its cookies now");
    (void)call.window.clear_browsing_data();
    if (auto panel = parse_web_url(settings::PANEL_START_URL)) (void)call.window.navigate(panel->serialized);
    call.resolver.resolve(removed.value());
}

}  // namespace tavlo
