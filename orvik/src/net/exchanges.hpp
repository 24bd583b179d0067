#pragma once
// The sign-in exchanges with the service: four POSTs with small JSON bodies.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace orvik::net {

enum class NetError { Refused, Unavailable, BadReply };

// The sign-in HTTP client: its settings (time-outs, user agent, proxy, trust store)
// and the service origin every request address starts with.
class HttpClient;

// The client of every SigninContext; never fails (falls back to a plain client).
std::shared_ptr<const HttpClient> signin_http_client();

struct RefreshedSession {
    std::string token;
    std::string refresh_token;
};
struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

tavlo::Result<RefreshedSession, NetError> refresh_session(const HttpClient& client, std::string_view refresh_token);
tavlo::Result<std::string, NetError> request_ticket(const HttpClient& client, std::string_view access);
tavlo::Result<ClientSession, NetError> open_client_session(const HttpClient& client, std::string_view ticket);
void logout_everywhere(const HttpClient& client, std::string_view refresh_token);

}  // namespace orvik::net
