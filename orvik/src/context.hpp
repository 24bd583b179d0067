#pragma once
// The block handed to every shared sign-in operation; built afresh by each caller for
// one operation and dropped at its end.
#include <chrono>
#include <filesystem>
#include <memory>

#include "orvik/src/net/exchanges.hpp"
#include "orvik/src/store.hpp"

namespace orvik {

struct SigninContext {
    SigninEntrySpec entry;
    std::filesystem::path directory;
    std::chrono::milliseconds lock_wait{0};
    std::shared_ptr<const net::HttpClient> client;  // null: no exchange is made
};

// signin_entry_spec(), signin_dir(), DEVICE_LOCK_WAIT, net::signin_http_client().
SigninContext make_signin_context();
// The same with a sign-in folder the caller already chose.
SigninContext make_signin_context(std::filesystem::path directory);

}  // namespace orvik
