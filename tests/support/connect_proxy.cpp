/*
 * Runs a blocking proxy on plain threads: one accepts connections, and each connection gets its
 * own thread in `serve`. That thread reads one request, decides whether to refuse it, connects to
 * the target and then copies bytes both ways until both directions have ended. The mutex guards
 * the recorded requests, the stop flag and the set of open descriptors. `stop` uses that set to
 * wake threads blocked on a socket, then joins them, so a socket must be tracked before it is
 * pumped and untracked before it is closed.
 */
#include "support/connect_proxy.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <mutex>
#include <set>
#include <thread>

#include "common/base64.hpp"

namespace norvane::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// `io` is never run, since every operation is synchronous. `options` and `port` are set before the
// accept thread starts and only read afterwards, so they need no lock. `connections` needs none
// either: the accept thread alone fills it, and `stop` reads it after joining that thread.
struct ConnectProxy::Impl {
    Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    bool stopping = false;
    std::vector<ProxyRequest> recorded;
    std::set<int> open_fds;
    std::thread accept_thread;
    std::vector<std::thread> connections;

    // Returns false once `stop` has begun: its pass over `open_fds` is over by then, so a
    // descriptor added later would not be shut down and joining its thread could hang.
    bool track(int fd) {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        open_fds.insert(fd);
        return true;
    }
    // Call this while the socket is still open. After a close the system may reuse the number, and
    // `stop` would shut down an unrelated descriptor.
    void untrack(int fd) {
        std::lock_guard lock(mutex);
        open_fds.erase(fd);
    }

    void accept_loop() {
        for (;;) {
            tcp::socket socket(io);
            beast::error_code ec;
            acceptor.accept(socket, ec);
            {
                std::lock_guard lock(mutex);
                // The flag is looked at only after `accept` returns, which is why `stop` makes a
                // connection of its own.
                if (stopping) return;
            }
            if (ec) continue;
            connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }

    void record(ProxyRequest r) {
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(r));
    }

