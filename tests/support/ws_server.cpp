// Beast with TLS is slow to compile; the test server keeps it in this one translation unit.
#include "support/ws_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "common/ascii.hpp"

namespace norvane::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using beast::error_code;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

using ascii::iequals;

// Gotify answers a bad token on /stream like any other endpoint, before any upgrade.
constexpr std::string_view unauthorized_body =
    R"({"error":"Unauthorized","errorCode":401,"errorDescription":"you need to provide a valid access token or user credentials to access this api"})";
constexpr std::string_view forbidden_body =
    R"({"error":"Forbidden","errorCode":403,"errorDescription":"origin not allowed"})";

class SessionBase;

// The state shared by the server's thread, which runs `ioc` and all session handlers, and the
// test's threads, which come in through WsServer. Sessions keep a plain reference to it, so it has
// to outlive their handlers.
struct ServerCore {
    WsServer::Options options;
    net::io_context ioc;
    std::optional<ssl::context> tls_ctx;
    tcp::acceptor acceptor{ioc};
    std::thread thread;

    // Guards the rule, the script and the lists below. It is released before the rule or the
    // script is called.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::function<Reply(const Handshake&)> rule;
    std::function<void(WsConnection&)> on_open;
    std::vector<Handshake> handshakes;
    // Strong references in order of opening. A session stays here after it closes, so indexes do
    // not shift and its pongs and counters can still be read.
    std::vector<std::shared_ptr<SessionBase>> opened;
    // Every session that may still hold a socket, so that shutting down can close them all.
    std::vector<std::weak_ptr<SessionBase>> live;
    // A session that is given no answer soon has no pending operation to keep it alive; without
    // this reference it would be destroyed and its socket closed, which the client would notice.
    std::vector<std::shared_ptr<SessionBase>> unanswered;

    explicit ServerCore(WsServer::Options o);
    ~ServerCore();
    void accept_next();
    void track(const std::shared_ptr<SessionBase>& s) {
        std::lock_guard lock(mutex);
        live.push_back(s);
    }
    // Runs on the server's thread. The handshake is stored before the rule decides, so refused and
    // ignored requests are counted too. The rule is copied and called without the lock, so it may
    // itself use WsServer methods that take the lock. Without a rule the answer is accept.
    Reply record(Handshake h) {
        std::unique_lock lock(mutex);
        handshakes.push_back(h);
        auto decide = rule;
        lock.unlock();
        changed.notify_all();
        return decide ? decide(h) : Reply::accept;
    }
    void keep_unanswered(std::shared_ptr<SessionBase> s) {
        std::lock_guard lock(mutex);
        unanswered.push_back(std::move(s));
    }
    void register_open(const std::shared_ptr<SessionBase>& s);
    template <class Fn>
    void for_each_open(Fn fn);
};

class SessionBase : public WsConnection {
public:
    // The two ways in: a connection accepted here still has to send its request, while an adopted
    // one comes with the request already read by another server.
    virtual void start_on_own_port() = 0;
    virtual void start_with_request(http::request<http::string_body> req) = 0;
    virtual void shut() = 0;  // on the server's thread: closes the socket
    virtual bool is_open() const = 0;
};

enum class Kind { text, binary, ping, close, close_hold, drop };

// One queued step for the writer. `data` is set for text, binary and ping; `close` is set for
// close_hold and optional for close, where an empty one sends no status code.
struct Action {
    Kind kind;
    std::shared_ptr<std::string> data;
    std::optional<CloseFrame> close;
};

