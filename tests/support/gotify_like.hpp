#pragma once
// Routes that answer like a real Gotify server (v2): /health without a token, /application as a
// bare array, /message as a paging object that pages backwards from `since`, newest first, and
// 401 with the server's JSON error for a missing or wrong token. DELETE /message,
// /message/{id} and /application/{id}/message remove messages as the server does. The state may change while the
// server runs; the routes keep it alive after this object is gone.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_server.hpp"

namespace norvane::test {

class GotifyLike {
public:
    explicit GotifyLike(std::string token);

    // Serves {base_path}/health, {base_path}/application and {base_path}/message.
    void install(HttpServer& server, std::string base_path = "");

    // The accepted token from now on; client tokens made by sign-in are revoked with it.
    void set_token(std::string token);
    // A user who may sign in: POST /client with HTTP basic authentication answers 200 with a new
    // client record ({"id","token","name","lastUsed"}), whose token then works like the others
    // (a client token may make clients too, as on the real server);
    // wrong credentials give 401 with the server's error object, a missing name 400.
    void add_user(std::string name, std::string password);
    // GET /current/user names the user a client token belongs to: the one who signed in to make
    // it, or "admin" for the accepted token.
    // The tokens made by sign-in so far, oldest first.
    std::vector<std::string> client_tokens() const;
    void set_health(int status, std::string body);
    // Raw JSON object texts, kept as given: the application list in insertion order, messages
    // served by descending id whatever order they were added in.
    void add_application(std::string object_json);
    void add_message(std::int64_t id, std::string object_json);
    std::size_t message_count() const;
    bool has_message(std::int64_t id) const;

    // The token as the server reads it: ?token=, X-Gotify-Key, then Authorization "Bearer" in any case.
    bool authorized(const RecordedRequest& request) const;

    static std::string application_json(std::int64_t id, std::string_view name, std::string_view description = "",
                                        int default_priority = 0);
    // extras_json empty: the key is left out, as the server does for empty extras.
    static std::string message_json(std::int64_t id, std::int64_t appid, std::string_view message,
                                    std::string_view title, int priority, std::string_view date,
                                    std::string_view extras_json = "");

    static constexpr std::string_view unauthorized_body =
        R"({"error":"Unauthorized","errorCode":401,"errorDescription":"you need to provide a valid access token or user credentials to access this api"})";

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace norvane::test
