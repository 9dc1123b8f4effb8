#pragma once
// A real HTTP proxy on 127.0.0.1 for tests: CONNECT tunnels (what the stream and https use) and
// plain requests in absolute form (what curl sends for http:// through a proxy), optionally
// demanding basic credentials, or refusing every tunnel with a given status. It records what it
// was asked, so that a test can see the traffic went through it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvane::test {

struct ProxyRequest {
    std::string method;         // "CONNECT", "GET", ...
    std::string target;         // "host:port" for CONNECT, the absolute URL otherwise
    std::string authorization;  // the Proxy-Authorization header as sent, empty when none
    int answered = 0;           // the proxy's own status (200 for an opened tunnel, 407, ...)
};

class ConnectProxy {
public:
    struct Options {
        std::string user{};  // with a user or password, every request must carry them (basic)
        std::string password{};
        int refuse_with = 0;  // not 0: every request is answered with this status (403, 502, ...)
        // Names only this proxy can resolve ("gotify.test" -> "127.0.0.1"): a client given such a
        // name reaches the server through the proxy or not at all.
        std::map<std::string, std::string> hosts{};
    };

    ConnectProxy();
    explicit ConnectProxy(Options options);
    ~ConnectProxy();
    ConnectProxy(const ConnectProxy&) = delete;
    ConnectProxy& operator=(const ConnectProxy&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}", with "user:password@" when `with_credentials`.
    std::string url(bool with_credentials = true) const;

    std::vector<ProxyRequest> requests() const;
    std::size_t connects() const;  // CONNECT requests answered 200

    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane::test
