#include "gotify/sign_in.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/base64.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"
#include "gotify/api.hpp"
#include "gotify/curl_route.hpp"
#include "gotify/records.hpp"
#include "json/strict.hpp"
#include "json/writer.hpp"

namespace norvane::gotify {
namespace {

constexpr long connect_bound_s = 10;
constexpr long whole_bound_s = 20;

struct Reply {
    CURLcode rc = CURLE_OK;
    std::string error;  // libcurl's words when rc is not CURLE_OK
    long status = 0;
    std::string body;
    bool oversize = false;   // the body passed max_body_bytes and was not read further
    bool cancelled = false;  // the user cancelled while it ran
    const CancelFlag* cancel = nullptr;
    std::optional<CertificateRefusal> refusal;
    bool proxy_refused = false;  // the proxy, not the server, said no
};

// The REST client's bound: a short count stops the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& r = *static_cast<Reply*>(user);
    const std::size_t n = size * count;
    if (n > max_body_bytes - r.body.size()) {
        r.oversize = true;
        return 0;
    }
    r.body.append(data, n);
    return n;
}

int watch_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& r = *static_cast<Reply*>(user);
    if (r.cancel && r.cancel->cancelled()) r.cancelled = true;
    return r.cancelled ? 1 : 0;
}

// One request on a handle of its own. `headers` is the caller's list: libcurl reads it during the
// transfer and makes no copy, so a caller that builds it from its own buffers can wipe them after.
Reply perform(const std::string& url, curl_slist* headers, const std::string* post_body, const ServerTrust& trust,
              const CancelFlag* cancel) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Reply r;
    r.cancel = cancel;
    if (cancel && cancel->cancelled()) {
        r.rc = CURLE_ABORTED_BY_CALLBACK;
        r.cancelled = true;
        r.error = "cancelled";
        return r;
    }
    CURL* c = curl_easy_init();
    if (!c) {
        r.rc = CURLE_FAILED_INIT;
        r.error = "curl_easy_init failed";
        return r;
    }
    auto route = detail::set_route(c, url, trust);
    if (!route) {
        curl_easy_cleanup(c);
        r.rc = CURLE_FAILED_INIT;
        r.error = route.error();
        return r;
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "norvane/0.1.0");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_bound_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, whole_bound_s);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &watch_cancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &r);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (post_body) {
        // Credentials are never carried along a redirect: a 3xx is reported as it is.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, post_body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post_body->size()));
    } else {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    r.rc = curl_easy_perform(c);
    if (r.rc != CURLE_OK) {
        const auto route_problem = detail::route_failure(c, **route, r.rc);
        if (route_problem && r.rc == CURLE_PEER_FAILED_VERIFICATION) r.refusal = (*route)->trust->refusal();
        r.error = route_problem ? *route_problem
                  : error[0]    ? std::string(error)
                                : std::string(curl_easy_strerror(r.rc));
    }
    if (r.oversize) r.error = "body larger than " + std::to_string(max_body_bytes) + " bytes";
    if (cancel && cancel->cancelled()) r.cancelled = true;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    long connect_code = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    if (const auto& proxy = (*route)->proxy.server) {
        if (connect_code != 0 && (connect_code < 200 || connect_code > 299)) r.proxy_refused = true;
        // Plain http goes to the proxy as a request of its own: its 407 is the proxy's answer.
        if (r.rc == CURLE_OK && r.status == 407) {
            r.proxy_refused = true;
            r.rc = CURLE_COULDNT_CONNECT;
            r.error = "proxy refused the request: HTTP 407 from " + proxy->display();
        }
    }
    curl_easy_cleanup(c);
    r.body = to_valid_utf8(r.body);
    return r;
}

std::string trimmed(std::string base_url) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
    return base_url;
}

std::optional<SetupOutcome> address_problem(const std::string& base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed) return SetupOutcome{SetupFailure::invalid_address, "invalid address: " + parsed.error()};
    if (parsed->scheme != "http" && parsed->scheme != "https")
        return SetupOutcome{SetupFailure::invalid_address, "invalid address: scheme " + parsed->scheme};
    if (!parsed->has_host || parsed->host.empty())
        return SetupOutcome{SetupFailure::invalid_address, "invalid address: no host"};
    return std::nullopt;
}

// No answer at all: what libcurl met on the way. A cancel counts before anything else, and an
// answer past the bound is no answer of a Gotify server.
SetupOutcome transport_failure(const std::string& path, const Reply& r) {
    if (r.cancelled) return {SetupFailure::cancelled, path + " cancelled"};
    if (r.oversize) return {SetupFailure::not_gotify, path + " body read failed: " + r.error};
    const std::string detail = path + " request failed: " + r.error;
    if (r.proxy_refused) return {SetupFailure::proxy_refused, detail};
    if (r.refusal) {
        const bool changed = r.refusal->kind == CertificateRefusal::Kind::changed;
        return {changed ? SetupFailure::certificate_changed : SetupFailure::certificate_untrusted, detail, r.refusal};
    }
    switch (r.rc) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return {SetupFailure::certificate_untrusted, detail};
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return {SetupFailure::invalid_address, detail};
        default: return {SetupFailure::unreachable, detail};
    }
}

// A control character cannot travel in a header; the server could never have made such a token.
std::optional<SetupOutcome> header_problem(const std::string& token) {
    for (unsigned char ch : token)
        if (ch < 0x20 || ch == 0x7F)
            return SetupOutcome{SetupFailure::token_rejected, "invalid token: control character"};
    return std::nullopt;
}

std::string answer_detail(const std::string& path, const Reply& r) {
    return path + ": HTTP " + status_text(r.status) + " body=" + error_body_excerpt(r.body);
}

