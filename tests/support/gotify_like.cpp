/*
 * Answers REST requests like a Gotify server out of one in-memory State. install() registers
 * handlers that share ownership of that State, so the setters can change it while server threads
 * are answering. A request for protected data goes through authorized() or the basic credentials
 * check, then has its parameters validated, and only then is the mutex taken to read or change the
 * data. The mutex is not recursive and the credential checks lock it themselves, so they must run
 * before the caller takes it. Applications and messages are kept as raw JSON text and spliced into
 * the answers unparsed.
 */
#include "support/gotify_like.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace norvane::test {
namespace {

// The whole text must be one decimal number. from_chars stops at the first character it cannot
// use, so the end pointer is compared too: "12" gives 12 and "-3" gives -3, while "12x", "+5", an
// empty text and a value beyond 64 bits give nothing.
std::optional<std::int64_t> to_int(const std::string& text) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

Response not_found(std::string_view description) {
    nlohmann::ordered_json body = {{"error", "Not Found"}, {"errorCode", 404}, {"errorDescription", description}};
    return Response::json(404, body.dump());
}

// The answer for a path or method that has no route, as opposed to not_found(), which reports a
// missing record. It has the same text as HttpServer's own answer for an unregistered path, so a
// client cannot tell the two apart.
Response page_not_found() {
    return Response::json(404, R"({"error":"Not Found","errorCode":404,"errorDescription":"page not found"})");
}

// Ids in a path as the server reads them: a non-negative decimal that fits 64 bits, else 400.
std::optional<std::int64_t> path_id(std::string_view text) {
    auto v = to_int(std::string(text));
    // to_int() accepts a minus sign, so negative ids are turned away here.
    if (!v || *v < 0) return std::nullopt;
    return v;
}

// Reads an integer field out of stored raw JSON. Text that does not parse, a missing key and a
// value such as "5" or 5.0 all give -1, which never equals an id accepted by path_id().
std::int64_t id_of(const std::string& object_json, const char* key) {
    auto v = nlohmann::json::parse(object_json, nullptr, false);
    return v.is_object() && v.contains(key) && v[key].is_number_integer() ? v[key].get<std::int64_t>() : -1;
}

Response bad_request(std::string_view description) {
    nlohmann::ordered_json body = {{"error", "Bad Request"}, {"errorCode", 400}, {"errorDescription", description}};
    return Response::json(400, body.dump());
}

// Strict decoder for basic credentials: four characters become three bytes, and whitespace,
// missing padding or a foreign character make the whole input fail. "YTpi" decodes to "a:b", and
// empty input to an empty string.
std::optional<std::string> decode_base64(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = in[i + k];
            // Padding counts only in the last two places of the final group. Once one "=" was
            // seen, the next branch rejects any other character, so "YQ=a" fails.
            if (c == '=' && i + 4 == in.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || (v[k] = value(c)) < 0) {
                return std::nullopt;
            }
        }
        // Four values of 6 bits make 24 bits: "YTpi" is 24, 19, 41, 34, which gives 0x613A62, the
        // bytes of "a:b".
        const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xFF);
        // Each "=" stands for one byte that was not there: "YTo=" yields two bytes, "a:", and
        // "YQ==" only "a".
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

}  // namespace

// Everything the handlers and the setters share, guarded by the one mutex. Methods that lock it
// must not be called with it held: authorized() and user_matches() both do, and signed_in_user()
// does through the latter. given_token() reads only the request and needs no lock.
struct GotifyLike::State {
    mutable std::mutex mutex;
    std::string token;
    int health_status = 200;
    std::string health_body = R"({"health":"green","database":"green"})";
    std::vector<std::string> applications;
    std::map<std::int64_t, std::string, std::greater<>> messages;  // newest first
    std::map<std::string, std::string> users;                      // name → password
    std::vector<std::string> client_tokens;
    // Whose each client token is (GET /current/user); the accepted token is the administrator's.
    std::map<std::string, std::string> token_owner;
    // Only ever goes up. set_token() revokes the clients but leaves this alone, so a later client
    // does not get an earlier one's id.
    std::int64_t next_client_id = 1;

    // The user whose credentials the request carries, when they are right.
    std::optional<std::string> signed_in_user(const RecordedRequest& r) const {
        if (!user_matches(r)) return std::nullopt;
        // user_matches() has already shown that the header is longer than its scheme, decodes and
        // holds a colon, so neither the substr nor the dereference below can fail.
        auto pair = decode_base64(r.header("Authorization").substr(6));
        return pair->substr(0, pair->find(':'));
    }

