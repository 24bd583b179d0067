/*
 * Checks how the sign-in folder is named and where it is placed. The name is a fixed prefix and
 * eight hex digits hashed from the home folder; one test pins literal names and compares the hash
 * with a separate implementation. The other sets environment variables in nested scopes to show
 * the order of choice: the explicit folder, then the runtime folder, then the temporary folder.
 */
#include "orvik/src/signin_dir.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/orvik/test_util.hpp"

using orvik_test::ScopedEnv;

namespace {

// The reference: the low 32 bits of 64-bit FNV-1a.
std::uint32_t fnv1a64_low32(std::string_view bytes) {
    // With no bytes the loop leaves this start value, whose low half is 84222325: the suffix
    // expected below for an unset, empty or non-UTF-8 home.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(h);
}

TEST(SigninDirName, HashesHome) {
    struct Case {
        std::optional<std::string_view> home;
        const char* name;
    };
    for (const Case& c : {
             Case{std::nullopt, "tavlo-signin-84222325"},
             Case{"", "tavlo-signin-84222325"},
             Case{"\xFF/home", "tavlo-signin-84222325"},  // not UTF-8: nothing hashed
             Case{"a", "tavlo-signin-8601ec8c"},
             Case{"/root", "tavlo-signin-d5b83f0a"},
             Case{"/home/u20700", "tavlo-signin-00043f20"},  // leading zeros kept
             Case{"/home/\xC5\xBC\xC3\xB3\xC5\x82w", "tavlo-signin-2778bc9f"},
         }) {
        EXPECT_EQ(orvik::signin_dir_name(c.home), c.name) << (c.home ? std::string(*c.home) : "(unset)");
    }
    for (std::string_view s : {"", "x", "/home/someone", "C:\\Users\\x"}) {
        EXPECT_EQ(orvik::home_hash(s), fnv1a64_low32(s)) << s;
    }
}

TEST(SigninDir, ChoosesTheFolderFromTheEnvironment) {
    ScopedEnv home("HOME", "/root");
    {
        ScopedEnv dir("TAVLO_SIGNIN_DIR", "/some/where");
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1");
        EXPECT_EQ(orvik::signin_dir(), std::filesystem::path("/some/where"));
    }
    {
        // An empty variable counts as unset, so the choice moves on to the runtime folder.
        ScopedEnv dir("TAVLO_SIGNIN_DIR", "");
        ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1");
        EXPECT_EQ(orvik::signin_dir(), std::filesystem::path("/run/user/1/tavlo-signin-d5b83f0a"));
    }
    {
        ScopedEnv dir("TAVLO_SIGNIN_DIR", std::nullopt);
        ScopedEnv runtime("XDG_RUNTIME_DIR", "");
        orvik_test::TempDir tmp_folder;
#ifdef _WIN32
        ScopedEnv tmp("TMP", tmp_folder.path().string());
        ScopedEnv temp("TEMP", tmp_folder.path().string());
#else
        ScopedEnv tmp("TMPDIR", tmp_folder.path().string());
#endif
        // Hides the outer "/root" until this block ends, so the name falls back to the hash of
        // nothing.
        ScopedEnv unset_home("HOME", std::nullopt);
        EXPECT_EQ(orvik::signin_dir(), tmp_folder.path() / "tavlo-signin-84222325");
    }
}

}  // namespace
