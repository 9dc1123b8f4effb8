#pragma once
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvane::shell {

// Opens an http or https link in the default browser; anything else is refused and nothing is started.
// The text is handed on exactly as received. Logs the reason of a failure itself.
// Windows: ShellExecuteW. Linux: xdg-open, started directly with the URL as its one argument; the
// environment variable NORVANE_URL_OPENER names another program to start instead (tests use it).
Status open_url(std::string_view url);

// The absolute-URL check (WHATWG rules, common/url.hpp): the lower-cased scheme, or the reason the
// text is not an absolute URL. http and https need a host.
Result<std::string> parse_url_scheme(std::string_view text);

// parse_url_scheme plus the http/https rule, logging "url: parse failed" / "url: refusing non-http(s)
// scheme" under `log_target`. Success means the platform may start the opener.
Status check_openable_url(std::string_view url, std::string_view log_target);

}  // namespace norvane::shell