// One connection, over plain TCP or TLS. The public send methods may be called from another
// thread: they post to the server's thread, where the queue and the stream are used. What tests
// read back is kept under mutex_. Pending handlers hold a shared pointer to the session, so it
// lives at least as long as an operation is outstanding.
template <class Ws>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Ws>> {
public:
    template <class... Args>
    Session(ServerCore& server, Args&&... args)
        : server_(server), ws_(std::forward<Args>(args)...), ping_timer_(server.ioc) {}

    // The upgrade request is read here (after the TLS handshake, on a TLS port).
    void start_on_own_port() override {
        auto self = this->shared_from_this();
        if constexpr (std::is_same_v<Ws, TlsWs>) {
            ws_.next_layer().async_handshake(ssl::stream_base::server, [self](error_code ec) {
                if (ec) return self->mark_closed();
                // The name is null when the client sent no server name; sni_ then stays empty.
                if (const char* name =
                        SSL_get_servername(self->ws_.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name))
                    self->sni_ = name;
                self->read_request();
            });
        } else {
            read_request();
        }
    }

    void start_with_request(http::request<http::string_body> req) override { answer(std::move(req)); }

    void shut() override {
        error_code ignored;
        ping_timer_.cancel();
        // The TCP socket beneath any TLS layer, so the peer sees the connection end without a TLS
        // or WebSocket goodbye.
        auto& socket = beast::get_lowest_layer(ws_).socket();
        // Closing with bytes of the client's still unread (a ping in flight) would send a reset,
        // which the client rightly reports as a read error; a dropped connection ends plainly.
        socket.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
        // With non-blocking reads the draining loop ends when nothing more is there instead of
        // holding up the server's thread.
        socket.non_blocking(true, ignored);
        char sink[4096];
        while (socket.available(ignored) > 0 && socket.read_some(net::buffer(sink), ignored) > 0) {}
        socket.close(ignored);
    }

    bool is_open() const override {
        std::lock_guard lock(mutex_);
        return open_ && !closed_;
    }

    void send_text(std::string text) override {
        enqueue({Kind::text, std::make_shared<std::string>(std::move(text)), {}});
    }
    void send_binary(std::string data) override {
        enqueue({Kind::binary, std::make_shared<std::string>(std::move(data)), {}});
    }
    void send_ping(std::string payload) override {
        enqueue({Kind::ping, std::make_shared<std::string>(std::move(payload)), {}});
    }
    void send_close(std::optional<CloseFrame> frame) override { enqueue({Kind::close, nullptr, std::move(frame)}); }
    void send_close_and_hold(CloseFrame frame) override { enqueue({Kind::close_hold, nullptr, std::move(frame)}); }
    void drop() override { enqueue({Kind::drop, nullptr, {}}); }
    void go_silent() override {
        // Posted directly instead of queued, so it does not wait behind writes that are still in
        // the queue.
        net::post(server_.ioc, [self = this->shared_from_this()] { self->stop_answering(nullptr); });
    }

    // Returned without the lock: the request is filled in before register_open hands the session
    // to tests, and is not changed afterwards.
    const Handshake& handshake() const override { return handshake_; }
    std::vector<std::string> pongs() const override {
        std::lock_guard lock(mutex_);
        return pongs_;
    }
    std::size_t pings_received() const override {
        std::lock_guard lock(mutex_);
        return pings_;
    }
    std::size_t data_frames_received() const override {
        std::lock_guard lock(mutex_);
        return data_frames_;
    }
    bool wait_pongs(std::size_t count, std::chrono::milliseconds limit) override {
        // Counts all pongs since the connection opened, not those that arrive after the call.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return pongs_.size() >= count; });
    }
    bool wait_closed(std::chrono::milliseconds limit) override {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return closed_; });
    }

