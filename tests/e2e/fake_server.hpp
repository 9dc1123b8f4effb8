#pragma once
// The fake_gotify executable of tests/support, started as its own process and driven through
// its control interface: applications and stored messages for the REST side, pushes on /stream,
// and the token it accepts.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "support/process.hpp"

namespace norvane::e2e {

struct FakeMessage {
    long long id = 0;
    long long appid = 1;
    std::string title;
    std::string message;
    int priority = 5;
    // Sent with the extras that mark the body as markdown.
    bool markdown = false;
};

class FakeGotify {
public:
    // `extra_args` are passed on ("--port", "N" for a server at an address chosen beforehand).
    static Result<std::unique_ptr<FakeGotify>> start(const std::string& executable, const std::string& token,
                                                     const std::filesystem::path& transcript,
                                                     const std::vector<std::string>& extra_args = {});

    const std::string& base_url() const { return base_url_; }
    test::Process& process() { return *process_; }

    Status add_application(long long id, const std::string& name);
    // Stored for GET /message only.
    Status add_message(const FakeMessage& message);
    // Sent on every open /stream connection.
    Status push(const FakeMessage& message);
    // `count` generated messages with the next free ids, stored and pushed as fast as it can.
    Status burst(int count, long long appid, int priority = 5);
    // Open streams are dropped; the new token counts for REST and stream alike.
    Status set_token(const std::string& token);
    // Open streams are dropped and the next `handshakes` stream handshakes are hung up on.
    Status outage(int handshakes);
    // Open streams are dropped and the next `handshakes` stream handshakes are never answered.
    Status stall(int handshakes);
    // Open streams get a close frame with `code` and their TCP connections are kept open.
    Status close_and_hold(int code);
    // One generated frame on every open stream: "deep", "keys" or "big" with size `n` (see fake_gotify).
    Status hostile(const std::string& kind, std::size_t n);
    // The client tokens that signing in (POST /client) has made, oldest first.
    Result<std::vector<std::string>> client_tokens();

private:
    FakeGotify() = default;
    Status control(const std::string& command);
    // The "ok {json}" answer's JSON text.
    Result<std::string> answer(const std::string& command);

    std::unique_ptr<test::Process> process_;
    std::string base_url_;
};

}  // namespace norvane::e2e
