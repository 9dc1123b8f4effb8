#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <string>

#include "support/http_server.hpp"

namespace asio = boost::asio;
using asio::ip::tcp;
using norvane::test::HttpServer;
using norvane::test::Response;

// The WebSocket tests build on this hand-over: the socket must arrive untouched after the
// request, and stopping the server must free a handler that still blocks on it.
TEST(TestHttpServer, HandsUpgradesOverAndFreesThemOnStop) {
    auto server = std::make_unique<HttpServer>();
    server->route("/stream", Response::json(200, "not an upgrade"));
    std::atomic<bool> handler_returned{false};
    std::string seen_key;
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\n\r\nhello";
    server->set_upgrade_handler("/stream", [&](tcp::socket socket, auto request) {
        seen_key = std::string(request["Sec-WebSocket-Key"]);
        asio::write(socket, asio::buffer(answer));
        char byte;
        boost::system::error_code ec;
        asio::read(socket, asio::buffer(&byte, 1), ec);  // blocks until the server stops
        handler_returned = true;
    });

    asio::io_context io;
    tcp::socket client(io);
    client.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
    const std::string upgrade =
        "GET /stream?token=x HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(client, asio::buffer(upgrade));
    std::string reply(answer.size(), '\0');
    asio::read(client, asio::buffer(reply.data(), reply.size()));
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(seen_key, "dGhlIHNhbXBsZSBub25jZQ==");
    ASSERT_EQ(server->request_count(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/stream?token=x");
    EXPECT_EQ(server->requests()[0].query_param("token"), "x");

    server.reset();
    EXPECT_TRUE(handler_returned);
}
