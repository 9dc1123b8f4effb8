// Beast with TLS is slow to compile; it lives in this one translation unit only.
#include "gotify/websocket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "common/thread_name.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "gotify/proxy.hpp"
#include "gotify/records.hpp"
#include "gotify/tls_trust.hpp"
#include "log/log.hpp"

namespace norvane::gotify {

namespace net = boost::asio;

namespace detail {

// What only the worker does with the control block.
class ControlLink {
public:
    // From here on a request posts into `ioc`, which ends the worker's wait for its next event.
    static void attach(StreamControl& control, net::io_context& ioc) {
        std::lock_guard lock(control.mutex_);
        control.wake_ = [&ioc] { net::post(ioc, [] {}); };
    }
    // Before `ioc` goes: a request after this only sets its flag.
    static void detach(StreamControl& control) {
        std::lock_guard lock(control.mutex_);
        control.wake_ = nullptr;
    }
    // Returns after `delay`, or as soon as a request comes (at once for one that came already).
    static void wait(StreamControl& control, std::chrono::seconds delay) {
        std::unique_lock lock(control.mutex_);
        control.woken_.wait_for(lock, delay, [&] { return control.stop_.load() || control.reconnect_now_.load(); });
    }
    static void serve_reconnect(StreamControl& control) { control.reconnect_now_.store(false); }
};

}  // namespace detail

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

constexpr log::Logger logger{"norvane::gotify::websocket"};

// Where an attempt goes: the stream URL taken apart for the resolver, the handshake and TLS.
struct Endpoint {
    bool tls = false;
    std::string authority;  // the Host header, verbatim
    std::string host;       // for resolving, SNI and certificate checks (no brackets, no user info)
    std::string port;
    std::string path;  // the request target
};

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<Endpoint> parse_endpoint(const std::string& url) {
    Endpoint ep;
    auto scheme_end = url.find("://");
    ep.tls = url.compare(0, scheme_end, "wss") == 0;
    auto rest = std::string_view(url).substr(scheme_end + 3);
    auto slash = rest.find('/');
    ep.authority = std::string(rest.substr(0, slash));
    ep.path = std::string(rest.substr(slash));

    std::string_view hostport = ep.authority;
    if (auto at = hostport.rfind('@'); at != std::string_view::npos) hostport.remove_prefix(at + 1);
    std::string_view port;
    if (!hostport.empty() && hostport.front() == '[') {
        auto close = hostport.find(']');
        if (close == std::string_view::npos) return Err("websocket request: invalid IPv6 address in " + url);
        ep.host = std::string(hostport.substr(1, close - 1));
        auto after = hostport.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return Err("websocket request: invalid authority in " + url);
            port = after.substr(1);
        }
    } else {
        auto colon = hostport.rfind(':');
        ep.host = std::string(hostport.substr(0, colon));
        if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
    }
    if (ep.host.empty()) return Err("websocket request: empty host in " + url);
    if (port.empty()) {
        ep.port = ep.tls ? "443" : "80";
    } else if (!all_digits(port) || port.size() > 5 || std::stoul(std::string(port)) > 65535) {
        return Err("websocket request: invalid port in " + url);
    } else {
        ep.port = std::string(port);
    }
    return ep;
}

// A header value may hold visible characters, spaces, tabs and non-ASCII bytes; a line break
// would let the token inject headers of its own.
bool valid_header_value(std::string_view v) {
    return std::none_of(v.begin(), v.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7f;
    });
}

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

std::string seconds_text(std::chrono::seconds s) {
    return std::to_string(s.count()) + "s";
}

bool stop_requested(const StreamControl* control) {
    return control && control->stop_requested();
}
bool reconnect_requested(const StreamControl* control) {
    return control && control->reconnect_requested();
}

// While it lives, a request wakes the attempt's I/O context; it must go before that context.
class WakeOnRequest {
public:
    WakeOnRequest(StreamControl* control, net::io_context& ioc) : control_(control) {
        if (control_) detail::ControlLink::attach(*control_, ioc);
    }
    ~WakeOnRequest() {
        if (control_) detail::ControlLink::detach(*control_);
    }
    WakeOnRequest(const WakeOnRequest&) = delete;
    WakeOnRequest& operator=(const WakeOnRequest&) = delete;

private:
    StreamControl* control_;
};