private:
    void read_request() {
        auto self = this->shared_from_this();
        // The request is read as plain HTTP instead of by the WebSocket stream, so the rule can
        // see it and refuse it before any upgrade.
        http::async_read(ws_.next_layer(), buffer_, request_, [self](error_code ec, std::size_t) {
            if (ec) return self->mark_closed();
            self->answer(std::move(self->request_));
        });
    }

    // Both ways in meet here. The request is copied into handshake_, recorded, and the rule's
    // reply chooses between upgrading, refusing, hanging up and leaving the client waiting.
    void answer(http::request<http::string_body> req) {
        handshake_.method = std::string(req.method_string());
        handshake_.target = std::string(req.target());
        for (const auto& field : req)
            handshake_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        handshake_.sni = sni_;
        auto self = this->shared_from_this();
        switch (server_.record(handshake_)) {
            case Reply::accept:
                ws_.async_accept(req, [self](error_code ec) {
                    if (ec) return self->mark_closed();
                    self->opened();
                });
                return;
            case Reply::unauthorized: return refuse(http::status::unauthorized, unauthorized_body);
            case Reply::forbidden: return refuse(http::status::forbidden, forbidden_body);
            case Reply::hang_up:
                shut();
                // No read is pending at this point that could notice the closed socket, so the
                // session has to be marked closed by hand.
                mark_closed();
                return;
            case Reply::ignore: server_.keep_unanswered(self); return;
            case Reply::trickle:
                server_.keep_unanswered(self);
                // Kept in a member because each asynchronous write points into it. These are 77
                // bytes, so at one byte per 200 ms the last one leaves after about 15 seconds.
                trickle_ = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
                return trickle_next(0);
        }
    }

    // One byte of the answer, then a pause: a peer that is never quite silent.
    void trickle_next(std::size_t at) {
        // After the last byte nothing more is sent, and the socket stays open through the
        // `unanswered` list.
        if (at >= trickle_.size()) return;
        auto self = this->shared_from_this();
        net::async_write(ws_.next_layer(), net::buffer(trickle_.data() + at, 1),
                         [self, at](error_code ec, std::size_t) {
                             if (ec) return self->mark_closed();
                             // The ping timer is free for this, as pings are not scheduled until a
                             // connection has opened; shut() cancels it in either role.
                             self->ping_timer_.expires_after(std::chrono::milliseconds(200));
                             self->ping_timer_.async_wait([self, at](error_code ec) {
                                 if (!ec) self->trickle_next(at + 1);
                             });
                         });
    }

    // Stops reading frames (so nothing is answered any more) and swallows what arrives at the TCP
    // level, which still shows when the client closes. `then` runs once reading has stopped.
    void stop_answering(std::function<void()> then) {
        // Set before the read is cancelled: the cancelled read comes back with an error, and
        // read_frames has to see the flag first, or it would mark the session closed.
        silent_ = true;
        queue_.clear();
        ping_timer_.cancel();
        after_stop_ = std::move(then);
        if (reading_) {
            error_code ignored;
            beast::get_lowest_layer(ws_).socket().cancel(ignored);  // read_frames carries on
        } else {
            stopped_reading();
        }
    }

    void stopped_reading() {
        // Swallowing starts before the follow-up action, so whatever the client sends in response
        // to that is already being discarded. Moving the action out makes it run once; go_silent
        // passes none.
        swallow();
        if (auto then = std::move(after_stop_)) then();
    }

    void swallow() {
        auto self = this->shared_from_this();
        // Reads below TLS, so the bytes are thrown away undecrypted. The end of the stream or an
        // error marks the session closed, which lets wait_closed work on a silent connection.
        beast::get_lowest_layer(ws_).socket().async_read_some(net::buffer(discard_),
                                                              [self](error_code ec, std::size_t) {
                                                                  if (ec) return self->mark_closed();
                                                                  self->swallow();
                                                              });
    }

    // A close frame written as bytes, behind the library's back, so that it expects no answer.
    void write_raw_close(const CloseFrame& frame) {
        auto bytes = std::make_shared<std::string>();
        // The final-fragment bit and the close opcode, then the length of an unmasked payload: two
        // bytes of code plus the reason. Code 1000 with the reason "bye" gives 88 05 03 e8 and the
        // three letters. The reason may have at most 123 bytes, since a control frame carries no
        // more than 125.
        bytes->push_back(static_cast<char>(0x88));
        bytes->push_back(static_cast<char>(2 + frame.reason.size()));
        bytes->push_back(static_cast<char>(frame.code >> 8));
        bytes->push_back(static_cast<char>(frame.code & 0xff));
        *bytes += frame.reason;
        // The handler does nothing but hold `bytes`, which must stay alive until the write is
        // over.
        net::async_write(ws_.next_layer(), net::buffer(*bytes), [bytes](error_code, std::size_t) {});
    }

    void refuse(http::status status, std::string_view body) {
        // The handler below shares the response, as the write refers to it until it completes. The
        // socket is closed after the write, so the client can receive the whole answer first.
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        res->set(http::field::content_type, "application/json");
        res->body() = std::string(body);
        res->keep_alive(false);
        res->prepare_payload();
        auto self = this->shared_from_this();
        http::async_write(ws_.next_layer(), *res, [self, res](error_code, std::size_t) {
            self->shut();
            self->mark_closed();
        });
    }

    void opened() {
        auto self = this->shared_from_this();
        // Set before the first read, because Beast calls it from within reads. It captures a plain
        // `this`: the stream owns the callback, and a shared pointer in it would keep the session
        // alive forever.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::ping) {
                std::lock_guard lock(mutex_);
                ++pings_;
            }
            if (kind != websocket::frame_type::pong) return;
            {
                std::lock_guard lock(mutex_);
                pongs_.emplace_back(payload.data(), payload.size());
            }
            changed_.notify_all();
        });
        {
            std::lock_guard lock(mutex_);
            // Set before register_open, so a test that gets the connection from there finds it
            // open, and before pump, which sends nothing until then.
            open_ = true;
        }
        if (server_.options.read_limit) ws_.read_message_max(*server_.options.read_limit);
        // Runs the on_open script right here, but what the script sends is posted and so goes out
        // after this function has returned and reading has begun.
        server_.register_open(self);
        read_frames();
        if (server_.options.ping_every) schedule_ping();
        pump();
    }

    // Keeps one read pending at a time. That read is also what makes Beast answer pings and close
    // frames, so a connection without it goes quiet.
    void read_frames() {
        auto self = this->shared_from_this();
        reading_ = true;
        ws_.async_read(frames_, [self](error_code ec, std::size_t) {
            self->reading_ = false;
            // Looked at before the error, because stop_answering ends the read by cancelling it
            // and the connection is still up.
            if (self->silent_) return self->stopped_reading();
            if (ec) return self->mark_closed();
            {
                std::lock_guard lock(self->mutex_);
                // async_read completes once per whole message, so a message sent in several
                // fragments counts as one.
                ++self->data_frames_;
            }
            // The content is not kept; without this the buffer would grow with each message.
            self->frames_.clear();
            self->read_frames();
        });
    }

    // Needs ping_every to be set. Pings go through the queue like other sends, so they do not
    // overlap a write in progress, and the timer is armed again after each one.
    void schedule_ping() {
        ping_timer_.expires_after(*server_.options.ping_every);
        ping_timer_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (ec || self->silent_ || self->finished_) return;
            self->queue_.push_back({Kind::ping, std::make_shared<std::string>(), {}});
            self->pump();
            self->schedule_ping();
        });
    }

    void enqueue(Action a) {
        // Actions posted from one thread keep their order. Those that arrive once the session is
        // silent or finished are dropped without notice.
        net::post(server_.ioc, [self = this->shared_from_this(), a = std::move(a)]() mutable {
            if (self->silent_ || self->finished_) return;
            self->queue_.push_back(std::move(a));
            self->pump();
        });
    }

    // One write at a time, in the order queued.
    void pump() {
        // Called after something is queued and again when a write completes, so the queue empties
        // itself. writing_ holds back a second write, which Beast does not allow while one is
        // outstanding.
        if (writing_ || queue_.empty() || finished_ || !open_) return;
        Action a = std::move(queue_.front());
        queue_.pop_front();
        auto self = this->shared_from_this();
        // Captures the action as well, because the buffer only points at its data and the data
        // must last until the write completes. After a failed write the rest of the queue is
        // dropped.
        auto done = [self, a](error_code ec, auto&&...) {
            self->writing_ = false;
            if (ec) {
                self->finished_ = true;
                self->queue_.clear();
                return;
            }
            self->pump();
        };
        writing_ = true;
        switch (a.kind) {
            case Kind::text:
            case Kind::binary:
                // The message type is a setting of the stream, so it has to be chosen anew before
                // each write.
                ws_.text(a.kind == Kind::text);
                ws_.async_write(net::buffer(*a.data), done);
                return;
            case Kind::ping: ws_.async_ping(websocket::ping_data(a.data->data(), a.data->size()), done); return;
            case Kind::close: {
                websocket::close_reason reason;
                if (a.close) {
                    reason.code = a.close->code;
                    reason.reason = a.close->reason;
                }
                // Set before the close goes out, as no data may follow a close frame. Without a
                // frame from the caller the reason stays at its default, which carries no code.
                finished_ = true;
                queue_.clear();
                ws_.async_close(reason, done);
                return;
            }
            case Kind::close_hold: {
                // No library write is started here, so the flag taken above is given back. Reading
                // stops first and the raw frame follows, so the client's own close frame is
                // swallowed and the socket stays open on this side.
                writing_ = false;
                finished_ = true;
                auto frame = *a.close;
                stop_answering([self, frame] { self->write_raw_close(frame); });
                return;
            }
            case Kind::drop:
                writing_ = false;
                finished_ = true;
                queue_.clear();
                // Closing the socket fails the pending read, whose handler then marks the session
                // closed.
                shut();
                return;
        }
    }

    // The common end for failed handshakes, failed reads and refusals; calling it again changes
    // nothing. finished_ stops the writer on this thread, and closed_ tells waiting tests.
    void mark_closed() {
        finished_ = true;
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ping_timer_.cancel();
        changed_.notify_all();
    }

    ServerCore& server_;
    Ws ws_;
    net::steady_timer ping_timer_;
    // Holds what is read for the upgrade request; messages go to frames_ instead.
    beast::flat_buffer buffer_;
    beast::flat_buffer frames_;
    http::request<http::string_body> request_;
    std::string sni_;
    Handshake handshake_;
    std::string trickle_;
    std::array<char, 4096> discard_{};
    // What to do once the pending read has ended; set by stop_answering and taken by
    // stopped_reading.
    std::function<void()> after_stop_;
    bool reading_ = false;

    // The server's thread only.
    std::deque<Action> queue_;
    bool writing_ = false;
    bool silent_ = false;
    bool finished_ = false;

    // Guards the fields below, which the server's thread writes and tests read. changed_ wakes
    // those waiting for a pong or for the close.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Stays true once set; is_open also looks at closed_.
    bool open_ = false;
    bool closed_ = false;
    std::vector<std::string> pongs_;
    std::size_t data_frames_ = 0;
    std::size_t pings_ = 0;
};

