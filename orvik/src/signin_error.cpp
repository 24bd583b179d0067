#include "orvik/src/signin_error.hpp"

namespace orvik {

std::string_view signin_word_text(SigninWord w) {
    switch (w) {
    case SigninWord::Unavailable: return "unavailable";
    case SigninWord::BadReply: return "bad-reply";
    case SigninWord::BadToken: return "bad-token";
    case SigninWord::BadTicket: return "bad-ticket";
    }
    return "unavailable";
}

std::string signin_error_word(const SigninError& e) {
    switch (e.kind) {
    case SigninError::Kind::Busy: return "busy";
    case SigninError::Kind::Refused: return "refused";
    case SigninError::Kind::NoVault: return "no-vault";
    case SigninError::Kind::Word: return std::string(signin_word_text(e.fixed_word));
    }
    return "busy";
}

SigninError signin_error_from(net::NetError e) {
    switch (e) {
    case net::NetError::Refused: return SigninError::refused();
    case net::NetError::Unavailable: return SigninError::fixed(SigninWord::Unavailable);
    case net::NetError::BadReply: return SigninError::fixed(SigninWord::BadReply);
    }
    return SigninError::fixed(SigninWord::Unavailable);
}

}  // namespace orvik
