/*
 * Fills the sign-in context from the defaults; the overload without arguments only picks the
 * folder and passes it on.
 */
#include "orvik/src/context.hpp"

#include "orvik/src/lock.hpp"
#include "orvik/src/signin_dir.hpp"

namespace orvik {

SigninContext make_signin_context() { return make_signin_context(signin_dir()); }

SigninContext make_signin_context(std::filesystem::path directory) {
    return SigninContext{signin_entry_spec(), std::move(directory), DEVICE_LOCK_WAIT, net::signin_http_client()};
}

}  // namespace orvik
