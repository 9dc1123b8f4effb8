// Beast with TLS is slow to compile; it lives in this one translation unit only.
#include "gotify/websocket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "common/utf8.hpp"
#include "gotify/records.hpp"
#include "log/log.hpp"

namespace norvane::gotify {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;

constexpr std::string_view target = "norvane::gotify::websocket";

// Where an attempt goes: the stream URL taken apart for the resolver, the handshake and TLS.
struct Endpoint {
    bool tls = false;
    std::string authority;  // the Host header, verbatim
    std::string host;       // for resolving, SNI and certificate checks (no brackets, no user info)
    std::string port;
    std::string path;       // the request target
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

// The lowest layer under the WebSocket (and TLS) stream. It notes when bytes last arrived, which
// is how a vanished peer is told from a quiet one, and the first failed write: once the
// connection is open the only writes are the library's pong answers (and a close reply), so a
// failed write there is a failed pong.
class WatchedSocket {
public:
    using executor_type = tcp::socket::executor_type;
    using next_layer_type = tcp::socket;
    using lowest_layer_type = tcp::socket::lowest_layer_type;

    explicit WatchedSocket(net::io_context& ioc) : socket_(ioc) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    tcp::socket& next_layer() { return socket_; }
    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }

    Clock::time_point last_arrival() const { return last_arrival_; }
    void mark_arrival() { last_arrival_ = Clock::now(); }
    const error_code& write_error() const { return write_error_; }
    void forget_write_error() { write_error_ = {}; }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        socket_.async_read_some(buffers, [this, h = std::forward<Handler>(handler)](error_code ec, std::size_t n) mutable {
            if (n > 0) mark_arrival();
            std::move(h)(ec, n);
        });
    }

    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        socket_.async_write_some(buffers, [this, h = std::forward<Handler>(handler)](error_code ec, std::size_t n) mutable {
            if (ec && !write_error_) write_error_ = ec;
            std::move(h)(ec, n);
        });
    }

private:
    tcp::socket socket_;
    Clock::time_point last_arrival_ = Clock::now();
    error_code write_error_;
};

template <class Handler>
void async_teardown(beast::role_type role, WatchedSocket& s, Handler&& handler) {
    using websocket::async_teardown;
    async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

WatchedSocket& watched(websocket::stream<WatchedSocket>& ws) { return ws.next_layer(); }
WatchedSocket& watched(websocket::stream<beast::ssl_stream<WatchedSocket>>& ws) {
    return ws.next_layer().next_layer();
}

// Drives one connection's asynchronous operations on the worker's own thread, so every call
// below blocks like a plain read, while a watchdog ends the connection when nothing has arrived
// for the idle limit.
class Driver {
public:
    Driver(net::io_context& ioc, WatchedSocket& socket, std::chrono::seconds idle_limit)
        : ioc_(ioc), socket_(socket), timer_(ioc), idle_limit_(idle_limit) {}

    bool timed_out() const { return timed_out_; }

    void start_watchdog() {
        socket_.mark_arrival();
        arm();
    }
    void stop_watchdog() {
        stopped_ = true;
        timer_.cancel();
    }

    // Starts `start(handler)` and runs the loop until the handler has been called.
    template <class Start>
    error_code run(Start&& start) {
        bool done = false;
        error_code result = net::error::operation_aborted;  // if the loop ran dry without an answer
        start([&](error_code ec, auto&&...) {
            result = ec;
            done = true;
        });
        if (ioc_.stopped()) ioc_.restart();
        while (!done && ioc_.run_one() > 0) {
        }
        return result;
    }

    // Lets the library's pending completions (a cancelled timer, a torn-down socket) finish.
    void settle() {
        if (ioc_.stopped()) ioc_.restart();
        ioc_.poll();
    }

private:
    void arm() {
        timer_.expires_at(socket_.last_arrival() + idle_limit_);
        timer_.async_wait([this](error_code ec) {
            if (ec || stopped_) return;
            if (Clock::now() - socket_.last_arrival() >= idle_limit_) {
                timed_out_ = true;
                error_code ignored;
                socket_.lowest_layer().close(ignored);
                return;
            }
            arm();
        });
    }

    net::io_context& ioc_;
    WatchedSocket& socket_;
    net::steady_timer timer_;
    std::chrono::seconds idle_limit_;
    bool timed_out_ = false;
    bool stopped_ = false;
};

std::string close_frame_text(const websocket::close_reason& reason) {
    if (reason.code == websocket::close_code::none && reason.reason.empty()) return {};
    std::string text = std::to_string(static_cast<unsigned>(reason.code));
    if (!reason.reason.empty()) text += " " + std::string(reason.reason.data(), reason.reason.size());
    return text;
}

std::string seconds_text(std::chrono::seconds s) { return std::to_string(s.count()) + "s"; }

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
    const feed::AppNames& app_names;
    RowSender& tx;
    std::chrono::seconds idle_limit;
};

