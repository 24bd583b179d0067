#include "orvik/src/signout.hpp"

#include "orvik/src/lock.hpp"
#include "orvik/src/marker.hpp"

namespace orvik {

tavlo::Result<bool, SigninError> sign_out_everywhere(const SigninContext& ctx) {
    auto lock = acquire_device_lock(ctx.directory, ctx.lock_wait);
    if (!lock) return tavlo::err(SigninError::busy());

    auto loaded = load_shared_record(ctx);
    if (!loaded) return tavlo::err(SigninError::no_vault());
    const bool had_record = loaded->has_value();

    if (had_record && ctx.client) net::logout_everywhere(*ctx.client, loaded->value().refresh_token);

    if (!delete_shared_record(ctx)) return tavlo::err(SigninError::no_vault());

    (void)raise_signed_out_marker(ctx.directory);
    return had_record;
}

}  // namespace orvik