// How an attempt ended, as the main loop needs to know it.
enum class Ending {
    failed,       // no connection was established; `error` says why
    rejected,     // the opening was answered 401: the token is not (or no longer) valid
    ended,        // a connection was established and has ended
    interrupted,  // a reconnect or stop request cut the attempt short
};

struct Outcome {
    Ending ending;
    std::string error;
    // What the window is told beside the wait: a proxy's refusal, a certificate's.
    StreamStatus problem{};
};

// Runs one asynchronous operation of the attempt's own I/O context to completion on this thread,
// so each step reads like a blocking call. Beast's time-outs live in those operations; this loop
// sleeps until the next event (a socket, one of those timers, or the wake a request posts), looks
// at the control block between events and, on a request, cuts the connection, which makes the
// operation finish at once. A request made before the wake was attached is seen by the look
// before the first wait.
class Loop {
public:
    Loop(net::io_context& ioc, const StreamControl* control, std::function<void()> cut)
        : ioc_(ioc), control_(control), cut_(std::move(cut)) {}

    bool interrupted() const { return interrupted_; }

    template <class Start>
    error_code run(Start&& start) {
        bool done = false;
        error_code result = net::error::operation_aborted;  // if the loop ran dry without an answer
        start([&](error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        while (!done) {
            if (!interrupted_ && (stop_requested(control_) || reconnect_requested(control_))) {
                interrupted_ = true;
                cut_();
            }
            if (ioc_.stopped()) ioc_.restart();
            if (ioc_.run_one() == 0) break;  // out of work
        }
        return result;
    }

    // Lets the library's pending completions (cancelled timers, a closed socket) finish.
    void settle() {
        if (ioc_.stopped()) ioc_.restart();
        ioc_.poll();
    }

private:
    net::io_context& ioc_;
    const StreamControl* control_;
    std::function<void()> cut_;
    bool interrupted_ = false;
};

std::string close_frame_text(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none && reason.reason.empty()) return {};
    std::string text = std::to_string(static_cast<unsigned>(reason.code));
    if (!reason.reason.empty()) text += " " + std::string(reason.reason.data(), reason.reason.size());
    return text;
}

// The peer went away without an error of its own: end of stream, a TLS peer that skipped
// close_notify, or a socket that was already shut.
bool is_plain_close(const error_code& ec) {
    return ec == net::error::eof || ec == ssl::error::stream_truncated || ec == websocket::error::closed ||
           ec == net::error::not_connected || ec == net::error::bad_descriptor;
}

struct Session {
    const std::string& base_url;
    const std::string& url;
    const Endpoint& endpoint;
    const std::string& authorization;
    const gotify::AppNames& app_names;
    RowSender& tx;
    const StreamHooks& hooks;
    StreamControl* control;
    const std::optional<ProxyServer>& proxy;
    TrustCheck* trust = nullptr;  // wss only
};

// The largest head a proxy's answer to CONNECT may have; a real one is a few hundred bytes.
constexpr std::uint32_t proxy_answer_limit = 16 * 1024;

void handle_text(Session& s, std::string_view text) {
    auto msg = parse_message(text);
    if (!msg) {
        logger.warn("websocket: malformed message JSON, ignoring",
                    {{"error", msg.error()}, {"body", frame_excerpt(text)}});
        return;
    }
    if (stop_requested(s.control)) return;
    if (s.hooks.on_message) s.hooks.on_message(*msg);
    // A drain that is gone (the window has closed) costs nothing but the row.
    s.tx.send(gotify::message_row(*msg, s.app_names));
}

// Room for the messages a server usually sends; a read buffer grown past it is given back.
constexpr std::size_t kept_read_buffer = 64 * 1024;

// Reads until the connection ends and logs how it ended.
template <class Stream>
Ending read_messages(Session& s, Stream& ws, Loop& loop) {
    auto& tcp = beast::get_lowest_layer(ws);
    // After the server's close frame the library answers it and waits for the server to close
    // the TCP connection; a server that keeps it open gets a few seconds, then the socket is
    // dropped here.
    net::steady_timer close_guard(tcp.get_executor());
    bool close_received = false;
    bool pong_owed = false;
    ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) pong_owed = true;
        if (kind != websocket::frame_type::close || close_received) return;
        close_received = true;
        close_guard.expires_after(s.hooks.close_grace);
        close_guard.async_wait([&tcp](error_code ec) {
            if (!ec) tcp.close();
        });
    });

    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        error_code ec = loop.run([&](auto handler) { ws.async_read(buffer, std::move(handler)); });
        if (!ec) {
            pong_owed = false;
            if (ws.got_text()) {
                auto data = buffer.cdata();
                handle_text(s, std::string_view(static_cast<const char*>(data.data()), data.size()));
            }
            // One big message would otherwise keep its megabytes for the connection's lifetime.
            if (buffer.capacity() > kept_read_buffer) {
                buffer.clear();
                buffer.shrink_to_fit();
            }
            continue;
        }
        close_guard.cancel();
        ws.control_callback();
        if (loop.interrupted()) {
            if (!stop_requested(s.control)) logger.info("websocket: reconnect requested, dropping the connection");
            return Ending::interrupted;
        }
        if (close_received) {
            logger.info("websocket: server closed connection", {{"frame", close_frame_text(ws.reason())}});
        } else if (ec == beast::error::timeout) {
            logger.warn("websocket: read error",
                        {{"error", "nothing received within " + seconds_text(s.hooks.idle_limit) +
                                       ", not even an answer to a ping; connection presumed dead"}});
        } else if (pong_owed && ec == net::error::broken_pipe) {
            // The library fails the whole read when the pong it owes cannot be written.
            logger.warn("websocket: pong send failed", {{"error", ec.message()}});
        } else if (is_plain_close(ec)) {
            logger.info("websocket: closed");
        } else {
            logger.warn("websocket: read error", {{"error", ec.message()}});
        }
        return Ending::ended;
    }
}