void handle_text(Session& s, std::string_view text) {
    auto msg = parse_message(text);
    if (!msg) {
        log::warn(target, "websocket: malformed message JSON, ignoring",
                  {{"error", msg.error()}, {"body", body_excerpt(text)}});
        return;
    }
    // A drain that is gone (the window has closed) costs nothing but the row.
    s.tx.send(feed::message_row(*msg, s.app_names));
}

// Reads until the connection ends and logs how it ended.
template <class Stream>
void read_messages(Session& s, Stream& ws, Driver& driver) {
    WatchedSocket& socket = watched(ws);
    socket.forget_write_error();
    beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        error_code ec = driver.run([&](auto handler) { ws.async_read(buffer, std::move(handler)); });
        if (!ec) {
            if (ws.got_text()) {
                auto data = buffer.cdata();
                handle_text(s, std::string_view(static_cast<const char*>(data.data()), data.size()));
            }
            continue;
        }
        if (driver.timed_out()) {
            log::warn(target, "websocket: read error",
                      {{"error", "nothing received for " + seconds_text(s.idle_limit) + "; connection presumed dead"}});
        } else if (ec == websocket::error::closed) {
            log::info(target, "websocket: server closed connection", {{"frame", close_frame_text(ws.reason())}});
        } else if (socket.write_error()) {
            // The library fails the whole stream when its pong cannot be written.
            log::warn(target, "websocket: pong send failed", {{"error", socket.write_error().message()}});
        } else if (is_plain_close(ec)) {
            log::info(target, "websocket: closed");
        } else {
            log::warn(target, "websocket: read error", {{"error", ec.message()}});
        }
        return;
    }
}

std::string handshake_error(const error_code& ec, const websocket::response_type& res) {
    if (ec == websocket::error::upgrade_declined && res.version() != 0) {
        std::string reason(res.reason());
        return "HTTP error: " + std::to_string(res.result_int()) + (reason.empty() ? "" : " " + reason);
    }
    return ec.message();
}

// One attempt: connect, open, read until the end. The error is the attempt's failure; success
// means a connection was established (and has ended).
template <class Stream>
Status open_and_read(Session& s, net::io_context& ioc, Stream& ws) {
    const Endpoint& ep = s.endpoint;
    auto fail = [&](const std::string& e) -> Status { return Err("websocket connect to " + s.url + ": " + e); };
    WatchedSocket& socket = watched(ws);

    error_code ec;
    tcp::resolver resolver(ioc);
    auto addresses = resolver.resolve(ep.host, ep.port, ec);
    if (ec) return fail(ec.message());
    net::connect(socket.next_layer(), addresses, ec);
    if (ec) return fail(ec.message());
    socket.next_layer().set_option(tcp::no_delay(true), ec);

    Driver driver(ioc, socket, s.idle_limit);
    driver.start_watchdog();
    auto give_up = [&](const std::string& e) {
        driver.stop_watchdog();
        driver.settle();
        return fail(driver.timed_out() ? "no answer from the server for " + seconds_text(s.idle_limit) : e);
    };

    if constexpr (!std::is_same_v<Stream, websocket::stream<WatchedSocket>>) {
        ec = driver.run([&](auto handler) { ws.next_layer().async_handshake(ssl::stream_base::client, std::move(handler)); });
        if (ec) return give_up(ec.message());
    }

    ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
        req.set(http::field::authorization, s.authorization);
        req.erase(http::field::user_agent);
    }));
    websocket::response_type res;
    ec = driver.run([&](auto handler) { ws.async_handshake(res, ep.authority, ep.path, std::move(handler)); });
    if (ec) return give_up(handshake_error(ec, res));

    log::info(target, "websocket: connected", {{"server", s.base_url}});
    s.tx.send(StreamStatus{LinkState::connected, 0});
    read_messages(s, ws, driver);
    driver.stop_watchdog();
    driver.settle();
    return ok_status();
}

