#pragma once
// The page's shared sign-in commands. tavlo_signin_state answers within the call; the
// others are task bodies run on the worker pool, whose blocking work runs on the
// blocking pool.
#include "framework/invoke.hpp"

namespace tavlo {

void tavlo_signin_state(fw::Invoke&& call);
void tavlo_signin_mint(fw::Invoke& call);
void tavlo_signin_share(fw::Invoke& call);
void tavlo_signin_forget(fw::Invoke& call);
void tavlo_signin_forget_here(fw::Invoke& call);

}  // namespace tavlo
