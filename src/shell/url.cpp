/*
 * Decides whether a link may go to the platform's opener: the text is parsed first, then its
 * scheme compared, and either refusal is both logged and returned.
 */
#include "shell/url.hpp"

#include "common/url.hpp"
#include "log/log.hpp"

namespace norvane::shell {

Result<std::string> parse_url_scheme(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return Err(parsed.error());
    return parsed->scheme;
}

Status check_openable_url(std::string_view url, std::string_view log_target) {
    auto scheme = parse_url_scheme(url);
    if (!scheme) {
        log::warn(log_target, "url: parse failed", {{"url", url}, {"error", scheme.error()}});
        return Err("url: parse failed: " + scheme.error());
    }
    if (*scheme != "http" && *scheme != "https") {
        log::warn(log_target, "url: refusing non-http(s) scheme", {{"scheme", *scheme}});
        return Err("url: refusing non-http(s) scheme " + *scheme);
    }
    return ok_status();
}

}  // namespace norvane::shell