bool is_ip_literal(const std::string& host) {
    error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

Status attempt_connection(Session& s) {
    net::io_context ioc;
    if (!s.endpoint.tls) {
        websocket::stream<WatchedSocket> ws(ioc);
        return open_and_read(s, ioc, ws);
    }
    ssl::context ctx(ssl::context::tls_client);
    error_code ec;
    ctx.set_default_verify_paths(ec);
    if (ec) return Err("websocket connect to " + s.url + ": " + ec.message());
    ctx.set_verify_mode(ssl::verify_peer);
    websocket::stream<beast::ssl_stream<WatchedSocket>> ws(ioc, ctx);
    // SNI names a host, never an address.
    if (!is_ip_literal(s.endpoint.host) &&
        !SSL_set_tlsext_host_name(ws.next_layer().native_handle(), s.endpoint.host.c_str())) {
        return Err("websocket connect to " + s.url + ": cannot set the TLS server name");
    }
    ws.next_layer().set_verify_callback(ssl::host_name_verification(s.endpoint.host));
    return open_and_read(s, ioc, ws);
}

Status attempt(const std::string& base_url, const std::string& token, const feed::AppNames& app_names,
               RowSender& tx, std::chrono::seconds idle_limit) {
    auto url = stream_url(base_url);
    if (!url) return Err(url.error());
    auto endpoint = parse_endpoint(*url);
    if (!endpoint) return Err(endpoint.error());
    if (!valid_header_value(token)) return Err("websocket request: the token is not a valid header value");
    const std::string authorization = "Bearer " + token;
    Session session{base_url, *url, *endpoint, authorization, app_names, tx, idle_limit};
    try {
        return attempt_connection(session);
    } catch (const std::exception& e) {
        return Err("websocket connect to " + *url + ": " + e.what());
    }
}

void name_this_thread(const char* name) {
#if defined(_WIN32)
    // SetThreadDescription exists from Windows 10 1607 on; look it up rather than fail to load.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (auto kernel = GetModuleHandleW(L"kernel32.dll")) {
        if (auto fn = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))) {
            std::wstring wide(name, name + std::char_traits<char>::length(name));
            fn(GetCurrentThread(), wide.c_str());
        }
    }
#else
    pthread_setname_np(pthread_self(), name);
#endif
}

}  // namespace

Result<std::string> stream_url(std::string_view base_url) {
    std::string_view base = base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    constexpr std::string_view https = "https://";
    constexpr std::string_view http = "http://";
    if (base.substr(0, https.size()) == https) return "wss://" + std::string(base.substr(https.size())) + "/stream";
    if (base.substr(0, http.size()) == http) return "ws://" + std::string(base.substr(http.size())) + "/stream";
    return Err("websocket: unsupported scheme in " + std::string(base_url) + " (expected http/https)");
}

std::string body_excerpt(std::string_view text, std::size_t limit) {
    return utf8_excerpt(text, limit);
}

void stream_worker(RowSender tx, std::string base_url, std::string token, feed::AppNames app_names,
                   StreamHooks hooks, std::shared_ptr<StreamControl> control) {
    auto running = [&] {
        if (control && control->stop.load()) return false;
        return !hooks.keep_running || hooks.keep_running();
    };
    std::uint32_t attempt_count = 0;
    while (running()) {
        Status outcome = attempt(base_url, token, app_names, tx, hooks.idle_limit);
        bool rejected = false;
        if (outcome) {
            attempt_count = 0;
        } else {
            log::warn(target, "websocket: connect failed", {{"error", outcome.error()}});
            rejected = outcome.error().find("HTTP error: 401") != std::string::npos;
        }
        constexpr std::uint32_t last = std::size(RECONNECT_DELAYS) - 1;
        std::chrono::seconds delay(RECONNECT_DELAYS[std::min(attempt_count, last)]);
        if (attempt_count < std::numeric_limits<std::uint32_t>::max()) ++attempt_count;
        if (control && control->stop.load()) return;
        tx.send(StreamStatus{rejected ? LinkState::token_rejected : LinkState::lost,
                             static_cast<std::uint32_t>(delay.count())});
        log::info(target, "websocket: reconnecting", {{"delay", seconds_text(delay)}, {"attempt", attempt_count}});
        if (hooks.sleep) {
            hooks.sleep(delay);
        } else {
            std::this_thread::sleep_for(delay);
        }
    }
}

std::optional<std::string> spawn_stream_worker(RowSender tx, std::string base_url, std::string token,
                                               feed::AppNames app_names, std::shared_ptr<StreamControl> control) {
    try {
        std::promise<void> named;
        auto is_named = named.get_future();
        std::thread thread([named = std::move(named), tx = std::move(tx), base_url = std::move(base_url),
                            token = std::move(token), app_names = std::move(app_names),
                            control = std::move(control)]() mutable {
            name_this_thread("gotify-ws");
            named.set_value();
            stream_worker(std::move(tx), std::move(base_url), std::move(token), std::move(app_names), {},
                          std::move(control));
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
