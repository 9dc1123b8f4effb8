/*
 * Runs an HTTP/1.1 server on the loopback address, with optional TLS and a hand-over of websocket
 * upgrades. One thread accepts, and each connection gets its own thread that reads a request,
 * records it, looks up the answer and writes it, until either side ends the connection.
 * Registrations, recorded requests, open descriptors and the stop flag share one mutex, so a test
 * may change or inspect them while the server runs; handlers are called outside it. Stopping sets
 * the flag, shuts the sockets down, wakes stalled answers and then joins every thread.
 */
#include "support/http_server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "common/ascii.hpp"

namespace norvane::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

using ascii::iequals;
using ascii::lower;

// A certificate for 127.0.0.1 signed by its own key: real TLS that no client trusts.
void use_self_signed(asio::ssl::context& ctx) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("test certificate: out of memory");
    // The version field counts from zero, so 2 means version 3, the one that allows the extension
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from an hour ago until 24 hours ahead, so a clock that is slightly
    // behind does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address against the subject alternative name. X509_add_ext stores a
    // copy, so this extension is freed here.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert, san, -1);
        X509_EXTENSION_free(san);
    }
    // The context takes its own references to certificate and key, so the two frees below release
    // only ours. They come before the throw so that a failure does not leak them.
    const bool ok = X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx.native_handle(), cert) == 1 &&
                    SSL_CTX_use_PrivateKey(ctx.native_handle(), key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("test certificate: signing failed");
}

std::string reason_of(int status) {
    auto text = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
    return text == "<unknown-status>" ? "Custom" : std::string(text);
}

}  // namespace

std::string RecordedRequest::path() const {
    return target.substr(0, target.find('?'));
}

// Returns the raw value without percent-decoding, and the first match wins. For "/x?a=1&b" asking
// for a gives "1", b gives an empty string, and c gives nothing.
std::optional<std::string> RecordedRequest::query_param(std::string_view name) const {
    const auto q = target.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(target).substr(q + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

// Names match in any case and the first one wins. A missing header and an empty one both come back
// empty; has_header() tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool RecordedRequest::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

Response Response::json(int status, std::string body) {
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response Response::redirect(std::string location, int status) {
    Response r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// The mutex guards the fields from stopping to open_fds. options, tls and port are set before the
// accept thread starts and only read afterwards, so they need no lock.
struct HttpServer::Impl {
    Options options;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<asio::ssl::context> tls;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Response> routes;
    std::map<std::string, Handler> handlers;
    // The reversed order is alphabetical, but of two prefixes that fit the same path the longer
    // compares greater: "/a/b/" comes before "/a/", so the first hit is the most specific.
    std::map<std::string, Handler, std::greater<>> prefix_handlers;  // longest prefix first
    std::map<std::string, UpgradeHandler> upgrades;
    std::vector<RecordedRequest> recorded;
    std::set<int> open_fds;

    std::thread accept_thread;
    std::vector<std::thread> connections;  // touched by the accept thread, then by stop()

    // False when the server began stopping during the wait.
    bool wait(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, which is true once stopping is set; hence the
        // negation.
        return !wake.wait_for(lock, d, [&] { return stopping; });
    }

    // The flag and the set are handled under one lock. Either stop() finds the descriptor and
    // shuts it down, or the connection sees the flag and gives up, so no connection slips between
    // the two.
    bool track(int fd) {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        open_fds.insert(fd);
        return true;
    }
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
                // The flag is looked at before the error, because the connection that ends this
                // loop is a successful one made by stop().
                std::lock_guard lock(mutex);
                if (stopping) return;
            }
            if (ec) continue;
            connections.emplace_back([this, s = std::move(socket)]() mutable { connection(std::move(s)); });
        }
    }

    void connection(tcp::socket socket) {
        const int fd = socket.native_handle();
        if (!track(fd)) return;
        if (tls) {
            asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
            beast::error_code ec;
            stream.handshake(asio::ssl::stream_base::server, ec);
            // The null pointer tells serve() that there is no plain socket to hand over, so
            // upgrade requests over TLS are answered like any other.
            if (!ec) serve(stream, nullptr);
            // The stream still holds the descriptor here. Removing the number after the close
            // would let stop() shut down an unrelated socket that had been given the same one.
            untrack(fd);
        } else {
            serve(socket, &socket);
            untrack(fd);
        }
    }

    RecordedRequest record(const http::request<http::string_body>& req) {
        RecordedRequest r;
        r.method = std::string(req.method_string());
        r.target = std::string(req.target());
        for (const auto& f : req) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        r.body = req.body();
        // Recording happens before the answer is written, so a test that has its response will
        // find the request in requests().
        std::lock_guard lock(mutex);
        recorded.push_back(r);
        return r;
    }

    Response answer(const RecordedRequest& req) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Fixed routes compare the whole target, query included, and come first; then handlers
            // by exact path, then prefixes. A route for "/message?limit=2" therefore wins over a
            // handler for "/message".
            if (auto it = routes.find(req.target); it != routes.end()) return it->second;
            if (auto it = handlers.find(req.path()); it != handlers.end()) handler = it->second;
            if (!handler) {
                const std::string path = req.path();
                for (const auto& [prefix, h] : prefix_handlers)
                    if (path.starts_with(prefix)) {
                        handler = h;
                        break;
                    }
            }
        }
        // The handler is a copy called after the lock is released, so it may take its time or
        // register routes without blocking other connections or itself.
        if (handler) return handler(req);
        return Response::json(404, R"({"error":"Not Found","errorCode":404,"errorDescription":"page not found"})");
    }

    template <class Stream>
    bool send(Stream& stream, std::string_view bytes) {
        beast::error_code ec;
        asio::write(stream, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }

    template <class Stream>
    bool write_response(Stream& stream, const Response& r, bool keep_alive) {
        // A false wait means the server is stopping; the connection then ends without an answer.
        if (r.stall_before_head.count() > 0 && !wait(r.stall_before_head)) return false;
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_of(r.status) + "\r\n";
        bool has_type = false;
        for (const auto& [k, v] : r.headers) {
            has_type = has_type || iequals(k, "content-type");
            head += k + ": " + v + "\r\n";
        }
        if (!has_type) head += "Content-Type: application/json\r\n";
        // A truncated answer announces 100 bytes more than it sends: a body of 20 bytes claims
        // 120. The connection then closes, and the client sees the body break off.
        const std::size_t announced = r.body.size() + (r.truncate_body ? 100 : 0);
        head += "Content-Length: " + std::to_string(announced) + "\r\n";
        head += keep_alive && !r.truncate_body ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (r.stall_mid_body.count() > 0) {
            // The head goes out with the first half, and the rest follows after the stall. A body
            // of 5 bytes is split into 2 and 3.
            const std::size_t half = r.body.size() / 2;
            if (!send(stream, head + r.body.substr(0, half))) return false;
            if (!wait(r.stall_mid_body)) return false;
            return send(stream, std::string_view(r.body).substr(half));
        }
        return send(stream, head + r.body);
    }

    template <class Stream>
    void serve(Stream& stream, tcp::socket* plain) {
        // Kept across requests because a read may already take in the start of the next one. The
        // parser inside the loop is new each time, since it handles a single message.
        beast::flat_buffer buffer;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            beast::error_code ec;
            http::read(stream, buffer, parser, ec);
            // This also covers the ordinary ends: the client closed the connection, stop() shut
            // the socket down, or the body went over the 64 MiB limit.
            if (ec) return;
            http::request<http::string_body> req = parser.release();
            const RecordedRequest rec = record(req);
            if (plain && beast::websocket::is_upgrade(req)) {
                UpgradeHandler upgrade;
                {
                    std::lock_guard lock(mutex);
                    if (auto it = upgrades.find(rec.path()); it != upgrades.end()) upgrade = it->second;
                }
                if (upgrade) {
                    // The handler takes over the socket and runs on this connection's thread, so
                    // nothing may touch the stream afterwards. The descriptor stays in open_fds
                    // until it returns, which lets stop() interrupt it.
                    upgrade(std::move(*plain), std::move(req));
                    return;
                }
            }
            const Response response = answer(rec);
            if (!write_response(stream, response, req.keep_alive())) return;
            // A truncated answer must end the connection, or the client would go on waiting for
            // the announced bytes.
            if (response.truncate_body || !req.keep_alive()) return;
        }
    }

    // May be called more than once; later calls return at the flag. A handler must not call it,
    // because the joins would include the handler's own thread.
    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            stopping = true;
            // shutdown() makes blocked reads and writes return but leaves the descriptor open, so
            // the thread that owns the socket still closes it.
            for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
        }
        wake.notify_all();
        // The accept thread blocks in accept(): one connection of our own lets it see the flag.
        {
            tcp::socket poke(io);
            beast::error_code ec;
            poke.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
            if (accept_thread.joinable()) accept_thread.join();
        }
        // Joined only after the accept thread has ended, since until then it may still add to this
        // vector.
        for (auto& t : connections)
            if (t.joinable()) t.join();
        beast::error_code ec;
        acceptor.close(ec);
    }
};

