// fake_gotify: a Gotify-like server on one port of 127.0.0.1 for end-to-end tests and benchmarks.
// REST (/health, /application, /message) and the stream (/stream) behave like the real server:
// the token is checked before the upgrade (401), a foreign Origin is refused (403), every open
// stream gets each new message as one text frame ending in "\n", the server pings, and a client
// message over 64 bytes is answered with close code 1009.
//
// Usage: fake_gotify [--token T] [--ping-every-ms N] [--base-path /p] [--port N] [--user U --password P]
// The user (admin/admin by default) may sign in: POST /client with basic authentication makes a
// client whose token works on /message and /stream like --token.
// Prints "listening on http://127.0.0.1:PORT" once ready; ends on SIGTERM, SIGINT or "quit".
//
// Commands, one per line on stdin ("NAME ARGUMENT", answered on stdout by one line "ok {json}" or
// "error TEXT"), or as POST /_control/NAME with the argument as the body (answered with the JSON):
//   push {message}      stored for /message and sent on every open stream; id (next free) and
//                       date (now) are filled in when absent, title and priority from the
//                       application, and empty extras are left out
//   store {message}     stored for /message only
//   application {app}   added to /application
//   burst N [APPID [PRIORITY]]  N generated messages, stored and pushed as fast as the server can
//   drop                every open stream is closed without a close frame
//   close [CODE [REASON]]  every open stream gets a close frame (1000 by default)
//   stop-answering-pings  every open stream goes silent (no pings, no frames), as a server that
//                       vanished without closing
//   outage N            drops every open stream and hangs up on the next N stream handshakes
//   stall N             drops every open stream and reads the next N stream handshakes without
//                       ever answering them (the connections stay open)
//   close-and-hold [CODE [REASON]]  every open stream gets a close frame and its TCP connection
//                       is kept open, as a server that never finishes the closing handshake
//   hostile KIND N      one generated text frame on every open stream, neither stored nor a
//                       message: "deep" N arrays nested in each other, "keys" an object of N
//                       keys, "big" a message whose body is N bytes long
//   token TEXT          the accepted token from now on; open streams are dropped, as when the
//                       server deletes a client
//   streams             {"open":N,"handshakes":M} (also GET /_control/streams)
//   clients             {"tokens":[...]}: the client tokens made by sign-in, oldest first
//   quit
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <iostream>
#include <map>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/gotify_like.hpp"
#include "support/http_server.hpp"
#include "support/ws_server.hpp"

namespace {

using norvane::test::GotifyLike;
using norvane::test::Handshake;
using norvane::test::HttpServer;
using norvane::test::RecordedRequest;
using norvane::test::Reply;
using norvane::test::Response;
using norvane::test::WsServer;

// As the server writes dates: nanoseconds with their trailing zeros dropped, so the number of
// fractional digits varies from message to message (none when the nanoseconds are 0).
std::string now_rfc3339() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string text = buf;
    if (now.tv_nsec != 0) {
        char frac[16];
        std::snprintf(frac, sizeof frac, ".%09ld", static_cast<long>(now.tv_nsec));
        std::string digits = frac;
        while (digits.back() == '0') digits.pop_back();
        text += digits;
    }
    return text + "Z";
}

// Frames no real server sends, made here so that megabytes need not pass the control channel.
std::optional<std::string> hostile_frame(const std::string& kind, std::size_t n) {
    if (kind == "deep") return std::string(n, '[') + std::string(n, ']');
    if (kind == "keys") {
        std::string text = "{";
        for (std::size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        return text + "}";
    }
    if (kind == "big") {
        return R"({"id":999999,"appid":1,"message":")" + std::string(n, 'x') +
               R"(","title":"big","priority":5,"date":"2026-01-01T00:00:00Z"})" + "\n";
    }
    return std::nullopt;
}

std::string origin_host(std::string origin) {
    auto scheme = origin.find("://");
    if (scheme != std::string::npos) origin.erase(0, scheme + 3);
    return origin.substr(0, origin.find('/'));
}

class Fake {
public:
    Fake(std::string token, std::chrono::milliseconds ping_every, std::string base_path, std::uint16_t port,
         std::string user, std::string password)
        : gotify_(std::move(token)),
          ws_({.ping_every = ping_every, .read_limit = 64}),
          http_(HttpServer::Options{.tls = false, .port = port}) {
        gotify_.add_user(std::move(user), std::move(password));
        gotify_.install(http_, base_path);
        ws_.set_handshake_rule([this](const Handshake& h) { return decide(h); });
        http_.set_upgrade_handler(base_path + "/stream", [this](auto socket, auto request) {
            ws_.adopt(std::move(socket), std::move(request));
        });
        control();
    }