    // `extra` holds whole header lines, each with its own CRLF. A write error is ignored, as the
    // client may already have gone.
    static void answer(tcp::socket& s, int status, const std::string& extra = {}) {
        std::string reason = std::string(http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status))));
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
                           "Content-Length: 0\r\nConnection: close\r\n\r\n";
        beast::error_code ec;
        asio::write(s, asio::buffer(text), ec);
    }

    // Copies bytes from `from` to `to` until either side ends.
    static void pump(tcp::socket& from, tcp::socket& to) {
        char data[16 * 1024];
        for (;;) {
            beast::error_code ec;
            const std::size_t n = from.read_some(asio::buffer(data), ec);
            if (ec || n == 0) break;
            asio::write(to, asio::buffer(data, n), ec);
            if (ec) break;
        }
        beast::error_code ignored;
        // Closes only the sending half, passing the end of the stream on while the opposite
        // direction can still deliver its remaining bytes.
        to.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // A name in `options.hosts` is replaced before resolving; any other goes to the system
    // resolver as it is. The resolved addresses are tried in turn, and false covers both a failed
    // lookup and a failed connection.
    bool connect_upstream(tcp::socket& upstream, const std::string& host, const std::string& port) {
        beast::error_code ec;
        tcp::resolver resolver(io);
        const auto known = options.hosts.find(host);
        auto addresses = resolver.resolve(known != options.hosts.end() ? known->second : host, port, ec);
        if (ec) return false;
        asio::connect(upstream, addresses, ec);
        return !ec;
    }

    void serve(tcp::socket client) {
        const int fd = client.native_handle();
        if (!track(fd)) return;
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(16 * 1024);
        beast::error_code ec;
        http::read(client, buffer, parser, ec);
        if (ec) return untrack(fd);
        auto request = parser.release();
        ProxyRequest r;
        r.method = std::string(request.method_string());
        r.target = std::string(request.target());
        r.authorization = std::string(request[http::field::proxy_authorization]);

        const bool wants_credentials = !options.user.empty() || !options.password.empty();
        std::string expected = "Basic ";
        append_base64(options.user + ":" + options.password, expected);
        // A fixed refusal comes before the credentials check: with `refuse_with` 403 and a user
        // set, a request without credentials gets 403, not 407.
        if (options.refuse_with != 0) {
            r.answered = options.refuse_with;
        } else if (wants_credentials && r.authorization != expected) {
            r.answered = 407;
        }
        if (r.answered != 0) {
            // Recording comes before answering here and below, so a client that has seen the
            // answer will find its request in `requests()`.
            record(r);
            answer(client, r.answered, r.answered == 407 ? "Proxy-Authenticate: Basic realm=\"test\"\r\n" : "");
            return untrack(fd);
        }

        tcp::socket upstream(io);
        if (request.method() == http::verb::connect) {
            // The last colon splits host and port because an IPv6 host has colons of its own:
            // "[::1]:443" gives "[::1]" and "443", and the brackets are then stripped to leave
            // "::1". A target with no colon gets 502 without a connection attempt.
            const auto colon = r.target.rfind(':');
            std::string host = r.target.substr(0, colon);
            if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
            if (colon == std::string::npos || !connect_upstream(upstream, host, r.target.substr(colon + 1))) {
                r.answered = 502;
                record(r);
                answer(client, 502);
                return untrack(fd);
            }
            r.answered = 200;
            record(r);
            const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
            // `answer` won't do here, since its Content-Length and Connection: close headers don't
            // suit a tunnel that stays open.
            asio::write(client, asio::buffer(established), ec);
            // Bytes the client sent after its request already sit in the buffer.
            if (buffer.size() > 0) asio::write(upstream, buffer.data(), ec);
        } else {
            // A plain request in absolute form: sent on in origin form, one request per connection.
            const std::string& url = r.target;
            const auto scheme_end = url.find("://");
            const auto authority_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
            const auto path_start = url.find('/', authority_start);
            const std::string authority = url.substr(authority_start, path_start - authority_start);
            const auto colon = authority.rfind(':');
            const std::string host = authority.substr(0, colon);
            const std::string port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
            if (!connect_upstream(upstream, host, port)) {
                r.answered = 502;
                record(r);
                answer(client, 502);
                return untrack(fd);
            }
            r.answered = 200;
            record(r);
            request.target(path_start == std::string::npos ? "/" : url.substr(path_start));
            // The proxy credentials are for this hop only. Asking the server to close after its
            // response is what ends the copy back to the client.
            request.erase(http::field::proxy_authorization);
            request.erase("Proxy-Connection");
            request.set(http::field::connection, "close");
            http::write(upstream, request, ec);
        }
        const int upstream_fd = upstream.native_handle();
        if (!track(upstream_fd)) return untrack(fd);
        // The thread borrows both sockets by reference, so it must be joined before `serve`
        // returns and destroys them.
        std::thread back([&] { pump(upstream, client); });
        pump(client, upstream);
        back.join();
        untrack(upstream_fd);
        untrack(fd);
    }

    // Setting the flag and shutting the sockets down under one lock leaves no gap: a descriptor is
    // either shut down here or turned away by `track`. A later call returns at once, so the
    // destructor may follow an explicit stop.
    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            stopping = true;
            // Shutdown wakes blocked reads but leaves the descriptor open, as `serve` still owns
            // it and closes it.
            for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
        }
        {
            tcp::socket poke(io);
            beast::error_code ec;
            poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
            if (accept_thread.joinable()) accept_thread.join();
        }
        // The mutex must not be held while joining, because the finishing threads take it in
        // `untrack`.
        for (auto& t : connections)
            if (t.joinable()) t.join();
        beast::error_code ec;
        acceptor.close(ec);
    }
};

ConnectProxy::ConnectProxy() : ConnectProxy(Options{}) {}

// Port 0 lets the system pick a free port, which is read back after binding. Listening starts
// before the thread does, so clients can connect as soon as the constructor returns.
ConnectProxy::ConnectProxy(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
    // The threads use `impl_` through a raw pointer, so they must be joined before it is
    // destroyed.
    stop();
}

std::uint16_t ConnectProxy::port() const {
    return impl_->port;
}

std::string ConnectProxy::url(bool with_credentials) const {
    const auto& o = impl_->options;
    const bool creds = with_credentials && (!o.user.empty() || !o.password.empty());
    return "http://" + (creds ? o.user + ":" + o.password + "@" : std::string()) +
           "127.0.0.1:" + std::to_string(impl_->port);
}

// Returns a copy made under the lock, so a caller can walk it while connections go on recording.
std::vector<ProxyRequest> ConnectProxy::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t ConnectProxy::connects() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t n = 0;
    // Each comparison adds 0 or 1: a CONNECT answered 407 or 502 adds nothing, nor does a GET
    // answered 200.
    for (const auto& r : impl_->recorded) n += r.method == "CONNECT" && r.answered == 200;
    return n;
}

void ConnectProxy::stop() {
    impl_->stop();
}

}  // namespace norvane::test
