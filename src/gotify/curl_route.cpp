#include "gotify/curl_route.hpp"

#include <openssl/ssl.h>

#include "common/url.hpp"
#include "log/log.hpp"

namespace norvane::gotify::detail {
namespace {

constexpr log::Logger logger{"norvane::gotify::api"};

CURLcode install_trust(CURL*, void* ssl_ctx, void* user) {
    static_cast<TrustCheck*>(user)->install(static_cast<SSL_CTX*>(ssl_ctx));
    return CURLE_OK;
}

}  // namespace

Result<std::unique_ptr<CurlRoute>> set_route(CURL* curl, const std::string& url, const ServerTrust& trust) {
    auto route = std::make_unique<CurlRoute>();
    auto endpoint = url::endpoint(url);
    // An address that is no http(s) URL goes nowhere either way; its request fails with curl's words.
    if (endpoint && (endpoint->scheme == "http" || endpoint->scheme == "https")) {
        auto proxy = choose_proxy(url);
        if (!proxy) return Err(proxy.error());
        route->proxy = std::move(proxy).value();
    }
    // An empty CURLOPT_PROXY means "no proxy", whatever the environment says; an empty
    // CURLOPT_NOPROXY means "no exceptions": the decision above already applied no_proxy.
    const std::string proxy_url = route->proxy.server ? route->proxy.server->url_with_credentials() : std::string();
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy_url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (route->proxy.server)
        logger.debug("http: through a proxy",
                     {{"proxy", route->proxy.server->display()}, {"from", route->proxy.origin}});

    route->trust = std::make_unique<TrustCheck>(endpoint ? endpoint->host : std::string(), trust);
    if (auto loaded = route->trust->load(); !loaded) return Err(loaded.error());
#ifdef _WIN32
    // OpenSSL knows no store on Windows: curl imports the system's roots into it.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, route->trust.get());
    // Only libcurl on OpenSSL takes the context callback; without it the system's roots alone
    // count, and a server's own certificate cannot be trusted.
    if (curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &install_trust) != CURLE_OK && !trust.empty())
        return Err("this build's TLS library cannot apply a server's own certificate or CA file");
    return route;
}

std::optional<std::string> route_failure(CURL* curl, const CurlRoute& route, CURLcode rc) {
    long connect_code = 0;
    curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (route.proxy.server && connect_code != 0 && (connect_code < 200 || connect_code > 299))
        return "proxy refused the tunnel: HTTP " + std::to_string(connect_code) + " from " +
               route.proxy.server->display();
    if (rc == CURLE_PEER_FAILED_VERIFICATION && route.trust->refusal()) return route.trust->refusal()->reason;
    return std::nullopt;
}

}  // namespace norvane::gotify::detail
