/*
 * Tests the push stream client from both ends: a scripted server in the test process decides how
 * each connection behaves, while a harness runs the worker and records what it put into the row
 * channel, what it logged and which waits it chose. The URL, excerpt and channel tests come first
 * and need no network. The rest compare whole event lists, so order, count and wording of log
 * lines are all part of what is checked. A server's handlers are installed before the worker is
 * built, because the worker starts connecting by itself. Most runs are bounded by a number of
 * back-off waits, after which the worker finishes and its records can be read in full.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gotify/records.hpp"
#include "gotify/row_channel.hpp"
#include "gotify/websocket.hpp"
#include "log/log.hpp"
#include "support/stream_run.hpp"
#include "support/ws_server.hpp"

using namespace std::chrono_literals;
using namespace norvane;
using gotify::RowReceiver;
using gotify::RowSender;
using test::connect_failed;
using test::event;
using test::reconnecting;
using test::Reply;
using test::Worker;
using test::WsConnection;
using test::WsServer;

namespace {

// Reads the sample messages afresh on every call, one frame per line. getline strips the newline,
// so it is put back to match what a server sends. The tests depend on the order: the first frame
// has id 43 and an application that is not in their name table, the second belongs to application
// 1. A file that can't be opened gives an empty vector, which the size assertion in
// TurnsEachValidTextFrameIntoARowInOrder would report.
std::vector<std::string> stream_frames() {
    std::ifstream in(std::string(NORVANE_TEST_DATA) + "/gotify/stream_frames.txt", std::ios::binary);
    std::vector<std::string> frames;
    for (std::string line; std::getline(in, line);) frames.push_back(line + "\n");  // the server's own framing
    return frames;
}

// Leaves every other field at its default; the channel tests recognise rows by id alone.
feed::MessageRow row_with_id(std::int32_t id) {
    feed::MessageRow row;
    row.id = id;
    return row;
}

// Collects six bits per character and emits a byte whenever eight or more are pending. For "TWFu",
// T=19 and W=22 give 19*64+22 = 1238 with 12 bits; shifting right by 4 yields 77, which is 'M',
// and 4 bits stay for the next round. Decoding ends at the first '=', and a character outside the
// alphabet returns an empty string, so a size check on the result fails.
std::string base64_decode(std::string_view in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : in) {
        if (c == '=') break;
        auto v = alphabet.find(c);
        if (v == std::string::npos) return {};
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bytes already emitted are still in the upper part of the buffer, hence the mask.
            // They later fall off the top of the unsigned value, which is well defined.
            out += static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

// Lowercases its own copy of the value but not the token, so callers must pass the token in lower
// case. It is a substring search, which lets a list such as "keep-alive, Upgrade" match "upgrade".
bool contains_token(std::string value, std::string_view token) {
    // The detour through unsigned char is needed because tolower is undefined for negative values
    // other than EOF, and a plain char may be negative.
    for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value.find(token) != std::string::npos;
}

}  // namespace

TEST(StreamUrl, MapsTheTwoSchemesAndKeepsThePath) {
    struct Case {
        const char* base;
        const char* url;  // nullptr: unsupported
    } cases[] = {
        {"https://push.example.org", "wss://push.example.org/stream"},
        {"http://push.example.org:8080/gotify", "ws://push.example.org:8080/gotify/stream"},
        {"https://push.example.org/gotify//", "wss://push.example.org/gotify/stream"},
        {"http://", nullptr},  // the trailing slashes go first
        {"ftp://push.example.org", nullptr},
        {"HTTPS://push.example.org", nullptr},
        {"Http://push.example.org", nullptr},
        {"push.example.org", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto url = gotify::stream_url(c.base);
        if (c.url) {
            ASSERT_TRUE(url) << c.base << ": " << url.error();
            EXPECT_EQ(*url, c.url);
        } else {
            ASSERT_FALSE(url) << c.base;
            EXPECT_EQ(url.error(),
                      "websocket: unsupported scheme in " + std::string(c.base) + " (expected http/https)");
        }
    }
}

// The limit counts bytes of the body, and the ellipsis comes on top of it, only when something was
// cut. With 119 letters, a two-byte character would end at 121, so the cut moves back to 119. With
// 118 letters, the three-byte one also ends at 121 and goes, while a two-byte one ends at 120 and
// stays.
TEST(BodyExcerpt, CutsAt120BytesOnACharacterBoundary) {
    const std::string a119(119, 'a'), a118(118, 'a');
    struct Case {
        std::string text;
        std::string excerpt;
    } cases[] = {
        {"{}", "{}"},
        {std::string(120, 'x'), std::string(120, 'x')},
        {std::string(500, 'x'), std::string(120, 'x') + "…"},
        {a119 + "é" + "tail", a119 + "…"},        // two-byte character across the cut
        {a118 + "磁盘" + "tail", a118 + "…"},     // three-byte character across the cut
        {a118 + "é" + "tail", a118 + "é" + "…"},  // ends exactly at the cut
    };
    for (const auto& c : cases) EXPECT_EQ(gotify::frame_excerpt(c.text), c.excerpt) << c.text;
}

// Covers order, the unbounded queue and how each end learns that the other was destroyed.
TEST(RowChannel, KeepsOrderAndShowsEachEndTheOtherGone) {
    auto [tx, rx] = gotify::row_channel();
    EXPECT_FALSE(rx.try_recv());
    // An empty queue alone does not mean the stream is over; a reader needs both answers to tell
    // "nothing yet" from "nothing more".
    EXPECT_FALSE(rx.sender_gone());

    // Unbounded and never waiting: a burst with nobody reading completes.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= 50000; ++i) ASSERT_TRUE(tx.send(row_with_id(i)));
    });
    producer.join();
    // Already true with all 50000 rows still queued: it reports the end of the sender, not the end
    // of the data, and the rows left behind remain readable.
    EXPECT_TRUE(rx.sender_gone());  // the sender died with the thread's lambda
    for (int i = 1; i <= 50000; ++i) {
        auto row = rx.try_recv();
        ASSERT_TRUE(row);
        ASSERT_EQ(row->id, i);
    }
    EXPECT_FALSE(rx.try_recv());

    auto [tx2, rx2] = gotify::row_channel();
    // Moving the receiver must not look like losing it. The send after this move still succeeds,
    // and only the destruction of the last holder makes the next one return false.
    RowReceiver moved = std::move(rx2);
    EXPECT_TRUE(tx2.send(row_with_id(1)));
    { RowReceiver gone = std::move(moved); }
    EXPECT_FALSE(tx2.send(row_with_id(2)));
}

// The drain is woken by arrivals instead of looking on a timer: once per arrival into a queue it
// had emptied, never for a row behind one it has not taken yet, and never for a gone receiver.
TEST(RowChannel, WakesTheReceiverOncePerArrivalIntoAnEmptiedQueue) {
    // The wake count is followed through one queue from start to end, so each expected number
    // builds on the steps before it.
    auto [tx, rx] = gotify::row_channel();
    feed::MessageRow r;
    tx.send(r);  // before any hook: waiting when the hook is set, so it is called at once
    int wakes = 0;
    rx.set_wake([&wakes] { ++wakes; });
    EXPECT_EQ(wakes, 1);
    // With the first row still untaken, this row and the status bring the queue to three events.
    // Statuses share the queue with rows and follow the same wake rule.
    tx.send(r);
    tx.send(gotify::StreamStatus{gotify::LinkState::connected, 0});
    EXPECT_EQ(wakes, 1) << "events behind one not yet taken wake nobody";

    // Taken to the last event: the next arrival wakes again, once for its whole burst.
    ASSERT_TRUE(rx.try_recv_event());
    ASSERT_TRUE(rx.try_recv_event());
    // Two of three events were taken, so this arrival lands behind the remaining one and the queue
    // holds two.
    tx.send(r);
    EXPECT_EQ(wakes, 1) << "one event still queued";
    // These two calls take exactly what is queued, with no further look that comes back empty.
    // Taking the last event is enough to make the next arrival wake again.
    ASSERT_TRUE(rx.try_recv_event());
    ASSERT_TRUE(rx.try_recv_event());
    for (int i = 0; i < 3; ++i) tx.send(r);
    EXPECT_EQ(wakes, 2);

    // A receiver that looked and found the queue empty is woken by the next arrival.
    while (rx.try_recv_event()) {}
    // The loop above already ended on an empty look; a second one must not upset the state, and
    // the next arrival still counts as one wake.
    EXPECT_FALSE(rx.try_recv_event());
    tx.send(r);
    EXPECT_EQ(wakes, 3);

    // Clearing the hook is allowed at any point in the queue's life; sends go on queueing without
    // it.
    rx.set_wake(nullptr);
    while (rx.try_recv_event()) {}
    tx.send(r);
    EXPECT_EQ(wakes, 3) << "no hook, no call";

    // The row sent while no hook was set is still queued, so installing one calls it immediately.
    // A reader that attaches late doesn't miss what came before.
    rx.set_wake([&wakes] { ++wakes; });
    EXPECT_EQ(wakes, 4) << "set while a row waits";
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(r));
    EXPECT_EQ(wakes, 4) << "a gone receiver is not woken";
}

// Sender and receiver overlap here, unlike the burst test above where the producer has finished
// before the first row is taken. The sender is destroyed with the thread's lambda, and that is
// what ends the loop.
TEST(RowChannel, ReceiverTakesRowsWhileTheSenderRuns) {
    auto [tx, rx] = gotify::row_channel();
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= 20000; ++i) tx.send(row_with_id(i));
    });
    int expected = 1;
    for (bool gone = false; !gone;) {
        // Once this reads true the inner loop runs one last time and then the outer loop stops.
        // Asking after the drain instead could miss rows sent between the last empty look and the
        // sender's end.
        gone = rx.sender_gone();  // read before draining, so nothing sent before it is missed
        while (auto row = rx.try_recv()) {
            ASSERT_EQ(row->id, expected);
            ++expected;
        }
    }
    producer.join();
    // The counter stands one past the last id, so 20000 rows give 20001; a smaller number would
    // mean rows lost at the end.
    EXPECT_EQ(expected, 20001);
}

// The first attempt is answered with 401, the second is accepted, delivers one row and is closed.
// That makes two waits, matching the two sleeps after which the worker finishes.
TEST(StreamWorker, OpeningRequestCarriesTheHeadersAndA401IsRetried) {
    WsServer server;
    std::atomic<int> attempts{0};
    server.set_handshake_rule(
        [&](const test::Handshake&) { return ++attempts == 1 ? Reply::unauthorized : Reply::accept; });
    server.set_on_open([](WsConnection& c) {
        c.send_text(stream_frames()[0]);
        c.send_close(test::CloseFrame{1000, "bye"});
    });
    const std::string base = server.base_url("/gotify");
    Worker worker({.base_url = base, .sleeps = 2});
    ASSERT_TRUE(worker.wait_finished());
    // What the window shows follows the stream, in the order things happened.
    EXPECT_EQ(worker.channel(4), (std::vector<std::string>{"token_rejected 1", "connected", "row 43", "lost 1"}));

    auto hs = server.handshakes();
    ASSERT_EQ(hs.size(), 2u);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    for (const auto& h : hs) {
        EXPECT_EQ(h.method, "GET");
        EXPECT_EQ(h.target, "/gotify/stream");
        // The port belongs in the Host header because the server listens on one that isn't the
        // scheme's default.
        EXPECT_EQ(h.header("Host"), host);
        EXPECT_EQ(h.header("Authorization"), "Bearer Ctok.12-3_x");
        EXPECT_TRUE(contains_token(h.header("Upgrade"), "websocket"));
        EXPECT_TRUE(contains_token(h.header("Connection"), "upgrade"));
        EXPECT_EQ(h.header("Sec-WebSocket-Version"), "13");
        EXPECT_EQ(h.header("Sec-WebSocket-Key").size(), 24u);
        // Sixteen random bytes encode to 22 characters plus "==", which is the 24 checked above;
        // 22*6 = 132 bits decode to 16 bytes with 4 bits left over.
        EXPECT_EQ(base64_decode(h.header("Sec-WebSocket-Key")).size(), 16u);
        EXPECT_FALSE(h.has_header("Origin"));  // the server refuses foreign origins
    }
    // The key must be drawn anew for every handshake, so a retry may not reuse the one of the
    // failed attempt.
    EXPECT_NE(hs[0].header("Sec-WebSocket-Key"), hs[1].header("Sec-WebSocket-Key"));

    const std::string url = "ws://" + host + "/gotify/stream";
    // Both waits are numbered 1: the successful connection resets the failure count that the 401
    // had started.
    EXPECT_EQ(worker.events(), (std::vector<std::string>{
                                   connect_failed("websocket connect to " + url + ": HTTP error: 401 Unauthorized"),
                                   reconnecting(1, 1),
                                   event("websocket: connected", {{"server", base}}),
                                   event("websocket: server closed connection", {{"frame", "1000 bye"}}),
                                   reconnecting(1, 1),
                               }));
    // The token travels in a header only. No log line may contain it, the one reporting the
    // rejected token included.
    for (const auto& line : worker.events()) EXPECT_EQ(line.find("Ctok.12-3_x"), std::string::npos) << line;
}

// Mixes valid, malformed, binary and ping frames on one connection. Only the two valid text frames
// may become rows, and none of the others may end the connection.
TEST(StreamWorker, TurnsEachValidTextFrameIntoARowInOrder) {
    const auto frames = stream_frames();
    ASSERT_EQ(frames.size(), 2u);
    // 500 bytes in total, long enough that the log must shorten it: the excerpt keeps "[" and 119
    // letters, 120 bytes, and adds the ellipsis.
    const std::string long_garbage = "[" + std::string(499, 'x');
    WsServer server;
    server.set_on_open([&](WsConnection& c) {
        c.send_text(frames[0]);
        // Well-formed JSON that lacks the fields of a message, so it fails at a later stage than
        // the garbage below but is logged in the same way.
        c.send_text("{}");
        c.send_binary(frames[0]);  // binary frames are not messages
        c.send_ping("abc");
        c.send_text(frames[1]);
        c.send_text(long_garbage);
    });
    gotify::AppNames names{{1, gotify::GotifyApplication{1, "CI", "", 0}}};  // 7 is not known
    Worker worker({.base_url = server.base_url(), .sleeps = 1, .app_names = names});

    auto rows = worker.rows(2);
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The expected row is built with the same parser and converter the worker is expected to
        // use, so every field is compared. The literal checks further down pin a few values
        // independently of those functions.
        auto expected = gotify::message_row(*gotify::parse_message(frames[i]), names);
        EXPECT_EQ(rows[i], expected);
    }
    EXPECT_EQ(rows[0].id, 43);
    // An application missing from the table gets a name made from its id, so the row is delivered
    // rather than held back.
    EXPECT_EQ(rows[0].app_name, "App #7");
    EXPECT_EQ(rows[1].app_name, "CI");

    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    // Waiting for the pong before closing makes sure the answer isn't cut off by the end of the
    // connection. Its payload has to echo the ping's.
    ASSERT_TRUE(conn->wait_pongs(1));
    EXPECT_EQ(conn->pongs(), std::vector<std::string>{"abc"});
    // A close without a code or reason is still logged as a server close, with an empty frame
    // field.
    conn->send_close(std::nullopt);
    ASSERT_TRUE(worker.wait_finished());
    // Asks for a third row without waiting. The worker has finished, so two is final: the binary
    // and malformed frames left no row.
    EXPECT_EQ(worker.rows(3, 0ms).size(), 2u);
    // The worker only listens; pongs and the close reply are control frames and do not count as
    // data.
    EXPECT_EQ(conn->data_frames_received(), 0u);
    EXPECT_EQ(server.handshakes().at(0).target, "/stream");

    // Takes the error text from the parser itself, so the test checks that the worker passes it on
    // and doesn't depend on its wording.
    auto malformed = [](const std::string& body, const std::string& shown) {
        return event("websocket: malformed message JSON, ignoring",
                     {{"error", gotify::parse_message(body).error()}, {"body", shown}});
    };
    EXPECT_EQ(worker.events(), (std::vector<std::string>{
                                   event("websocket: connected", {{"server", server.base_url()}}),
                                   malformed("{}", "{}"),
                                   malformed(long_garbage, "[" + std::string(119, 'x') + "…"),
                                   event("websocket: server closed connection", {{"frame", ""}}),
                                   reconnecting(1, 1),
                               }));
}

// Each case sends a row first and then ends the connection its own way. The row must survive the
// ending, exactly one line must describe it, and a first reconnect wait must follow.
TEST(StreamWorker, EachWayAConnectionEndsIsLoggedAndReconnected) {
    struct Case {
        const char* name;
        std::function<void(WsConnection&)> end;
        std::string logged;
    } cases[] = {
        {"close frame with code and reason",
         [](WsConnection& c) {
             c.send_close(test::CloseFrame{1001, "going away"});
         },
         event("websocket: server closed connection", {{"frame", "1001 going away"}})},
        {"close frame with a code only",
         [](WsConnection& c) {
             c.send_close(test::CloseFrame{1000, ""});
         },
         event("websocket: server closed connection", {{"frame", "1000"}})},
        {"TCP closed without a close frame", [](WsConnection& c) { c.drop(); }, event("websocket: closed")},
        // The worker answers the close and drops the socket itself after the grace period.
        {"close frame, then the TCP connection held open",
         [](WsConnection& c) {
             c.send_close_and_hold(test::CloseFrame{1000, "bye"});
         },
         event("websocket: server closed connection", {{"frame", "1000 bye"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WsServer server;
        server.set_on_open([&](WsConnection& conn) {
            conn.send_text(stream_frames()[0]);
            c.end(conn);
        });
        // The short grace period matters for the held-open case, where the worker has to give up
        // on the peer by itself; it keeps that case quick.
        Worker worker({.base_url = server.base_url(), .sleeps = 1, .close_grace = 300ms});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.rows(1).size(), 1u);
        // The socket must be gone in each case, so no ending leaves a half-closed connection
        // behind.
        EXPECT_TRUE(server.connection(0)->wait_closed());
        EXPECT_EQ(worker.events(), (std::vector<std::string>{
                                       event("websocket: connected", {{"server", server.base_url()}}),
                                       c.logged,
                                       reconnecting(1, 1),
                                   }));
    }
}

// The wait doubles from 1 s and is capped at 30 s where 32 would be next. The established
// connection resets it even though it was lost at once, so its loss waits 1 s and the two refusals
// after it wait 2 s and 4 s.
TEST(StreamWorker, BackOffGrowsToThirtySecondsAndRestartsAfterAConnection) {
    WsServer server;
    // Attempts 1-7 are refused, 8 is established and then lost, 9 and 10 are refused again.
    std::atomic<int> attempts{0};
    server.set_handshake_rule([&](const test::Handshake&) { return ++attempts == 8 ? Reply::accept : Reply::hang_up; });
    server.set_on_open([](WsConnection& c) { c.drop(); });
    Worker worker({.base_url = server.base_url(), .sleeps = 10});
    ASSERT_TRUE(worker.wait_finished());

    std::vector<std::chrono::seconds> expected{1s, 2s, 4s, 8s, 16s, 30s, 30s, 1s, 2s, 4s};
    // These are the waits the worker asked for, one per ended attempt: ten attempts, ten entries.
    EXPECT_EQ(worker.delays(), expected);
    std::vector<std::string> waits;
    for (const auto& e : worker.events())
        if (e.rfind("websocket: reconnecting", 0) == 0) waits.push_back(e);
    std::vector<std::string> expected_waits;
    // The number logged with each wait counts failures since the last connection. Attempt 8
    // connected, so its loss is number 1 again, and the refusals that follow are 2 and 3.
    const int attempt_numbers[] = {1, 2, 3, 4, 5, 6, 7, 1, 2, 3};
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected_waits.push_back(reconnecting(static_cast<int>(expected[i].count()), attempt_numbers[i]));
    EXPECT_EQ(waits, expected_waits);
}

// A bad scheme can't heal by retrying, yet it takes the ordinary path of failure and back-off and
// doesn't end the worker. No server is needed, since the URL is refused before any connection.
TEST(StreamWorker, UnsupportedSchemeFailsEveryAttempt) {
    for (const std::string base : {"ftp://push.example.org", "HTTPS://push.example.org"}) {
        Worker worker({.base_url = base, .sleeps = 7});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.delays(), (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
        auto events = worker.events();
        // Two lines per attempt, the failure and the wait, times seven. Index 12 is thus the
        // seventh failure and 13 its wait.
        ASSERT_EQ(events.size(), 14u);
        EXPECT_EQ(events[0], connect_failed("websocket: unsupported scheme in " + base + " (expected http/https)"));
        EXPECT_EQ(events[12], events[0]);
        EXPECT_EQ(events[13], reconnecting(30, 7));
    }
}

// Neither failure gets as far as a handshake, and both must be reported as failed attempts with
// their own reason.
TEST(StreamWorker, RefusedConnectionAndBadTokenAreFailedAttempts) {
    boost::asio::io_context ioc;
    // Port 0 lets the system pick a free port. The number has to be read before the acceptor is
    // closed; connecting to it afterwards is refused.
    boost::asio::ip::tcp::acceptor probe(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = std::to_string(probe.local_endpoint().port());
    probe.close();  // nothing listens there now
    {
        Worker worker({.base_url = "http://127.0.0.1:" + port, .sleeps = 1});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.events().at(0),
                  connect_failed("websocket connect to ws://127.0.0.1:" + port + "/stream: Connection refused"));
    }
    {
        WsServer server;  // a token with a line break would smuggle in headers of its own
        Worker worker({.base_url = server.base_url(), .sleeps = 1, .token = "tok\r\nX-Evil: 1"});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.events().at(0), connect_failed("websocket request: the token is not a valid header value"));
        // The token is checked while the request is being built, so no upgrade request from this
        // worker reaches the server.
        EXPECT_TRUE(server.handshakes().empty());
    }
}

// Four attempts, each failing or succeeding at a different stage, with both limits cut to 1 s. The
// logged waits show which stages count as connected: the two failed openings are numbered 1 and 2,
// while the vanished peer starts again at 1.
TEST(StreamWorker, OpeningHasOneDeadlineAndADeadPeerIsDropped) {
    WsServer server;
    std::atomic<int> attempts{0};
    // 1: the upgrade is never answered; 2: answered a byte at a time, never finished in time;
    // 3: opens and then the peer vanishes (answers nothing, not even pings); 4: delivers.
    server.set_handshake_rule([&](const test::Handshake&) {
        switch (++attempts) {
            case 1: return Reply::ignore;
            // Every byte that trickles in is progress, so a timeout restarted on each read would
            // never fire. Only one deadline over the whole opening ends this attempt.
            case 2: return Reply::trickle;
            default: return Reply::accept;
        }
    });
    server.set_on_open([&](WsConnection& c) {
        // The counter still holds the number of the handshake just accepted, because the worker
        // opens one connection at a time.
        if (attempts == 3) c.go_silent();
        if (attempts == 4) c.send_text(stream_frames()[0]);
    });
    Worker worker({.base_url = server.base_url(), .sleeps = 4, .idle_limit = 1s, .open_limit = 1s});
    // Returns once the fourth attempt has delivered its row, so the first three have run their
    // course by then.
    EXPECT_EQ(worker.rows(1).size(), 1u);
    // Connections are counted from those that opened, not from attempts: index 0 is the third
    // attempt here.
    auto vanished = server.connection(0);
    ASSERT_TRUE(vanished);
    EXPECT_TRUE(vanished->wait_closed());  // the worker hung up on it
    // Ends the fourth connection too, which gives the worker its fourth wait and lets it finish.
    server.drop_all();
    ASSERT_TRUE(worker.wait_finished());

    const std::string url = "ws://127.0.0.1:" + std::to_string(server.port()) + "/stream";
    const std::string timed_out =
        connect_failed("websocket connect to " + url + ": no connection within 1s (TCP, TLS and upgrade)");
    const std::string connected = event("websocket: connected", {{"server", server.base_url()}});
    EXPECT_EQ(
        worker.events(),
        (std::vector<std::string>{
            timed_out,
            reconnecting(1, 1),
            timed_out,
            reconnecting(2, 2),
            connected,
            event("websocket: read error",
                  {{"error", "nothing received within 1s, not even an answer to a ping; connection presumed dead"}}),
            reconnecting(1, 1),
            connected,
            event("websocket: closed"),
            reconnecting(1, 1),
        }));
}

// The counterpart to the vanished peer above: no messages either, but control frames keep
// arriving.
TEST(StreamWorker, AQuietPeerThatAnswersPingsStaysOpen) {
    // Silence is measured from the last thing that arrived, the answers to the worker's own
    // pings included, so a connection without messages lives on whether the server pings or not.
    for (bool server_pings : {true, false}) {
        SCOPED_TRACE(server_pings ? "server pings" : "server never pings");
        WsServer server(server_pings ? WsServer::Options{.ping_every = 200ms} : WsServer::Options{});
        Worker worker({.base_url = server.base_url(), .sleeps = 1, .idle_limit = 1s});
        auto conn = server.connection(0);
        ASSERT_TRUE(conn);
        std::this_thread::sleep_for(3s);  // three times the idle limit
        // Only checked when the server stays quiet, since then the worker's own pings are the only
        // thing that can draw an answer. At least two are needed to bridge three idle limits.
        if (!server_pings) {
            EXPECT_GE(conn->pings_received(), 2u);
        }
        conn->send_text(stream_frames()[0]);
        EXPECT_EQ(worker.rows(1).size(), 1u);
        conn->drop();
        ASSERT_TRUE(worker.wait_finished());
        // One connection in all shows that the worker never gave up and reconnected during the
        // silence; the row alone would not prove it.
        EXPECT_EQ(server.connection_count(), 1u);
        EXPECT_EQ(worker.events().at(1), event("websocket: closed"));
    }
}

// Pins the size limit from both sides, to the byte.
TEST(StreamWorker, OversizeFrameCostsOnlyItselfAndTheConnection) {
    // A valid message padded to exactly the limit still arrives; one byte more is the library's
    // read error, logged once, and the message pushed after the reconnect arrives.
    std::string at_limit = stream_frames()[0];
    // The new key goes right behind the opening brace and is nine characters long, taking indexes
    // 1 to 9. Its two value quotes land on 7 and 8, so inserting at 8 puts the padding between
    // them. The fill length is computed after the first insertion and therefore brings the total
    // to exactly the limit.
    at_limit.insert(1, "\"pad\":\"\",");
    at_limit.insert(8, std::string(gotify::STREAM_MESSAGE_LIMIT - at_limit.size(), 'p'));
    ASSERT_EQ(at_limit.size(), gotify::STREAM_MESSAGE_LIMIT);
    // The padded text has to be a valid message still, or a missing row would say nothing about
    // the limit.
    ASSERT_TRUE(gotify::parse_message(at_limit));
    std::atomic<int> opened{0};
    WsServer server;
    server.set_on_open([&](WsConnection& c) {
        if (++opened == 1) {
            c.send_text(at_limit);
            // One byte too many, and not JSON either; the read fails before the content matters,
            // so no malformed-message line is expected.
            c.send_text(std::string(gotify::STREAM_MESSAGE_LIMIT + 1, 'x'));
        } else {
            c.send_text(stream_frames()[1]);
        }
    });
    // One wait follows the read error and the other the drop at the end of the test.
    Worker worker({.base_url = server.base_url(), .sleeps = 2});
    auto rows = worker.rows(2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 43);
    EXPECT_EQ(rows[1].id, gotify::parse_message(stream_frames()[1])->id);
    server.drop_all();
    ASSERT_TRUE(worker.wait_finished());
    auto events = worker.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1], event("websocket: read error",
                               {{"error", "The WebSocket message exceeded the locally configured limit"}}));
    EXPECT_EQ(events[2], reconnecting(1, 1));
    // The failed read must not be tried again on the same connection, which would log the error
    // more than once.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.rfind("websocket: read error", 0) == 0; }),
              1);
}

// A reconnect request has two meanings depending on the moment: with a connection open it drops
// it, and during a back-off wait it ends the wait. Real waits are used because cutting them short
// is what is being tested.
TEST(StreamControl, ReconnectNowDropsTheConnectionOrCutsTheWait) {
    {
        WsServer server;
        Worker worker({.base_url = server.base_url(), .real_waits = true});
        auto first = server.connection(0);
        ASSERT_TRUE(first);
        EXPECT_EQ(worker.channel(1), std::vector<std::string>{"connected"});
        worker.control().request_reconnect();
        EXPECT_TRUE(first->wait_closed());
        ASSERT_TRUE(server.connection(1, 2s));  // at once, not after a back-off wait
        // The 0 in "lost 0" is the announced wait; a connection lost on its own reports "lost 1"
        // instead.
        EXPECT_EQ(worker.channel(3), (std::vector<std::string>{"connected", "lost 0", "connected"}));
        EXPECT_EQ(worker.events().at(1), event("websocket: reconnect requested, dropping the connection"));
    }
    {
        WsServer server;
        std::atomic<int> attempts{0};
        server.set_handshake_rule(
            [&](const test::Handshake&) { return ++attempts <= 3 ? Reply::hang_up : Reply::accept; });
        Worker worker({.base_url = server.base_url(), .real_waits = true});
        ASSERT_TRUE(server.wait_handshakes(3));  // after the waits of 1 s and 2 s
        // The third failure seen by the server may not be the worker's yet: wait for its 4 s wait.
        auto in_events = [&](std::size_t n) {
            // Polls the log every 10 ms for up to 3 s and gives up with false, so a missing line
            // fails the assertion and doesn't hang the test.
            for (auto until = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < until;
                 std::this_thread::sleep_for(10ms))
                if (worker.events().size() >= n) return true;
            return false;
        };
        // Three failures at two lines each make six, so the worker has announced its 4 s wait. A
        // connection within 2 s of the request then proves that the wait was cut.
        ASSERT_TRUE(in_events(6));
        worker.control().request_reconnect();
        ASSERT_TRUE(server.connection(0, 2s));
        // The seventh line is the request itself, logged where the wait was interrupted.
        ASSERT_TRUE(in_events(7));
        auto events = worker.events();
        EXPECT_EQ(events[5], reconnecting(4, 3));
        EXPECT_EQ(events[6], event("websocket: reconnect requested, connecting at once"));
    }
}

// A stop must work both while reading from an open connection and while waiting to retry, and must
// leave no trace in the channel afterwards.
TEST(StreamControl, StopEndsTheWorkerPromptlyAndNothingIsSentAfter) {
    {
        WsServer server;
        Worker worker({.base_url = server.base_url(), .real_waits = true});
        auto conn = server.connection(0);
        ASSERT_TRUE(conn);
        EXPECT_EQ(worker.channel(1), std::vector<std::string>{"connected"});
        worker.control().request_stop();
        EXPECT_TRUE(worker.wait_finished(1s));
        EXPECT_TRUE(conn->wait_closed());
        // Asks for a second entry and allows 200 ms for it to turn up; getting one back shows that
        // none was sent.
        EXPECT_EQ(worker.channel(2, 200ms), std::vector<std::string>{"connected"});  // no "lost" after the stop
    }
    {
        WsServer server;
        server.set_handshake_rule([](const test::Handshake&) { return Reply::hang_up; });
        Worker worker({.base_url = server.base_url(), .real_waits = true});
        ASSERT_TRUE(server.wait_handshakes(2));  // inside the 2 s wait now
        worker.control().request_stop();
        // The limit of 1 s is shorter than the 2 s wait, so the worker can't pass by simply
        // sleeping to the end.
        EXPECT_TRUE(worker.wait_finished(1s));
        EXPECT_EQ(server.handshakes().size(), 2u);
    }
}

TEST(StreamControl, AStopMadeBeforeTheWorkerFirstWaitsIsNotLost) {
    // The stop comes on the worker's own thread just before its attempt, so no wake can reach a
    // wait that has not begun: the worker must see the flag itself instead of waiting out an
    // opening that the server never answers.
    WsServer server;
    server.set_handshake_rule([](const test::Handshake&) { return Reply::ignore; });
    auto control = std::make_shared<gotify::StreamControl>();
    auto [tx, rx] = gotify::row_channel();
    gotify::StreamHooks hooks;
    // Far longer than the 10 s the test allows, so an opening that runs into its own deadline
    // can't be mistaken for an obeyed stop.
    hooks.open_limit = 120s;
    // The worker calls this hook before its attempt. It answers true on purpose: the hook's own
    // answer must not be what ends the worker, only the flag it has just set.
    hooks.keep_running = [control] {
        control->request_stop();
        return true;
    };
    std::promise<void> done;
    auto finished = done.get_future();
    // The thread is detached and owns all it uses, so a worker that fails to stop makes the wait
    // below time out, where a join would block for good.
    std::thread([tx = std::move(tx), url = server.base_url(), hooks, control, done = std::move(done)]() mutable {
        gotify::stream_worker(std::move(tx), url, "tok", {}, hooks, control);
        done.set_value();
    }).detach();
    EXPECT_EQ(finished.wait_for(10s), std::future_status::ready);
    // The stop was seen before an upgrade request went out, and the channel stays empty since
    // there was neither a connection nor a failure to report.
    EXPECT_TRUE(server.handshakes().empty());
    EXPECT_FALSE(rx.try_recv_event());
}

// A gone receiver makes sends fail, which the worker must take as rows with nowhere to go and not
// as a reason to stop. The log has no line about the dropped rows either.
TEST(StreamWorker, RowsForAGoneDrainAreDroppedAndReadingGoesOn) {
    WsServer server;
    Worker worker({.base_url = server.base_url(), .sleeps = 1});
    worker.drop_receiver();
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    for (const auto& frame : stream_frames()) conn->send_text(frame);
    // The ping goes out behind the messages, so its answer shows that both frames before it were
    // read.
    conn->send_ping("p1");
    ASSERT_TRUE(conn->wait_pongs(1));  // still reading after the rows went nowhere
    conn->send_close(test::CloseFrame{1000, "bye"});
    ASSERT_TRUE(worker.wait_finished());
    EXPECT_EQ(worker.events(), (std::vector<std::string>{
                                   event("websocket: connected", {{"server", server.base_url()}}),
                                   event("websocket: server closed connection", {{"frame", "1000 bye"}}),
                                   reconnecting(1, 1),
                               }));
}

// The first worker holds the right root and connects; the other two lack either the root or a
// matching host name. All of them use the same server.
TEST(StreamWorker, TlsTrustsTheHandedInRootsAndAMissingCloseNotifyIsAnOrdinaryEnd) {
    // A CA made here is trusted only when it is handed in, as the system's roots are on Windows.
    auto identity = test::make_tls_identity("localhost");
    WsServer server({.tls = identity});
    server.set_on_open([](WsConnection& c) {
        c.send_text(stream_frames()[0]);
        c.drop();  // no close frame, no close_notify
    });
    {
        // Something that is no certificate is passed over and the rest still count.
        Worker worker({.base_url = server.base_url("/gotify", "localhost"),
                       .sleeps = 1,
                       .roots = {"not a certificate", identity.cert_der}});
        ASSERT_TRUE(worker.wait_finished());
        EXPECT_EQ(worker.rows(1).size(), 1u);
        auto events = worker.events();
        // Connected, closed and the wait: the entry that is no certificate causes no line of its
        // own, and the abrupt end of TLS is reported as a plain close and not as a read error.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[1], event("websocket: closed"));
        auto h = server.handshakes().at(0);
        // The host name from the base URL is sent in the TLS greeting as well, where a server with
        // several certificates needs it.
        EXPECT_EQ(h.sni, "localhost");
        EXPECT_EQ(h.header("Host"), "localhost:" + std::to_string(server.port()));
        EXPECT_EQ(h.target, "/gotify/stream");
    }
    // Both must fail on verification: a root that isn't known, and a known root whose certificate
    // was made for another name.
    struct Case {
        const char* name;
        const char* host;
        gotify::TrustedRoots roots;
    } refused[] = {
        {"CA not handed in", "localhost", {}},
        {"certificate names localhost only", "127.0.0.1", {identity.cert_der}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Worker worker({.base_url = server.base_url("", c.host), .sleeps = 1, .roots = c.roots});
        ASSERT_TRUE(worker.wait_finished());
        auto first = worker.events().at(0);
        EXPECT_EQ(first.rfind("websocket: connect failed error=\"websocket connect to wss://", 0), 0u) << first;
        EXPECT_NE(first.find("certificate verify failed"), std::string::npos) << first;
    }
    // Only the first worker's upgrade request arrived. The refused ones broke off during TLS,
    // before the token could be sent.
    EXPECT_EQ(server.handshakes().size(), 1u);
}

// Finds the thread by name through /proc, which ties this test to Linux.
TEST(SpawnStreamWorker, RunsOnAThreadNamedGotifyWs) {
    auto count_named = [] {
        int n = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            n += name == "gotify-ws";
        }
        return n;
    };
    // Compared as a difference because other threads of the same name may already exist in the
    // process.
    const int before = count_named();
    WsServer server;
    server.set_on_open([](WsConnection& c) { c.send_text(stream_frames()[0]); });
    auto [tx, rx] = gotify::row_channel();
    ASSERT_EQ(gotify::spawn_stream_worker(std::move(tx), server.base_url(), "tok", {}), std::nullopt);
    // Checked directly after the call returns, so the name must be in place by then and not set at
    // some later moment.
    EXPECT_EQ(count_named(), before + 1);
    std::optional<feed::MessageRow> row;
    // Polls with 1 ms pauses for at least 20 s before giving up; the receiver is used directly
    // here, without the harness and its waiting helpers.
    for (int i = 0; i < 20000 && !row; ++i) {
        row = rx.try_recv();
        if (!row) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, 43);
}

// Both large frames must stay within the message limit and be refused by the parser, since an
// oversize one would cost the connection.
TEST(StreamWorker, HostileFramesCostOnlyThemselves) {
    // A million levels deep (2 MB) and 100,000 keys: each is one malformed message, and the
    // message right after them still arrives on the same connection.
    std::string keys = "{";
    // Builds {"k0":0,"k1":0,...}: the comma is left out before the first key only.
    for (int i = 0; i < 100000; ++i) keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    keys += "}";
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    WsServer server;
    server.set_on_open([&](WsConnection& c) {
        c.send_text(deep);
        c.send_text(keys);
        c.send_text(stream_frames()[0]);
    });
    Worker worker({.base_url = server.base_url(), .sleeps = 1});
    auto rows = worker.rows(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 43);
    // A single handshake proves that the row came over the original connection and not after a
    // reconnect.
    EXPECT_EQ(server.handshakes().size(), 1u);
    const auto events = worker.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_NE(events[1].find("malformed message JSON"), std::string::npos) << events[1];
    // The parser stops at its depth limit of 128 and doesn't follow the brackets down a million
    // levels, which could exhaust the stack of a recursive parser.
    EXPECT_NE(events[1].find("nesting deeper than 128 levels"), std::string::npos) << events[1];
    EXPECT_NE(events[2].find("malformed message JSON"), std::string::npos) << events[2];
    // The object with 100,000 keys is valid JSON, and its unknown keys are no error in themselves.
    // It is refused because the fields of a message are absent.
    EXPECT_NE(events[2].find("missing field"), std::string::npos) << events[2];
    auto conn = server.connection(0);
    ASSERT_TRUE(conn);
    conn->send_close(std::nullopt);
    EXPECT_TRUE(worker.wait_finished());
}
