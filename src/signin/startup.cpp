#include "src/signin/startup.hpp"

#include <optional>

#include "orvik/src/context.hpp"
#include "orvik/src/lock.hpp"
#include "orvik/src/log.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/record.hpp"
#include "orvik/src/signin_dir.hpp"
#include "orvik/src/store.hpp"
#include "orvik/src/url/handoff.hpp"
#include "src/signin/watcher.hpp"

namespace tavlo {
namespace {

enum class OwnSigninReason { NoRecord, Refused, Offline, Busy, NoVault };

const char* reason_word(OwnSigninReason r) {
    switch (r) {
        case OwnSigninReason::NoRecord: return "no-record";
        case OwnSigninReason::Refused: return "refused";
        case OwnSigninReason::Offline: return "offline";
        case OwnSigninReason::Busy: return "busy";
        case OwnSigninReason::NoVault: return "no-vault";
    }
    return "offline";
}

using Outcome = tavlo::Result<std::string, OwnSigninReason>;

// Everything under the device lock: read, refresh, store the rotated record, ticket.
Outcome hand_off_locked(const orvik::SigninContext& ctx, const std::string& start_url) {
    auto loaded = orvik::load_shared_record(ctx);
    if (!loaded) return tavlo::err(OwnSigninReason::NoVault);
    if (!loaded.value()) return tavlo::err(OwnSigninReason::NoRecord);
    const orvik::SharedRecord& record = *loaded.value();

    auto refreshed = orvik::net::refresh_session(*ctx.client, record.refresh_token);
    if (!refreshed) {
        if (refreshed.error() == orvik::net::NetError::Refused) {
            (void)orvik::delete_shared_record(ctx);
            return tavlo::err(OwnSigninReason::Refused);
        }
        return tavlo::err(OwnSigninReason::Offline);
    }

    auto rotated = orvik::make_shared_record(record.user_id, refreshed->refresh_token);
    if (!rotated) return tavlo::err(OwnSigninReason::NoVault);
    if (!orvik::store_shared_record(ctx, orvik::shared_record_to_json(*rotated)))
        return tavlo::err(OwnSigninReason::NoVault);

    auto ticket = orvik::net::request_ticket(*ctx.client, refreshed->token);
    if (!ticket) {
        if (ticket.error() == orvik::net::NetError::Refused) {
            (void)orvik::delete_shared_record(ctx);
            return tavlo::err(OwnSigninReason::Refused);
        }
        return tavlo::err(OwnSigninReason::Offline);
    }
    return orvik::url::handoff_url(ticket.value(), orvik::url::next_path(start_url));
}

}  // namespace

std::string shared_signin_start(const std::string& start_url) {
    if (!shared_signin_enabled()) {
        orvik::signin_log("start: off");
        return start_url;
    }
    std::optional<Outcome> outcome;
    {
        const orvik::SigninContext ctx = orvik::make_signin_context(orvik::signin_dir());
        // Adopt the marker first, so a sign-out stamped before this start never fires the watcher.
        last_seen_signed_out_at.exchange(orvik::read_signed_out_at(ctx.directory));
        auto lock = orvik::acquire_device_lock(ctx.directory, ctx.lock_wait);
        if (!lock) outcome = Outcome(tavlo::err(OwnSigninReason::Busy));
        else outcome = hand_off_locked(ctx, start_url);
        // The lock is released here, after the ticket and the address are done.
    }
    if (outcome->ok()) {
        orvik::signin_log("start: shared session \u2192 ticket hand-off");
        return std::move(*outcome).value();
    }
    orvik::signin_log(std::string("start: own sign-in (") + reason_word(outcome->error()) + ")");
    return start_url;
}

}  // namespace tavlo