ServerCore::ServerCore(WsServer::Options o) : options(std::move(o)) {
    if (options.tls) {
        tls_ctx.emplace(ssl::context::tls_server);
        tls_ctx->use_certificate_chain(net::buffer(options.tls->cert_pem));
        tls_ctx->use_private_key(net::buffer(options.tls->key_pem), ssl::context::pem);
    }
    // Port 0 lets the system pick a free port, which port() reads back, so servers running side by
    // side do not collide.
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    // Started before the thread, because run() returns at once when the context has no work.
    accept_next();
    thread = std::thread([this] { ioc.run(); });
}

ServerCore::~ServerCore() {
    // Sockets and timers belong to the server's thread, so the closing is done there. The sessions
    // are collected under the lock and shut after it is released. stop() then makes run() return
    // although operations may still be pending, which lets the join below finish.
    net::post(ioc, [this] {
        error_code ignored;
        acceptor.close(ignored);
        std::vector<std::shared_ptr<SessionBase>> all;
        {
            std::lock_guard lock(mutex);
            for (auto& w : live)
                if (auto s = w.lock()) all.push_back(std::move(s));
        }
        for (auto& s : all) s->shut();
        ioc.stop();
    });
    thread.join();
    std::lock_guard lock(mutex);
    // After the join no handler runs any more, so the last references can go while the context
    // still exists.
    opened.clear();
    unanswered.clear();
}