    std::string base_url() const { return http_.base_url(); }
    void wait_for_quit() {
        std::unique_lock lock(mutex_);
        quit_changed_.wait(lock, [&] { return quit_; });
    }
    void quit() {
        std::lock_guard lock(mutex_);
        quit_ = true;
        quit_changed_.notify_all();
    }

private:
    Reply decide(const Handshake& h) {
        RecordedRequest r{h.method, h.target, h.headers, ""};
        if (!gotify_.authorized(r)) return Reply::unauthorized;
        if (h.has_header("Origin") && origin_host(h.header("Origin")) != h.header("Host")) return Reply::forbidden;
        std::lock_guard lock(mutex_);
        if (outage_left_ > 0) {
            --outage_left_;
            return Reply::hang_up;
        }
        if (stall_left_ > 0) {
            --stall_left_;
            return Reply::ignore;
        }
        return Reply::accept;
    }

    // Stores a message and sends it to every open stream; the message as the server keeps it.
    nlohmann::ordered_json publish(nlohmann::ordered_json fields, bool push) {
        nlohmann::ordered_json msg;
        {
            std::lock_guard lock(mutex_);
            std::int64_t id = fields.contains("id") ? fields["id"].get<std::int64_t>() : next_id_;
            next_id_ = std::max(next_id_, id + 1);
            msg["id"] = id;
        }
        for (auto& [k, v] : fields.items())
            if (k != "id" && k != "date") msg[k] = v;
        // The server fills a missing title with the application's name and a missing priority
        // with its default priority, and leaves empty extras out.
        if (msg.contains("extras") && msg["extras"].is_object() && msg["extras"].empty()) msg.erase("extras");
        if (!msg.contains("title") || !msg.contains("priority")) {
            std::lock_guard lock(mutex_);
            auto app = msg.contains("appid") && msg["appid"].is_number_integer()
                           ? applications_.find(msg["appid"].get<std::int64_t>())
                           : applications_.end();
            if (app != applications_.end()) {
                if (!msg.contains("title")) msg["title"] = app->second.first;
                if (!msg.contains("priority")) msg["priority"] = app->second.second;
            }
        }
        msg["date"] = fields.contains("date") ? fields["date"] : nlohmann::ordered_json(now_rfc3339());
        const std::string text = msg.dump();
        gotify_.add_message(msg["id"].get<std::int64_t>(), text);
        if (push) ws_.broadcast_text(text + "\n");
        return msg;
    }

    using Answer = std::pair<bool, nlohmann::ordered_json>;  // ok, and the answer or the error text

public:
    Answer command(const std::string& name, const std::string& arg) {
        try {
            return run(name, arg);
        } catch (const std::exception& e) {  // a field of the wrong type in the argument
            return {false, std::string(e.what())};
        }
    }

private:
    Answer run(const std::string& name, const std::string& arg) {
        auto object = [&]() { return nlohmann::ordered_json::parse(arg, nullptr, false); };
        std::istringstream words(arg);
        if (name == "push" || name == "store") {
            auto fields = object();
            if (!fields.is_object()) return {false, "the argument must be a message object"};
            return {true, publish(std::move(fields), name == "push")};
        }
        if (name == "application") {
            auto app = object();
            if (!app.is_object()) return {false, "the argument must be an application object"};
            gotify_.add_application(app.dump());
            if (app.contains("id") && app["id"].is_number_integer()) {
                std::lock_guard lock(mutex_);
                applications_[app["id"].get<std::int64_t>()] = {app.value("name", std::string()),
                                                                app.value("defaultPriority", 0)};
            }
            return {true, app};
        }
        if (name == "burst") {
            long count = 0, appid = 1, priority = 5;
            words >> count >> appid >> priority;
            std::int64_t first = 0;
            for (long i = 0; i < count; ++i) {
                auto msg = publish({{"appid", appid},
                                    {"message", "burst message " + std::to_string(i + 1)},
                                    {"title", "burst"},
                                    {"priority", priority}},
                                   true);
                if (i == 0) first = msg["id"].get<std::int64_t>();
            }
            return {true, {{"count", count}, {"first_id", first}}};
        }
        if (name == "drop") {
            ws_.drop_all();
            return {true, {{"dropped", true}}};
        }
        if (name == "close") {
            int code = 1000;
            std::string reason;
            words >> code;
            std::getline(words >> std::ws, reason);
            ws_.close_all(norvane::test::CloseFrame{static_cast<std::uint16_t>(code), reason});
            return {true, {{"closed", true}}};
        }
        if (name == "stop-answering-pings") {
            ws_.silence_all();
            return {true, {{"silent", true}}};
        }
        if (name == "outage") {
            int count = 1;
            words >> count;
            {
                std::lock_guard lock(mutex_);
                outage_left_ = count;
            }
            ws_.drop_all();
            return {true, {{"outage", count}}};
        }
        if (name == "stall") {
            int count = 1;
            words >> count;
            {
                std::lock_guard lock(mutex_);
                stall_left_ = count;
            }
            ws_.drop_all();
            return {true, {{"stall", count}}};
        }
        if (name == "close-and-hold") {
            int code = 1000;
            std::string reason;
            words >> code;
            std::getline(words >> std::ws, reason);
            ws_.close_and_hold_all(norvane::test::CloseFrame{static_cast<std::uint16_t>(code), reason});
            return {true, {{"closed", true}, {"held", true}}};
        }
        if (name == "hostile") {
            std::string kind;
            std::size_t n = 0;
            words >> kind >> n;
            auto frame = hostile_frame(kind, n);
            if (!frame) return {false, "hostile: unknown kind " + kind + " (deep, keys or big)"};
            ws_.broadcast_text(*frame);
            return {true, {{"kind", kind}, {"bytes", frame->size()}}};
        }
        if (name == "token") {
            gotify_.set_token(arg);
            ws_.drop_all();
            return {true, {{"token_changed", true}}};
        }
        if (name == "streams") return {true, {{"open", ws_.open_count()}, {"handshakes", ws_.handshakes().size()}}};
        if (name == "clients") return {true, {{"tokens", gotify_.client_tokens()}}};
        if (name == "quit") {
            quit();
            return {true, {{"quitting", true}}};
        }
        return {false, "unknown command " + name};
    }

