// The shared credential as another program would leave it, for the command-line tests
// under Wine (where secret-tool does the same on Linux):
//   cred_tool store TEXT   writes TEXT as the secret, whatever it holds
//   cred_tool has          exits 0 when a credential is stored, 1 when none, 2 on failure
//   cred_tool delete
#include <cstdio>
#include <string_view>

#include "orvik/src/store.hpp"

int main(int argc, char** argv) {
    const std::string_view cmd = argc > 1 ? argv[1] : "";
    auto entry = orvik::open_credential_entry(orvik::signin_entry_spec());
    if (!entry) return 2;
    if (cmd == "store" && argc == 3) return orvik::write_credential_secret(*entry, argv[2]) ? 0 : 2;
    if (cmd == "has") {
        auto secret = orvik::read_credential_secret(*entry);
        return !secret ? 2 : secret->has_value() ? 0 : 1;
    }
    if (cmd == "delete") return orvik::delete_credential(*entry) ? 0 : 2;
    std::fputs("usage: cred_tool store TEXT | has | delete\n", stderr);
    return 64;
}