std::string handshake_error(const error_code& ec, const websocket::response_type& res) {
    if (ec == websocket::error::upgrade_declined && res.version() != 0) {
        std::string reason(res.reason());
        return "HTTP error: " + std::to_string(res.result_int()) + (reason.empty() ? "" : " " + reason);
    }
    return ec.message();
}

// Through an HTTP proxy: asks it for a tunnel to the server (CONNECT host:port, with basic
// credentials when the proxy URL has them) and reads its answer within the opening deadline and
// a bound on its size. None when the tunnel is open; else the error and what the window is told.
std::optional<std::pair<error_code, Outcome>> open_tunnel(Session& s, beast::tcp_stream& tcp, Loop& loop) {
    const ProxyServer& proxy = *s.proxy;
    const Endpoint& ep = s.endpoint;
    const bool v6 = ep.host.find(':') != std::string::npos;
    const std::string target = (v6 ? "[" + ep.host + "]" : ep.host) + ":" + ep.port;
    auto failed = [&](error_code ec, std::string text) {
        return std::pair{ec, Outcome{Ending::failed, "proxy " + proxy.display() + ": " + std::move(text)}};
    };
    http::request<http::empty_body> request{http::verb::connect, target, 11};
    request.set(http::field::host, target);
    if (proxy.has_credentials()) request.set(http::field::proxy_authorization, proxy.basic_authorization());
    error_code ec = loop.run([&](auto handler) { http::async_write(tcp, request, std::move(handler)); });
    if (ec) return failed(ec, ec.message());

    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
    // The answer to CONNECT has no body: whatever follows its head belongs to the tunnel.
    parser.skip(true);
    parser.header_limit(proxy_answer_limit);
    ec = loop.run([&](auto handler) { http::async_read_header(tcp, buffer, parser, std::move(handler)); });
    if (ec) return failed(ec, "no answer to CONNECT: " + ec.message());
    const unsigned status = parser.get().result_int();
    if (status < 200 || status > 299) {
        logger.warn("websocket: proxy refused the tunnel", {{"proxy", proxy.display()}, {"status", status}});
        auto refused = failed(
            {}, "proxy refused the tunnel: HTTP " + std::to_string(status) + " " + std::string(parser.get().reason()));
        refused.second.problem.problem = LinkProblem::proxy_refused;
        refused.second.problem.proxy_status = static_cast<int>(status);
        return refused;
    }
    // The server speaks only after the client (TLS, the upgrade), so the tunnel starts empty.
    if (buffer.size() != 0) return failed({}, "the proxy sent data before the tunnel opened");
    return std::nullopt;
}

