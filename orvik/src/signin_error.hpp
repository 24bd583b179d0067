#pragma once
// The error of the shared sign-in operations and the words it shows as.
#include <cstdlib>
#include <string>
#include <string_view>

#include "orvik/src/net/exchanges.hpp"

namespace orvik {

// The fixed words a SigninError::Word may carry; never a composed text.
enum class SigninWord { Unavailable, BadReply, BadToken, BadTicket };

struct SigninError {
    enum class Kind { Busy, Refused, NoVault, Word };
    Kind kind = Kind::Busy;
    SigninWord fixed_word = SigninWord::Unavailable;  // only meaningful for Kind::Word

    static constexpr SigninError busy() { return {Kind::Busy}; }
    static constexpr SigninError refused() { return {Kind::Refused}; }
    static constexpr SigninError no_vault() { return {Kind::NoVault}; }
    static constexpr SigninError fixed(SigninWord w) { return {Kind::Word, w}; }
    // One of the fixed words by its text; any other text is a programming fault
    // (a compile error where the text is a constant, else the process ends).
    static constexpr SigninError word(std::string_view w) {
        if (w == "unavailable") return fixed(SigninWord::Unavailable);
        if (w == "bad-reply") return fixed(SigninWord::BadReply);
        if (w == "bad-token") return fixed(SigninWord::BadToken);
        if (w == "bad-ticket") return fixed(SigninWord::BadTicket);
        std::abort();
    }

    friend constexpr bool operator==(const SigninError& a, const SigninError& b) {
        return a.kind == b.kind && (a.kind != Kind::Word || a.fixed_word == b.fixed_word);
    }
};

// "busy", "refused", "no-vault", or the carried word: "unavailable", "bad-reply",
// "bad-token", "bad-ticket".
std::string signin_error_word(const SigninError& e);
std::string_view signin_word_text(SigninWord w);

// Refused -> Refused; Unavailable -> Word "unavailable"; BadReply -> Word "bad-reply".
SigninError signin_error_from(net::NetError e);

}  // namespace orvik