// The outcome of a request whose answer is a JSON record, and the text field `key` of it in `out`:
// no answer, a refusal (`refusing` statuses, worded as `refused`), another unexpected answer, or
// a record without the field (`missing` says what that means) fail the check.
SetupOutcome record_text(const std::string& path, const Reply& r, std::initializer_list<long> refusing,
                         SetupFailure refused, const char* key, const char* missing, std::string& out) {
    out.clear();
    if (r.rc != CURLE_OK || r.cancelled) return transport_failure(path, r);
    if (std::find(refusing.begin(), refusing.end(), r.status) != refusing.end())
        return {refused, path + ": HTTP " + status_text(r.status)};
    if (r.status < 200 || r.status > 299) return {SetupFailure::server_error, answer_detail(path, r)};
    auto parsed = json::parse(r.body);
    if (parsed && parsed->is_object()) {
        json::Fields f(parsed->root());
        if (!f.text(key, out, json::Fields::required)) out.clear();
    }
    if (out.empty()) return {SetupFailure::not_gotify, path + ": " + missing};
    return {};
}

}  // namespace

SetupOutcome check_health(const std::string& base_url, const ServerTrust& trust, const CancelFlag* cancel) {
    if (auto bad = address_problem(base_url)) return *bad;
    const Reply r = perform(trimmed(base_url) + "/health", nullptr, nullptr, trust, cancel);
    if (r.rc != CURLE_OK || r.cancelled) return transport_failure("/health", r);
    if (r.status < 200 || r.status > 299) return {SetupFailure::not_gotify, answer_detail("/health", r)};
    auto health = parse_health(r.body);
    if (!health) return {SetupFailure::not_gotify, "/health parse: " + health.error()};
    if (health->health != "green") return {SetupFailure::unhealthy, "/health: health is " + health->health};
    return {};
}

SetupOutcome check_token(const std::string& base_url, const std::string& token, const ServerTrust& trust,
                         const CancelFlag* cancel) {
    if (auto bad = address_problem(base_url)) return *bad;
    if (auto bad = header_problem(token)) return *bad;
    std::string line = "Authorization: Bearer " + token;
    curl_slist header{line.data(), nullptr};
    const Reply r = perform(trimmed(base_url) + "/application", &header, nullptr, trust, cancel);
    if (r.rc != CURLE_OK || r.cancelled) return transport_failure("/application", r);
    if (r.status == 401 || r.status == 403)
        return {SetupFailure::token_rejected, "/application: HTTP " + status_text(r.status)};
    if (r.status < 200 || r.status > 299) return {SetupFailure::server_error, answer_detail("/application", r)};
    if (auto apps = parse_applications(r.body); !apps)
        return {SetupFailure::not_gotify, "/application parse: " + apps.error()};
    return {};
}

TokenUser token_user(const std::string& base_url, const std::string& token, const ServerTrust& trust,
                     const CancelFlag* cancel) {
    if (auto bad = address_problem(base_url)) return {*bad, {}};
    if (auto bad = header_problem(token)) return {*bad, {}};
    TokenUser out;
    std::string line = "Authorization: Bearer " + token;
    curl_slist header{line.data(), nullptr};
    const Reply r = perform(trimmed(base_url) + "/current/user", &header, nullptr, trust, cancel);
    wipe(line);
    out.outcome = record_text("/current/user", r, {401, 403}, SetupFailure::token_rejected, "name",
                              "the answer names no user", out.name);
    return out;
}

SignedIn sign_in(const std::string& base_url, const std::string& user, const Secret& password,
                 const std::string& client_name, const ServerTrust& trust, const CancelFlag* cancel) {
    if (auto bad = address_problem(base_url)) return {*bad, {}};
    // The credentials exist only in these two buffers, which are overwritten below.
    std::string pair = user + ":";
    pair.reserve(pair.size() + password.view().size());
    pair.append(password.view());
    std::string line = "Authorization: Basic ";
    line.reserve(line.size() + (pair.size() + 2) / 3 * 4 + 1);
    append_base64(pair, line);
    wipe(pair);
    curl_slist content_type{const_cast<char*>("Content-Type: application/json"), nullptr};
    curl_slist authorization{line.data(), &content_type};
    const std::string body = json::Ordered{{"name", client_name}}.dump();
    const Reply r = perform(trimmed(base_url) + "/client", &authorization, &body, trust, cancel);
    wipe(line);

    // The answer is the client record; its token is the only thing kept.
    SignedIn out;
    out.outcome = record_text("/client", r, {401}, SetupFailure::bad_credentials, "token",
                              "the answer holds no client token", out.token);
    return out;
}

}  // namespace norvane::gotify

namespace norvane::gotify {

Result<CertificateInfo> probe_certificate(const std::string& base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed || parsed->scheme != "https" || !parsed->has_host || parsed->host.empty())
        return Err("certificate probe: not an https address: " + base_url);
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) return Err("certificate probe: curl_easy_init failed");
    auto route = detail::set_route(c, trimmed(base_url) + "/", {});
    if (!route) {
        curl_easy_cleanup(c);
        return Err("certificate probe: " + route.error());
    }
    (*route)->trust->set_probe(true);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, base_url.c_str());
    // The TLS handshake is all it needs: no request is sent, so nothing reaches a server it does not trust.
    curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connect_bound_s);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, whole_bound_s);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(c);
    const auto route_problem = detail::route_failure(c, **route, rc);
    const std::string reason = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
    curl_easy_cleanup(c);
    if (auto seen = (*route)->trust->presented()) return *seen;
    if (route_problem) return Err("certificate probe: " + *route_problem);
    return Err("certificate probe: no certificate received: " + reason);
}

}  // namespace norvane::gotify
