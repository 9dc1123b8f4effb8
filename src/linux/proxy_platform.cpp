// Linux has no system-wide proxy setting that every program shares: the proxy variables, read
// by the core, are the only source.
#include "gotify/proxy.hpp"

namespace norvane::gotify::platform {

Result<ProxyChoice> system_proxy(std::string_view) {
    return ProxyChoice{std::nullopt, "none"};
}

SystemProxySettings system_proxy_settings() {
    return {};
}

}  // namespace norvane::gotify::platform