// One attempt on a fresh stream: resolve, then connect, TLS and upgrade under one deadline, then
// read until the end.
template <class Stream>
Outcome open_and_read(Session& s, net::io_context& ioc, Stream& ws) {
    const Endpoint& ep = s.endpoint;
    auto& tcp = beast::get_lowest_layer(ws);
    tcp::resolver resolver(ioc);
    Loop loop(ioc, s.control, [&] { tcp.close(); });
    auto fail = [&](const std::string& e) {
        loop.settle();
        if (loop.interrupted()) return Outcome{Ending::interrupted, {}};
        return Outcome{Ending::failed, "websocket connect to " + url::without_user_info(s.url) + ": " + e};
    };
    auto opening_error = [&](const error_code& ec, const std::string& text) {
        if (ec == beast::error::timeout)
            return "no connection within " + seconds_text(s.hooks.open_limit) + " (TCP, TLS and upgrade)";
        return text;
    };

    // Resolved in place: the asynchronous resolver would start a thread of its own per attempt
    // (named like this one), and getaddrinfo cannot be cut short either way.
    error_code ec;
    auto addresses = s.proxy ? resolver.resolve(s.proxy->host, std::to_string(s.proxy->port), ec)
                             : resolver.resolve(ep.host, ep.port, ec);
    if (ec) return fail(s.proxy ? "proxy " + s.proxy->display() + ": " + ec.message() : ec.message());

    // One deadline for everything up to the open connection: the stream's timer is not restarted
    // by arriving bytes, so a server that answers a byte at a time cannot stretch it.
    tcp.expires_after(s.hooks.open_limit);
    ec = loop.run([&](auto handler) { tcp.async_connect(addresses, std::move(handler)); });
    if (ec) return fail(opening_error(ec, ec.message()));
    error_code ignored;
    tcp.socket().set_option(tcp::no_delay(true), ignored);

    if (s.proxy) {
        if (auto refused = open_tunnel(s, tcp, loop)) {
            auto outcome = fail(opening_error(refused->first, refused->second.error));
            if (outcome.ending == Ending::failed) outcome.problem = refused->second.problem;
            return outcome;
        }
    }

    if constexpr (std::is_same_v<Stream, TlsWs>) {
        ec = loop.run(
            [&](auto handler) { ws.next_layer().async_handshake(ssl::stream_base::client, std::move(handler)); });
        if (ec) {
            const auto& refusal = s.trust ? s.trust->refusal() : std::nullopt;
            auto outcome = fail(opening_error(ec, refusal ? refusal->reason : ec.message()));
            if (refusal && outcome.ending == Ending::failed) {
                const bool changed = refusal->kind == CertificateRefusal::Kind::changed;
                outcome.problem.problem =
                    changed ? LinkProblem::certificate_changed : LinkProblem::certificate_untrusted;
                outcome.problem.trusted_sha256 = refusal->trusted_sha256;
                outcome.problem.presented_sha256 = refusal->presented_sha256;
            }
            return outcome;
        }
    }

    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        req.set(http::field::authorization, s.authorization);
        req.erase(http::field::user_agent);
    }));
    websocket::response_type res;
    ec = loop.run([&](auto handler) { ws.async_handshake(res, ep.authority, ep.path, std::move(handler)); });
    if (ec) {
        auto outcome = fail(opening_error(ec, handshake_error(ec, res)));
        if (outcome.ending == Ending::failed && ec == websocket::error::upgrade_declined &&
            res.result() == http::status::unauthorized)
            outcome.ending = Ending::rejected;
        return outcome;
    }

    // From here on the WebSocket layer keeps time: it pings a connection that has been silent
    // for half the idle limit and gives up on it when the other half passes without a byte.
    tcp.expires_never();
    websocket::stream_base::timeout times;
    times.handshake_timeout = s.hooks.close_grace;
    times.idle_timeout = s.hooks.idle_limit;
    times.keep_alive_pings = true;
    ws.set_option(times);
    ws.read_message_max(STREAM_MESSAGE_LIMIT);

    if (stop_requested(s.control)) return Outcome{Ending::interrupted, {}};
    logger.info("websocket: connected", {{"server", url::without_user_info(s.base_url)}});
    s.tx.send(StreamStatus{LinkState::connected, 0});
    Ending ending = read_messages(s, ws, loop);
    tcp.close();
    loop.settle();
    return Outcome{ending, {}};
}

