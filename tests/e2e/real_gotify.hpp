#pragma once
// The real Gotify server of ../shared/real-gotify, driven through its scripts: run.sh starts it on
// a free port with a fresh seeded database (two applications, one client, 60 messages), restart.sh
// stops and starts it on the same database, stop.sh ends it. Each server keeps its state and
// database under a folder of its own, so servers of parallel tests never meet. The REST calls a
// test makes as the server's administrator or as an application go through curl.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "support/process.hpp"

namespace norvane::e2e {

// The folder named by NORVANE_REAL_GOTIFY when it holds gotify-server and the scripts.
std::optional<std::filesystem::path> real_gotify_folder();

class RealGotify {
public:
    // A seeded server on a free port; `state_dir` receives its database and log.
    static Result<std::unique_ptr<RealGotify>> start(const std::filesystem::path& folder,
                                                     const std::filesystem::path& state_dir);
    ~RealGotify();  // stops the server (stop.sh), whatever happened before
    // Stops every server still recorded under `state_dir`: those of an earlier run that crashed.
    static void stop_leftovers(const std::filesystem::path& folder, const std::filesystem::path& state_dir);
    RealGotify(const RealGotify&) = delete;
    RealGotify& operator=(const RealGotify&) = delete;

    const std::string& base_url() const { return url_; }
    const std::string& client_token() const { return client_token_; }
    const std::vector<std::string>& app_tokens() const { return app_tokens_; }
    const std::string& password() const { return password_; }
    int port() const { return port_; }
    // The server's own log (it never holds the tokens in the clear as sent by clients).
    std::string server_log() const;

    // POST /message with application `app` (0 or 1); the stored message as the server answers it.
    Result<nlohmann::json> post_message(std::size_t app, const nlohmann::json& message);
    // The administrator's GET /message?limit=100 (newest first) and GET /application.
    Result<nlohmann::json> messages();
    Result<nlohmann::json> applications();
    // The administrator's DELETE /message: every stored message goes.
    Status delete_all_messages();
    // The administrator's GET /client.
    Result<nlohmann::json> clients();
    // The administrator's DELETE /client/{id}: the client's token is revoked, its stream closed.
    Status delete_client(long long id);
    // The administrator's POST /application/{id}/image with `file` as the picture; the
    // application as the server answers it (its new `image` path).
    Result<nlohmann::json> upload_app_image(long long id, const std::filesystem::path& file);
    // restart.sh: the server stops, stays down `seconds_down`, and comes back on the same data.
    Status restart(int seconds_down);
    // The same restart left running; the test waits for its end (the server healthy) itself. The
    // server process is in a session of its own, so the handle's end never takes the server along.
    Result<std::unique_ptr<test::Process>> restart_in_background(int seconds_down);
    // Whether the server's port takes a TCP connection now.
    bool accepting() const;
    // Keep the database and log after the stop (for a failed test).
    void keep_data() { keep_data_ = true; }

private:
    RealGotify() = default;
    Result<std::string> script(const std::vector<std::string>& argv, test::Millis timeout);
    // `form_file`: the body is a multipart form whose field "file" is that file.
    Result<nlohmann::json> rest(const std::string& method, const std::string& path, const std::string& body,
                                bool as_admin, std::size_t app = 0, const std::string& form_file = {});

    std::filesystem::path folder_;
    std::filesystem::path state_dir_;
    int port_ = 0;
    std::string url_;
    std::string client_token_;
    std::vector<std::string> app_tokens_;
    std::string password_;
    bool keep_data_ = false;
};

}  // namespace norvane::e2e
