// One participant of the shared sign-in in its own process, as the tests need it:
//   worker start URL OUT     the start-up hand-off of URL; the main-window address into OUT
//   worker signout | state   the command-line modes, as the program runs them
//   worker seed              another app of the maker writing a fresh record: under the
//                            lock, a client session from the service, then the store
//   worker loop SECONDS SEED start, sign-out and seed in a random order until SECONDS pass
// Sign-in lines go to standard error as the program writes them; the command-line
// lines to standard output.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "orvik/src/context.hpp"
#include "orvik/src/lock.hpp"
#include "orvik/src/record.hpp"
#include "orvik/src/store.hpp"
#include "src/main/cli.hpp"
#include "src/signin/startup.hpp"
#include "tavlo/settings.hpp"

namespace {

constexpr const char* SEED_TICKET = "reliability-seed-ticket";

// "seeded", "busy", or the failure's word.
std::string seed() {
    const orvik::SigninContext ctx = orvik::make_signin_context();
    auto lock = orvik::acquire_device_lock(ctx.directory, ctx.lock_wait);
    if (!lock) return "busy";
    auto session = orvik::net::open_client_session(*ctx.client, SEED_TICKET);
    if (!session) return "no-session";
    auto record = orvik::make_shared_record(session->user_id, session->refresh_token);
    if (!record) return "bad-record";
    if (!orvik::store_shared_record(ctx, orvik::shared_record_to_json(*record))) return "no-vault";
    return "seeded";
}

int loop(double seconds, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::string start_url(tavlo::settings::PANEL_START_URL);
    while (std::chrono::steady_clock::now() < end) {
        switch (rng() % 3) {
            case 0: (void)tavlo::shared_signin_start(start_url); break;
            case 1: (void)tavlo::run_cli_mode(tavlo::CliMode::SignOut); break;
            default: std::fprintf(stderr, "seed: %s\n", seed().c_str()); break;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "start" && argc == 4) {
        std::ofstream(argv[3], std::ios::binary) << tavlo::shared_signin_start(argv[2]);
        return 0;
    }
    if (mode == "signout") return tavlo::run_cli_mode(tavlo::CliMode::SignOut);
    if (mode == "state") return tavlo::run_cli_mode(tavlo::CliMode::State);
    if (mode == "seed") {
        const std::string outcome = seed();
        std::fprintf(stderr, "seed: %s\n", outcome.c_str());
        return outcome == "seeded" ? 0 : 1;
    }
    if (mode == "loop" && argc == 4) return loop(std::stod(argv[2]), static_cast<unsigned>(std::stoul(argv[3])));
    std::fprintf(stderr, "usage: worker start URL OUT | signout | state | seed | loop SECONDS SEED\n");
    return 64;
}