void ServerCore::accept_next() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        // An error, such as the acceptor being closed on shutdown, ends the chain of accepts.
        if (ec) return;
        std::shared_ptr<SessionBase> s;
        if (tls_ctx) {
            s = std::make_shared<Session<TlsWs>>(*this, std::move(socket), *tls_ctx);
        } else {
            s = std::make_shared<Session<PlainWs>>(*this, std::move(socket));
        }
        // Before the session starts, so that a shutdown during its TLS handshake or request finds
        // it too.
        track(s);
        s->start_on_own_port();
        accept_next();
    });
}

// The script is copied under the lock and called without it, so it may use the server's own
// methods. It runs on the server's thread, which also reads the frames: waiting for a pong inside
// it would hold up the very read that delivers one.
void ServerCore::register_open(const std::shared_ptr<SessionBase>& s) {
    std::unique_lock lock(mutex);
    opened.push_back(s);
    auto script = on_open;
    lock.unlock();
    changed.notify_all();
    if (script) script(*s);
}

template <class Fn>
void ServerCore::for_each_open(Fn fn) {
    // Works on a copy of the list, so `fn` runs without the server's lock held. A session may
    // still close between the check and the call; a send to it is then dropped.
    std::vector<std::shared_ptr<SessionBase>> all;
    {
        std::lock_guard lock(mutex);
        all = opened;
    }
    for (auto& s : all)
        if (s->is_open()) fn(*s);
}

}  // namespace