HttpServer::HttpServer() : HttpServer(Options{}) {}

HttpServer::HttpServer(Options options) : impl_(std::make_unique<Impl>()) {
    // A supplied identity implies TLS, and setting the flag as well makes base_url() say https.
    if (options.identity) options.tls = true;
    impl_->options = options;
    if (options.identity) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(options.identity->cert_pem));
        impl_->tls->use_private_key(asio::buffer(options.identity->key_pem), asio::ssl::context::pem);
    } else if (options.tls) {
        impl_->tls.emplace(asio::ssl::context::tls_server);
        use_self_signed(*impl_->tls);
    }
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
    impl_->acceptor.open(endpoint.protocol());
    // A fixed port may still have old connections lingering from a server that just stopped; this
    // allows binding to it again at once. With port 0 the system picks a free one, which is read
    // back below.
    if (options.port != 0) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Started last, when everything the loop reads is in place. The thread holds a bare pointer to
    // Impl, which is why the destructor has to stop and join before impl_ goes away.
    impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

HttpServer::~HttpServer() {
    stop();
}

// Registering the same target again replaces the earlier response, also while the server runs;
// requests looked up from then on get the new one.
void HttpServer::route(std::string target, Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.insert_or_assign(std::move(target), std::move(response));
}

void HttpServer::handle(std::string path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers.insert_or_assign(std::move(path), std::move(handler));
}

void HttpServer::handle_prefix(std::string prefix, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->prefix_handlers.insert_or_assign(std::move(prefix), std::move(handler));
}

void HttpServer::set_upgrade_handler(std::string path, UpgradeHandler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->upgrades.insert_or_assign(std::move(path), std::move(handler));
}

std::uint16_t HttpServer::port() const {
    return impl_->port;
}

std::string HttpServer::base_url(std::string_view host) const {
    return std::string(impl_->options.tls ? "https" : "http") + "://" + std::string(host) + ":" +
           std::to_string(impl_->port);
}

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

void HttpServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

void HttpServer::stop() {
    impl_->stop();
}

}  // namespace norvane::test
