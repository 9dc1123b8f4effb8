#pragma once
// A WebSocket server for tests on 127.0.0.1 (port 0), plain or TLS, that behaves like Gotify's
// /stream where a test needs it to and misbehaves where a test asks: it answers or refuses each
// opening request by a rule, and each connection is scripted from the test (text, binary, ping
// and close frames, dropping the TCP connection without a close frame, going silent). It records
// the opening requests, the pongs and any data the client sends. It can also take over a socket
// whose upgrade request another server (the HTTP test server) has already read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "support/certs.hpp"

namespace norvane::test {

struct Handshake {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string sni;                                           // TLS server name; empty without

    // The first header of that name, any letter case; empty when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

// How an opening request is answered.
enum class Reply {
    accept,        // 101, the connection opens
    unauthorized,  // 401 with Gotify's error body, as for a bad token
    forbidden,     // 403, as for a foreign Origin
    hang_up,       // the TCP connection is closed without an answer
    ignore,        // the request is read and never answered
    trickle,       // the 101 answer is begun and sent one byte every 200 ms, never finished in time
};

struct CloseFrame {
    std::uint16_t code = 1000;
    std::string reason;
};

// One open connection. Every action is queued behind the ones before it and returns at once.
class WsConnection {
public:
    virtual ~WsConnection() = default;

    virtual void send_text(std::string text) = 0;
    virtual void send_binary(std::string data) = 0;
    virtual void send_ping(std::string payload) = 0;
    // With a code and reason, or an empty close frame.
    virtual void send_close(std::optional<CloseFrame> frame) = 0;
    // Sends a close frame and then neither reads nor closes: the TCP connection stays open until
    // the client drops it.
    virtual void send_close_and_hold(CloseFrame frame) = 0;
    // Closes the TCP connection without a close frame (and without TLS close_notify).
    virtual void drop() = 0;
    // From now on sends nothing at all and answers nothing (no frames, no pings, no pongs), as a
    // peer that vanished; what the client sends is swallowed.
    virtual void go_silent() = 0;

    virtual const Handshake& handshake() const = 0;
    virtual std::vector<std::string> pongs() const = 0;
    virtual std::size_t pings_received() const = 0;
    // Data frames (text or binary) the client sent; a well-behaved stream client sends none.
    virtual std::size_t data_frames_received() const = 0;

    // Each waits at most `limit` and says whether the thing happened.
    virtual bool wait_pongs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) = 0;
    virtual bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(20)) = 0;
};

class WsServer {
public:
    struct Options {
        std::optional<TlsIdentity> tls{};                       // TLS on the own port
        std::optional<std::chrono::milliseconds> ping_every{};  // pings each open connection, as Gotify does
        // A client message longer than this closes the connection with 1009, as Gotify does at 64.
        std::optional<std::size_t> read_limit{};
    };

    WsServer();
    explicit WsServer(Options options);
    ~WsServer();
    WsServer(const WsServer&) = delete;
    WsServer& operator=(const WsServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}{path}", or "https://{host}:{port}{path}" with TLS.
    std::string base_url(std::string_view path = "", std::string_view tls_host = "localhost") const;

    // Decides each opening request; called on the server's thread. Default: accept.
    void set_handshake_rule(std::function<Reply(const Handshake&)> rule);
    // Runs on the server's thread as each connection opens, before anything else is sent.
    void set_on_open(std::function<void(WsConnection&)> on_open);

    // Takes over a connection whose upgrade request has been read elsewhere; the rule and the
    // scripting apply as to the own port's connections.
    void adopt(boost::asio::ip::tcp::socket socket,
               boost::beast::http::request<boost::beast::http::string_body> request);

    std::vector<Handshake> handshakes() const;
    bool wait_handshakes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // The connections that opened, in order; waits for the `index`-th (0-based) to open.
    std::shared_ptr<WsConnection> connection(std::size_t index,
                                             std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    std::size_t connection_count() const;  // every connection that opened
    std::size_t open_count() const;        // the ones open now
    // Queues a text frame on every connection that is open now.
    void broadcast_text(const std::string& text);
    // Drops every open connection without a close frame.
    void drop_all();
    // Sends a close frame on every open connection.
    void close_all(std::optional<CloseFrame> frame);
    // Every open connection goes silent.
    void silence_all();
    // Sends a close frame on every open connection and keeps each TCP connection open.
    void close_and_hold_all(CloseFrame frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::test
