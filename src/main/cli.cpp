#include "src/main/cli.hpp"

#include <algorithm>
#include <iostream>

#include "orvik/src/context.hpp"
#include "orvik/src/signout.hpp"
#include "orvik/src/store.hpp"

namespace tavlo {

std::optional<CliMode> find_cli_mode(const std::vector<std::string>& args) {
    auto has = [&](std::string_view sw) { return std::find(args.begin(), args.end(), sw) != args.end(); };
    const bool signout = has(SIGNOUT_SWITCH);
    const bool state = has(SIGNIN_STATE_SWITCH);
    if (state) return CliMode::State;
    if (signout) return CliMode::SignOut;
    return std::nullopt;
}

int run_cli_mode(CliMode mode, const orvik::SigninContext& ctx, std::ostream& out, std::ostream& err) {
    if (mode == CliMode::State) {
        // A failing store reads as signed out: this mode never fails.
        auto loaded = orvik::load_shared_record(ctx);
        const bool signed_in = loaded && loaded->has_value();
        out << "shared sign-in: " << (signed_in ? "signed in" : "signed out") << '\n' << std::flush;
        return CLI_EXIT_OK;
    }
    auto result = orvik::sign_out_everywhere(ctx);
    if (!result) {
        err << "shared sign-in: sign-out failed (" << orvik::signin_error_word(result.error()) << ")\n" << std::flush;
        return CLI_EXIT_SIGNOUT_FAILED;
    }
    out << "shared sign-in: signed out (" << (*result ? "record removed" : "no record") << ")\n" << std::flush;
    return CLI_EXIT_OK;
}

int run_cli_mode(CliMode mode) {
    int code;
    {
        const auto ctx = orvik::make_signin_context();
        code = run_cli_mode(mode, ctx, std::cout, std::cerr);
    }
    return code;
}

std::optional<int> run_cli_mode_if_asked(const std::vector<std::string>& args) {
    if (auto mode = find_cli_mode(args)) return run_cli_mode(*mode);
    return std::nullopt;
}

}  // namespace tavlo