    void control() {
        for (std::string name :
             {"push", "store", "application", "burst", "drop", "close", "stop-answering-pings", "outage", "stall",
              "close-and-hold", "hostile", "token", "streams", "clients", "quit"}) {
            http_.handle("/_control/" + name, [this, name](const RecordedRequest& r) {
                auto [ok, answer] = command(name, r.body);
                if (ok) return Response::json(200, answer.dump());
                return Response::json(
                    400,
                    nlohmann::ordered_json{{"error", "Bad Request"}, {"errorCode", 400}, {"errorDescription", answer}}
                        .dump());
            });
        }
    }

    // The HTTP server goes first on destruction: its threads call into everything above it.
    GotifyLike gotify_;
    WsServer ws_;
    std::mutex mutex_;
    std::condition_variable quit_changed_;
    bool quit_ = false;
    int outage_left_ = 0;
    int stall_left_ = 0;
    std::map<std::int64_t, std::pair<std::string, int>> applications_;  // id -> name, default priority
    std::int64_t next_id_ = 1;
    HttpServer http_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string token = "Cfake.tok-en_1";
    long ping_ms = 45000;
    std::string base_path;
    long port = 0;
    std::string user = "admin";
    std::string password = "admin";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--token") {
            token = argv[i + 1];
        } else if (flag == "--ping-every-ms") {
            ping_ms = std::atol(argv[i + 1]);
        } else if (flag == "--base-path") {
            base_path = argv[i + 1];
        } else if (flag == "--user") {
            user = argv[i + 1];
        } else if (flag == "--password") {
            password = argv[i + 1];
        } else if (flag == "--port") {
            port = std::atol(argv[i + 1]);
        } else {
            std::cerr << "fake_gotify: unknown option " << flag << "\n";
            return 2;
        }
    }

    // Signals are taken by a thread of our own, so that the servers' threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Fake fake(token, std::chrono::milliseconds(ping_ms), base_path, static_cast<std::uint16_t>(port), user, password);
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        fake.quit();
    });
    waiter.detach();
    std::cout << "listening on " << fake.base_url() << std::endl;
    // At the end of stdin the server keeps running; only "quit" or a signal ends it.
    std::thread reader([&] {
        for (std::string line; std::getline(std::cin, line);) {
            auto space = line.find(' ');
            auto [ok, answer] =
                fake.command(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
            if (ok) {
                std::cout << "ok " << answer.dump() << std::endl;
            } else {
                std::cout << "error " << answer.get<std::string>() << std::endl;
            }
        }
    });
    reader.detach();
    fake.wait_for_quit();
    std::cout.flush();
    // The servers' destructors end every connection; a detached signal waiter ends with the process.
    return 0;
}