std::string Handshake::header(std::string_view name) const {
    // The first match counts, with the name compared without regard to case. A missing header and
    // an empty one both give an empty string; has_header tells them apart.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

bool Handshake::has_header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return true;
    return false;
}

// Gives the core the name the header declares, so the Boost parts of it stay in this file.
struct WsServer::Impl : ServerCore {
    using ServerCore::ServerCore;
};

WsServer::WsServer() : WsServer(Options{}) {}
WsServer::WsServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here because destroying the pointer needs the complete Impl; that runs ~ServerCore,
// which joins the thread.
WsServer::~WsServer() = default;

std::uint16_t WsServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

std::string WsServer::base_url(std::string_view path, std::string_view tls_host) const {
    std::string host = impl_->options.tls ? "https://" + std::string(tls_host) : std::string("http://127.0.0.1");
    return host + ":" + std::to_string(port()) + std::string(path);
}

void WsServer::set_handshake_rule(std::function<Reply(const Handshake&)> rule) {
    std::lock_guard lock(impl_->mutex);
    // Applies from the next handshake on; a decision already being made uses its own copy of the
    // earlier rule.
    impl_->rule = std::move(rule);
}

void WsServer::set_on_open(std::function<void(WsConnection&)> on_open) {
    std::lock_guard lock(impl_->mutex);
    // Connections that are already open do not get the new script.
    impl_->on_open = std::move(on_open);
}

void WsServer::adopt(tcp::socket socket, http::request<http::string_body> request) {
    // The socket belongs to another server's I/O context; re-home its descriptor in ours.
    error_code ec;
    // Asked before the release, since the socket no longer has a descriptor afterwards and assign
    // needs the protocol.
    auto protocol = socket.local_endpoint(ec).protocol();
    if (ec) return;
    auto fd = socket.release(ec);
    if (ec) return;
    tcp::socket mine(impl_->ioc);
    mine.assign(protocol, fd, ec);
    if (ec) return;
    // An adopted connection is treated as plain WebSocket even when this server's own port uses
    // TLS.
    auto s = std::make_shared<Session<PlainWs>>(*impl_, std::move(mine));
    impl_->track(s);
    // The caller is on another thread, so the session is handed to the server's own before its
    // stream is used.
    net::post(impl_->ioc, [s, req = std::move(request)]() mutable { s->start_with_request(std::move(req)); });
}

std::vector<Handshake> WsServer::handshakes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}

bool WsServer::wait_handshakes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Counts all requests recorded so far, whatever the rule answered.
    return impl_->changed.wait_for(lock, limit, [&] { return impl_->handshakes.size() >= count; });
}

std::shared_ptr<WsConnection> WsServer::connection(std::size_t index, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    // Index 0 is the first connection that completed its upgrade, so the list must be longer than
    // the index. A timeout gives nullptr; a connection that has closed since is still returned.
    if (!impl_->changed.wait_for(lock, limit, [&] { return impl_->opened.size() > index; })) return nullptr;
    return impl_->opened[index];
}

std::size_t WsServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    // Connections opened over the server's whole life, closed ones included; open_count gives
    // those open now.
    return impl_->opened.size();
}

std::size_t WsServer::open_count() const {
    std::size_t n = 0;
    impl_->for_each_open([&](SessionBase&) { ++n; });
    return n;
}

void WsServer::close_all(std::optional<CloseFrame> frame) {
    // Queues a close on each open session and returns without waiting; wait_closed on a connection
    // tells when it is over. The other calls below work the same way.
    impl_->for_each_open([&](SessionBase& s) { s.send_close(frame); });
}

void WsServer::broadcast_text(const std::string& text) {
    impl_->for_each_open([&](SessionBase& s) { s.send_text(text); });
}

void WsServer::drop_all() {
    impl_->for_each_open([](SessionBase& s) { s.drop(); });
}

void WsServer::silence_all() {
    // The connections stay up at the TCP level but no longer answer pings, which is how a client
    // sees a dead peer.
    impl_->for_each_open([](SessionBase& s) { s.go_silent(); });
}

void WsServer::close_and_hold_all(CloseFrame frame) {
    // Each session gets its own copy of the frame, which it sends once its reading has stopped.
    impl_->for_each_open([&](SessionBase& s) { s.send_close_and_hold(frame); });
}

}  // namespace norvane::test