    std::string given_token(const RecordedRequest& r) const {
        // The first source present wins, even when it is empty: with "?token=" in the address the
        // headers are not looked at, and authorized() then refuses the empty token.
        if (auto q = r.query_param("token")) return *q;
        if (r.has_header("X-Gotify-Key")) return r.header("X-Gotify-Key");
        const std::string auth = r.header("Authorization");
        // substr(0, 7) accepts a shorter header, and substr(7) below runs only when all seven
        // characters of the scheme matched. The cast to unsigned char is needed because tolower is
        // undefined for negative values.
        std::string scheme = auth.substr(0, 7);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return scheme == "bearer " ? auth.substr(7) : std::string();
    }

    Response current_user(const RecordedRequest& r) const {
        if (!authorized(r)) return Response::json(401, std::string(unauthorized_body));
        const std::string given = given_token(r);
        std::lock_guard lock(mutex);
        auto owner = token_owner.find(given);
        // A token without an entry belongs to the administrator. That covers the accepted token
        // itself and clients made with it, since create_client() records no owner for those.
        const std::string name = owner != token_owner.end() ? owner->second : std::string("admin");
        return Response::json(200, nlohmann::json{{"id", 1}, {"name", name}, {"admin", name == "admin"}}.dump());
    }

    bool user_matches(const RecordedRequest& r) const {
        const std::string auth = r.header("Authorization");
        std::string scheme = auth.substr(0, 6);
        for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "basic ") return false;
        auto pair = decode_base64(auth.substr(6));
        if (!pair) return false;
        // The first colon ends the name, so a password may contain more: "alice:pw:with colon"
        // splits into "alice" and "pw:with colon". The decoding is done before the lock, which
        // covers only the lookup.
        const auto colon = pair->find(':');
        if (colon == std::string::npos) return false;
        std::lock_guard lock(mutex);
        auto it = users.find(pair->substr(0, colon));
        return it != users.end() && it->second == pair->substr(colon + 1);
    }

    // Checks come in a fixed order: method, credentials, name. Only then are an id and a token
    // assigned, so a refused request uses up neither.
    Response create_client(const RecordedRequest& r) {
        if (r.method != "POST")
            return Response::json(404, R"({"error":"Not Found","errorCode":404,"errorDescription":"page not found"})");
        // Like the real server, a user's credentials or a client token may make a client.
        const auto user = signed_in_user(r);
        if (!user && !authorized(r)) return Response::json(401, std::string(unauthorized_body));
        // Remembered for the owner lookup below; with basic credentials the owner is already known
        // and this stays empty.
        const std::string by_token = user ? std::string() : given_token(r);
        auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("name") || !body["name"].is_string() ||
            body["name"].get<std::string>().empty())
            return bad_request("Field 'name' is required");
        std::lock_guard lock(mutex);
        const std::int64_t id = next_client_id++;
        // Client tokens start with "C", like the server's, and are fresh every time.
        static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_";
        std::random_device random;
        std::string made = "C";
        // sizeof counts the terminating null, so one is taken off: 65 characters give indexes 0 to
        // 64. With the leading "C" a token is 15 characters long.
        for (int i = 0; i < 14; ++i) made += chars[random() % (sizeof chars - 1)];
        client_tokens.push_back(made);
        // A new client belongs to whoever signed in or, when a client token made it, to that
        // token's owner, so ownership passes down a chain of clients.
        if (user) {
            token_owner[made] = *user;
        } else if (auto owner = token_owner.find(by_token); owner != token_owner.end()) {
            token_owner[made] = owner->second;
        }
        nlohmann::ordered_json client = {{"id", id}, {"token", made}, {"name", body["name"]}, {"lastUsed", nullptr}};
        return Response::json(200, client.dump());
    }

    bool authorized(const RecordedRequest& r) const {
        const std::string given = given_token(r);
        std::lock_guard lock(mutex);
        // A request without a token is refused before the comparison; otherwise it would match if
        // the accepted token were ever set to an empty string.
        if (given.empty()) return false;
        return given == token || std::find(client_tokens.begin(), client_tokens.end(), given) != client_tokens.end();
    }

    Response health() const {
        std::lock_guard lock(mutex);
        return Response::json(health_status, health_body);
    }

    Response application_list(const RecordedRequest& r) const {
        if (!authorized(r)) return Response::json(401, std::string(unauthorized_body));
        std::lock_guard lock(mutex);
        std::string body = "[";
        // The comma goes before every object but the first, so an empty list comes out as "[]".
        for (std::size_t i = 0; i < applications.size(); ++i) body += (i ? "," : "") + applications[i];
        return Response::json(200, body + "]");
    }

    // Serves one page of messages, newest first. Without parameters it takes up to 100 from the
    // top; limit must be 1 to 200, and a since above 0 serves only ids below it.
    Response message_page(const RecordedRequest& r, const std::string& base_path) const {
        if (!authorized(r)) return Response::json(401, std::string(unauthorized_body));
        std::int64_t limit = 100;
        std::int64_t since = 0;
        if (auto text = r.query_param("limit")) {
            auto v = to_int(*text);
            if (!v) return bad_request("Field 'limit' must be a number");
            if (*v > 200) return bad_request("Field 'limit' must be less or equal to 200");
            if (*v < 1) return bad_request("Field 'limit' must be more or equal to 1");
            limit = *v;
        }
        if (auto text = r.query_param("since")) {
            auto v = to_int(*text);
            if (!v || *v < 0) return bad_request("Field 'since' must be more or equal to 0");
            since = *v;
        }

        std::lock_guard lock(mutex);
        std::string list;
        std::int64_t count = 0;
        std::int64_t last_id = 0;
        bool more = false;
        // The map runs from the highest id down. With ids 5 to 1, since 4 and limit 2, the loop
        // skips 5 and 4, lists 3 and 2, and stops at 1 with more set, so the next page starts
        // below 2.
        for (const auto& [id, text] : messages) {
            if (since > 0 && id >= since) continue;
            // Tested before the message is added, so reaching this point proves that another one
            // exists. A page that is exactly full with nothing after it gets no next link.
            if (count == limit) {
                more = true;
                break;
            }
            list += (count ? "," : "") + text;
            last_id = id;
            ++count;
        }
        nlohmann::ordered_json paging;
        // The link is built from the request's own Host header, so it leads back to the address
        // the client used. On the last page the key is left out and since is 0.
        if (more)
            paging["next"] = "http://" + r.header("Host") + base_path + "/message?limit=" + std::to_string(limit) +
                             "&since=" + std::to_string(last_id);
        paging["size"] = count;
        paging["since"] = more ? last_id : 0;
        paging["limit"] = limit;
        // The server's JSON encoder writes "&" (in `next`) as \u0026.
        std::string paging_text;
        // An ampersand is not part of JSON's syntax, so it can only occur inside a string here and
        // replacing it in the dumped text is valid. The message texts are added afterwards and
        // stay as they were given.
        for (char c : paging.dump()) paging_text += c == '&' ? std::string("\\u0026") : std::string(1, c);
        return Response::json(200, R"({"paging":)" + paging_text + R"(,"messages":[)" + list + "]}");
    }
};

