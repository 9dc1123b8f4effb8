#pragma once
// How a libcurl handle reaches a server: the proxy of the one proxy decision (set explicitly, so
// that curl's own reading of the environment never disagrees with the stream's) and the trust
// rule for that server. Shared by the REST client and the sign-in checks; not part of the
// module's interface.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/server_trust.hpp"
#include "gotify/proxy.hpp"
#include "gotify/tls_trust.hpp"

namespace norvane::gotify::detail {

struct CurlRoute {
    ProxyChoice proxy;
    std::unique_ptr<TrustCheck> trust;
};

// Sets CURLOPT_PROXY, CURLOPT_NOPROXY and the trust rule on `curl` for requests to `url`. The
// route must outlive the handle's transfers. Fails when the proxy settings cannot be used or
// the CA file cannot be read.
Result<std::unique_ptr<CurlRoute>> set_route(CURL* curl, const std::string& url, const ServerTrust& trust);

// After a failed transfer: the proxy's refusal of the tunnel or the trust rule's refusal of the
// certificate, in words for the log; none when the failure was something else.
std::optional<std::string> route_failure(CURL* curl, const CurlRoute& route, CURLcode rc);

}  // namespace norvane::gotify::detail