bool is_ip_literal(const std::string& host) {
    error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

Outcome attempt_connection(Session& s, const TrustedRoots& roots, const ServerTrust& server_trust) {
    net::io_context ioc;
    WakeOnRequest wake(s.control, ioc);
    if (!s.endpoint.tls) {
        PlainWs ws(ioc);
        return open_and_read(s, ioc, ws);
    }
    ssl::context ctx(ssl::context::tls_client);
    error_code ec;
    ctx.set_default_verify_paths(ec);
    if (ec && roots.empty())
        return Outcome{Ending::failed, "websocket connect to " + url::without_user_info(s.url) + ": " + ec.message()};
    // The handed-in roots join whatever OpenSSL finds on its own (on Windows: nothing); the
    // check also takes the server's own trust and the host name.
    TrustCheck trust(s.endpoint.host, server_trust, roots);
    if (auto loaded = trust.load(); !loaded)
        return Outcome{Ending::failed, "websocket connect to " + url::without_user_info(s.url) + ": " + loaded.error()};
    trust.install(ctx.native_handle());
    ctx.set_verify_mode(ssl::verify_peer);
    s.trust = &trust;
    TlsWs ws(ioc, ctx);
    // SNI names a host, never an address.
    if (!is_ip_literal(s.endpoint.host) &&
        !SSL_set_tlsext_host_name(ws.next_layer().native_handle(), s.endpoint.host.c_str())) {
        return Outcome{Ending::failed,
                       "websocket connect to " + url::without_user_info(s.url) + ": cannot set the TLS server name"};
    }
    return open_and_read(s, ioc, ws);
}

Outcome attempt(const std::string& base_url, const std::string& token, const gotify::AppNames& app_names, RowSender& tx,
                const StreamHooks& hooks, StreamControl* control, const TrustedRoots& roots,
                const ServerTrust& server_trust) {
    auto url = stream_url(base_url);
    if (!url) return Outcome{Ending::failed, url.error()};
    auto endpoint = parse_endpoint(*url);
    if (!endpoint) return Outcome{Ending::failed, endpoint.error()};
    if (!valid_header_value(token))
        return Outcome{Ending::failed, "websocket request: the token is not a valid header value"};
    const std::string authorization = "Bearer " + token;
    // Asked afresh for every attempt: the settings (or the network) may have changed meanwhile.
    auto route = choose_proxy(*url);
    if (!route) return Outcome{Ending::failed, "websocket connect to " + *url + ": " + route.error()};
    Session session{base_url, *url, *endpoint, authorization, app_names, tx, hooks, control, route->server};
    try {
        return attempt_connection(session, roots, server_trust);
    } catch (const std::exception& e) {
        return Outcome{Ending::failed, "websocket connect to " + url::without_user_info(*url) + ": " + e.what()};
    }
}

// The back-off wait, cut short by a reconnect or stop request.
void wait_before_next_attempt(std::chrono::seconds delay, const StreamHooks& hooks, StreamControl* control) {
    if (hooks.sleep) return hooks.sleep(delay);
    if (control) return detail::ControlLink::wait(*control, delay);
    std::this_thread::sleep_for(delay);
}

}  // namespace