// The deletes answer as the real server does: 200 with an empty body, 401 before anything else
// without a valid client token, 400 for an id that is no number, 404 for one that does not exist.
Response delete_all_messages(GotifyLike::State& s, const RecordedRequest& r);
Response delete_one_message(GotifyLike::State& s, const RecordedRequest& r, std::string_view rest);
Response delete_application_messages(GotifyLike::State& s, const RecordedRequest& r, std::string_view rest);

GotifyLike::GotifyLike(std::string token) : state_(std::make_shared<State>()) {
    state_->token = std::move(token);
}

// Registers exact paths and two prefixes ending in a slash. "/message" therefore reaches the page
// or the delete of everything, while "/message/5" reaches the delete of one.
void GotifyLike::install(HttpServer& server, std::string base_path) {
    // The handlers capture this local copy of the pointer; naming state_ in them would capture
    // this instead and tie them to the object's lifetime.
    auto state = state_;
    server.handle(base_path + "/health", [state](const RecordedRequest&) { return state->health(); });
    server.handle(base_path + "/application", [state](const RecordedRequest& r) { return state->application_list(r); });
    server.handle(base_path + "/client", [state](const RecordedRequest& r) { return state->create_client(r); });
    server.handle(base_path + "/current/user", [state](const RecordedRequest& r) { return state->current_user(r); });
    server.handle(base_path + "/message", [state, base_path](const RecordedRequest& r) {
        if (r.method == "DELETE") return delete_all_messages(*state, r);
        return state->message_page(r, base_path);
    });
    const std::string one_message = base_path + "/message/";
    server.handle_prefix(one_message, [state, one_message](const RecordedRequest& r) {
        if (r.method != "DELETE") return page_not_found();
        // path() returns a temporary string, and the view into it is valid only until this full
        // expression ends. Keeping the view in a variable first would leave it dangling.
        return delete_one_message(*state, r, std::string_view(r.path()).substr(one_message.size()));
    });
    const std::string application = base_path + "/application/";
    server.handle_prefix(application, [state, application](const RecordedRequest& r) {
        if (r.method != "DELETE") return page_not_found();
        return delete_application_messages(*state, r, std::string_view(r.path()).substr(application.size()));
    });
}

