#pragma once
// An HTTP/1.1 server on 127.0.0.1 (port 0) for tests: routes by target or path, records every
// request, can answer anything (any status, stalls, truncated bodies, redirects), can speak
// https with a self-signed certificate, and hands WebSocket upgrades to a test's own code.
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

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: origin form, or absolute form through a proxy
    Headers headers;     // in order, names as sent
    std::string body;

    std::string path() const;  // the target without its query
    std::optional<std::string> query_param(std::string_view name) const;
    // The first header of that name, any letter case; empty when absent.
    std::string header(std::string_view name) const;
    bool has_header(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string body;
    Headers headers;  // Content-Type is application/json unless given here
    // Waits before anything of the answer is sent.
    std::chrono::milliseconds stall_before_head{0};
    // Sends the head and the first half of the body, then waits before the rest.
    std::chrono::milliseconds stall_mid_body{0};
    // Announces more body than is sent and closes the connection after the body.
    bool truncate_body = false;

    static Response json(int status, std::string body);
    static Response redirect(std::string location, int status = 302);
};

using Handler = std::function<Response(const RecordedRequest&)>;
using UpgradeHandler =
    std::function<void(boost::asio::ip::tcp::socket, boost::beast::http::request<boost::beast::http::string_body>)>;

class HttpServer {
public:
    struct Options {
        bool tls = false;  // https with a certificate made at start, signed by nobody trusted
        // https with this certificate and key instead (implies tls).
        std::optional<TlsIdentity> identity{};
        // 0: any free port. A fixed one lets a test point a client at a server that starts later.
        std::uint16_t port = 0;
    };

    HttpServer();
    explicit HttpServer(Options options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Exact target, path and query as sent ("/message?limit=50"). Wins over handle().
    void route(std::string target, Response response);
    // Every target whose path (before "?") equals `path`.
    void handle(std::string path, Handler handler);
    // Every path that starts with `prefix` and has no handle() of its own; the longest prefix wins.
    void handle_prefix(std::string prefix, Handler handler);
    // A WebSocket upgrade request on `path` (plain http only): the socket and the parsed request
    // are handed over on the connection's own thread; the server reads and writes nothing more.
    // The handler should return once the server is stopping (its socket is shut down then).
    void set_upgrade_handler(std::string path, UpgradeHandler handler);

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}" or "https://..."; `host` in place of 127.0.0.1 (a name the
    // certificate holds, or one only a proxy resolves).
    std::string base_url(std::string_view host = "127.0.0.1") const;

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    void clear_requests();

    // Ends every connection and joins every thread; the destructor does it too.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::test
