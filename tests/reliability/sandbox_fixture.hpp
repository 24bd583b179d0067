#pragma once
// Tests that run inside sandbox.sh: the build's own sign-in client reaches a fake
// service on 127.0.0.1:443 under the service's host name, and a real Secret Service
// holds the shared record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "orvik/src/lock.hpp"
#include "orvik/src/marker.hpp"
#include "orvik/src/store.hpp"
#include "tests/reliability/process.hpp"
#include "tests/support/fake_service.hpp"

namespace reliability {

using namespace std::chrono_literals;
using tavlo::test::FakeService;
using tavlo::test::Reply;

inline constexpr const char* REFRESH = "/api/auth/refresh";
inline constexpr const char* TICKET = "/api/sso/ticket";
inline constexpr const char* CLIENT_SESSION = "/api/sso/client-session";
inline constexpr const char* LOGOUT = "/api/auth/logout";

class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("REL_SANDBOX")) GTEST_SKIP() << "runs only inside tests/reliability/sandbox.sh";
        pki.ca_cert = std::getenv("REL_CA_CERT");
        pki.server_cert = std::getenv("REL_SERVER_CERT");
        pki.server_key = std::getenv("REL_SERVER_KEY");
        signin = work.path() / "signin";
        setenv("TAVLO_SIGNIN_DIR", signin.c_str(), 1);
        unsetenv("TAVLO_SHARED_SIGNIN");
        ASSERT_TRUE(orvik::delete_shared_record(entry).ok());
    }
    void TearDown() override {
        service.reset();
        if (std::getenv("REL_SANDBOX")) (void)orvik::delete_shared_record(entry);
    }

    // The service on the build's sign-in origin.
    FakeService& start_service() {
        service.emplace(pki, "127.0.0.1", 443);
        return *service;
    }

    void store(const std::string& text) { ASSERT_TRUE(orvik::store_shared_record(entry, text).ok()); }
    // The credential's text exactly as stored, or nothing when there is none.
    std::optional<std::string> stored() {
        auto opened = orvik::open_credential_entry(entry);
        EXPECT_TRUE(opened.ok());
        auto raw = orvik::read_credential_secret(*opened);
        EXPECT_TRUE(raw.ok()) << raw.error();
        return raw.ok() ? *raw : std::nullopt;
    }
    bool lock_file_exists() const { return std::filesystem::exists(signin / orvik::DEVICE_LOCK_NAME); }
    std::int64_t marker() const { return orvik::read_signed_out_at(signin); }

    Outcome worker(std::vector<std::string> args, const std::string& tag) {
        args.insert(args.begin(), RELIABILITY_WORKER);
        return run(args, work.path(), tag);
    }

    tavlo::test::TempDir work{"reliability"};
    tavlo::test::TestPki pki;
    std::filesystem::path signin;
    orvik::SigninEntrySpec entry = orvik::signin_entry_spec();
    std::optional<FakeService> service;
};

}  // namespace reliability
