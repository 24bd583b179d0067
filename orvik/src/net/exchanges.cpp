#include "orvik/src/net/exchanges.hpp"

#include <optional>

#include "orvik/src/net/http.hpp"

namespace orvik::net {
namespace {

using nlohmann::json;

inline constexpr std::string_view REFRESH_PATH = "/api/auth/refresh";
inline constexpr std::string_view TICKET_PATH = "/api/sso/ticket";
inline constexpr std::string_view CLIENT_SESSION_PATH = "/api/sso/client-session";
inline constexpr std::string_view LOGOUT_PATH = "/api/auth/logout";
inline constexpr std::string_view TICKET_PANEL = "lirk-desktop";
inline constexpr std::size_t MIN_TICKET_BYTES = 16;

// Compact, members in ascending name order (json objects keep their keys sorted).
std::optional<std::string> body_text(const json& body) {
    try {
        return body.dump();
    } catch (const json::exception&) {
        return std::nullopt;  // a value that is not UTF-8
    }
}

// POST and judge the reply; the top-level value must be an object.
tavlo::Result<json, NetError> exchange(const HttpClient& client, std::string_view path, const json& body,
                                       std::optional<std::string_view> bearer = std::nullopt) {
    const auto text = body_text(body);
    if (!text) return tavlo::err(NetError::Unavailable);
    auto reply = post_json(client, {.path = path, .json_body = *text, .bearer = bearer});
    if (!reply) return tavlo::err(reply.error());
    auto value = read_json_reply(*reply);
    if (!value) return tavlo::err(value.error());
    if (!value->is_object()) return tavlo::err(NetError::BadReply);
    return std::move(*value);
}

const std::string* string_member(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

tavlo::Result<RefreshedSession, NetError> refresh_session(const HttpClient& client, std::string_view refresh_token) {
    const json body = {{"refreshToken", std::string(refresh_token)}};
    auto reply = exchange(client, REFRESH_PATH, body);
    if (!reply) return tavlo::err(reply.error());
    const std::string* token = string_member(*reply, "token");
    const std::string* rotated = string_member(*reply, "refreshToken");
    if (!token || !rotated) return tavlo::err(NetError::BadReply);
    return RefreshedSession{*token, *rotated};
}

tavlo::Result<std::string, NetError> request_ticket(const HttpClient& client, std::string_view access) {
    const json body = {{"panel", TICKET_PANEL}};
    auto reply = exchange(client, TICKET_PATH, body, access);
    if (!reply) return tavlo::err(reply.error());
    const std::string* ticket = string_member(*reply, "ticket");
    if (!ticket || ticket->size() < MIN_TICKET_BYTES) return tavlo::err(NetError::BadReply);
    return *ticket;
}

tavlo::Result<ClientSession, NetError> open_client_session(const HttpClient& client, std::string_view ticket) {
    const json body = {{"ticket", std::string(ticket)}};
    auto reply = exchange(client, CLIENT_SESSION_PATH, body);
    if (!reply) return tavlo::err(reply.error());
    const auto user = reply->find("user");
    if (user == reply->end() || !user->is_object()) return tavlo::err(NetError::BadReply);
    const std::string* id = string_member(*user, "id");
    const std::string* token = string_member(*reply, "token");
    const std::string* refresh = string_member(*reply, "refreshToken");
    if (!id || id->empty() || !token || !refresh) return tavlo::err(NetError::BadReply);
    return ClientSession{*id, *token, *refresh};
}

void logout_everywhere(const HttpClient& client, std::string_view refresh_token) {
    const json body = {{"everywhere", true}, {"refreshToken", std::string(refresh_token)}};
    const auto text = body_text(body);
    if (!text) return;
    // The outcome changes nothing for the caller, so the reply is not read.
    (void)post_json(client, {.path = LOGOUT_PATH, .json_body = *text, .read_body = false});
}

}  // namespace orvik::net