Response delete_all_messages(GotifyLike::State& s, const RecordedRequest& r) {
    if (!s.authorized(r)) return Response::json(401, std::string(GotifyLike::unauthorized_body));
    std::lock_guard lock(s.mutex);
    s.messages.clear();
    return Response::json(200, "");
}

// The order of the checks decides the answer: no valid token gives 401, "5/x" is an unknown page,
// "abc" or an empty rest is a bad id with 400, and a number without a message gives 404.
Response delete_one_message(GotifyLike::State& s, const RecordedRequest& r, std::string_view rest) {
    if (!s.authorized(r)) return Response::json(401, std::string(GotifyLike::unauthorized_body));
    if (rest.find('/') != std::string_view::npos) return page_not_found();
    auto id = path_id(rest);
    if (!id) return bad_request("invalid id");
    std::lock_guard lock(s.mutex);
    if (s.messages.erase(*id) == 0) return not_found("message does not exist");
    return Response::json(200, "");
}

// Expects a rest such as "3/message". Unlike the other deletes it tests the shape of the path
// before the token, so "3" or "3/other" gives 404 even without credentials.
Response delete_application_messages(GotifyLike::State& s, const RecordedRequest& r, std::string_view rest) {
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || rest.substr(slash) != "/message") return page_not_found();
    if (!s.authorized(r)) return Response::json(401, std::string(GotifyLike::unauthorized_body));
    auto id = path_id(rest.substr(0, slash));
    if (!id) return bad_request("invalid id");
    std::lock_guard lock(s.mutex);
    bool known = false;
    // The ids live only inside the raw application texts, so each text is parsed until one
    // matches.
    for (const auto& app : s.applications) known = known || id_of(app, "id") == *id;
    if (!known) return not_found("application does not exists");  // the server's own spelling
    // Messages without an integer appid read as -1 and stay, because path_id() lets no negative id
    // through.
    std::erase_if(s.messages, [&](const auto& entry) { return id_of(entry.second, "appid") == *id; });
    return Response::json(200, "");
}

// Both changes happen under one lock, so no request can see the new token next to the old clients.
// Users are kept and may sign in again.
void GotifyLike::set_token(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->token = std::move(token);
    state_->client_tokens.clear();
}

// Adding a name that is already there replaces its password.
void GotifyLike::add_user(std::string name, std::string password) {
    std::lock_guard lock(state_->mutex);
    state_->users[std::move(name)] = std::move(password);
}

std::vector<std::string> GotifyLike::client_tokens() const {
    std::lock_guard lock(state_->mutex);
    return state_->client_tokens;
}

void GotifyLike::set_health(int status, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->health_status = status;
    state_->health_body = std::move(body);
}

void GotifyLike::add_application(std::string object_json) {
    std::lock_guard lock(state_->mutex);
    state_->applications.push_back(std::move(object_json));
}

std::size_t GotifyLike::message_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages.size();
}

bool GotifyLike::has_message(std::int64_t id) const {
    std::lock_guard lock(state_->mutex);
    return state_->messages.contains(id);
}

// An id already in use has its text replaced, so message_count() does not grow.
void GotifyLike::add_message(std::int64_t id, std::string object_json) {
    std::lock_guard lock(state_->mutex);
    state_->messages.insert_or_assign(id, std::move(object_json));
}

bool GotifyLike::authorized(const RecordedRequest& request) const {
    return state_->authorized(request);
}

// The token and the sort key are derived from the id so that applications differ: id 3 gives a
// token starting with "A3" and the sort key "a3".
std::string GotifyLike::application_json(std::int64_t id, std::string_view name, std::string_view description,
                                         int default_priority) {
    // The server's own shape, keys the client does not read included.
    nlohmann::ordered_json app = {{"id", id},
                                  {"token", "A" + std::to_string(id) + "bC.dEf-GhI_jKl"},
                                  {"name", name},
                                  {"description", description},
                                  {"internal", false},
                                  {"image", "static/defaultapp.png"},
                                  {"defaultPriority", default_priority},
                                  {"lastUsed", "2026-12-20T12:10:06.68952058Z"},
                                  {"sortKey", "a" + std::to_string(id)}};
    return app.dump();
}

std::string GotifyLike::message_json(std::int64_t id, std::int64_t appid, std::string_view message,
                                     std::string_view title, int priority, std::string_view date,
                                     std::string_view extras_json) {
    nlohmann::ordered_json m = {
        {"id", id}, {"appid", appid}, {"message", message}, {"title", title}, {"priority", priority}};
    // Malformed extras make this parse throw in the calling test. The date is added afterwards
    // because ordered_json keeps insertion order, which puts it last with or without extras.
    if (!extras_json.empty()) m["extras"] = nlohmann::ordered_json::parse(extras_json);
    m["date"] = date;
    return m.dump();
}

}  // namespace norvane::test