void StreamControl::request(std::atomic<bool>& flag) {
    std::lock_guard lock(mutex_);
    flag.store(true);
    if (wake_) wake_();
    woken_.notify_all();
}

void StreamControl::request_reconnect() {
    request(reconnect_now_);
}

void StreamControl::request_stop() {
    request(stop_);
}

Result<std::string> stream_url(std::string_view base_url) {
    std::string_view base = base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    constexpr std::string_view https = "https://";
    constexpr std::string_view http = "http://";
    if (base.substr(0, https.size()) == https) return "wss://" + std::string(base.substr(https.size())) + "/stream";
    if (base.substr(0, http.size()) == http) return "ws://" + std::string(base.substr(http.size())) + "/stream";
    return Err("websocket: unsupported scheme in " + std::string(base_url) + " (expected http/https)");
}

std::string frame_excerpt(std::string_view text, std::size_t limit) {
    return utf8_excerpt(text, limit);
}

void stream_worker(RowSender tx, std::string base_url, std::string token, gotify::AppNames app_names, StreamHooks hooks,
                   std::shared_ptr<StreamControl> control, TrustedRoots roots, ServerTrust trust) {
    StreamControl* ctl = control.get();
    auto running = [&] { return !stop_requested(ctl) && (!hooks.keep_running || hooks.keep_running()); };
    std::uint32_t attempt_count = 0;
    while (running()) {
        // A request that arrived while the worker was between steps is served by this attempt.
        if (ctl) detail::ControlLink::serve_reconnect(*ctl);
        Outcome outcome = attempt(base_url, token, app_names, tx, hooks, ctl, roots, trust);
        if (stop_requested(ctl)) return;
        if (outcome.ending == Ending::interrupted) {
            // Connect again at once, starting the back-off table afresh.
            attempt_count = 0;
            tx.send(StreamStatus{LinkState::lost, 0});
            continue;
        }
        if (outcome.ending == Ending::ended) {
            attempt_count = 0;
        } else {
            logger.warn("websocket: connect failed", {{"error", outcome.error}});
        }
        constexpr std::uint32_t last = std::size(RECONNECT_DELAYS) - 1;
        std::chrono::seconds delay(RECONNECT_DELAYS[std::min(attempt_count, last)]);
        if (attempt_count < std::numeric_limits<std::uint32_t>::max()) ++attempt_count;
        StreamStatus status = std::move(outcome.problem);
        status.state = outcome.ending == Ending::rejected ? LinkState::token_rejected : LinkState::lost;
        status.retry_in_s = static_cast<std::uint32_t>(delay.count());
        tx.send(std::move(status));
        logger.info("websocket: reconnecting", {{"delay", seconds_text(delay)}, {"attempt", attempt_count}});
        wait_before_next_attempt(delay, hooks, ctl);
        if (reconnect_requested(ctl) && !stop_requested(ctl)) {
            logger.info("websocket: reconnect requested, connecting at once");
            attempt_count = 0;
        }
    }
}

std::optional<std::string> spawn_stream_worker(RowSender tx, std::string base_url, std::string token,
                                               gotify::AppNames app_names, std::shared_ptr<StreamControl> control,
                                               TrustedRoots roots, ServerTrust trust) {
    try {
        std::promise<void> named;
        auto is_named = named.get_future();
        std::thread thread([named = std::move(named), tx = std::move(tx), base_url = std::move(base_url),
                            token = std::move(token), app_names = std::move(app_names), control = std::move(control),
                            roots = std::move(roots), trust = std::move(trust)]() mutable {
            name_this_thread("gotify-ws");
            named.set_value();
            stream_worker(std::move(tx), std::move(base_url), std::move(token), std::move(app_names), {},
                          std::move(control), std::move(roots), std::move(trust));
        });
        thread.detach();
        // Returning only once the name is set lets tools (and tests) see the thread by its name.
        is_named.wait();
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace norvane::gotify
