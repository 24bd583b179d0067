#pragma once
#include "common/result.hpp"
#include "orvik/src/context.hpp"
#include "orvik/src/signin_error.hpp"

namespace orvik {

// Under device.lock: load the record; when one was loaded, ask the service to end
// every session of its refresh token (the outcome is ignored); delete the credential;
// raise the signed-out marker; release. True when a record was there.
// Fails only with Busy (lock not obtained: nothing changed) or NoVault (the store
// failed on reading, or on deleting: then no marker is raised). Writes no log line.
tavlo::Result<bool, SigninError> sign_out_everywhere(const SigninContext& ctx);

}  // namespace orvik
