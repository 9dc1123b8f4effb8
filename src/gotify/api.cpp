#include "gotify/api.hpp"

#include <curl/curl.h>

#include "common/utf8.hpp"
#include "common/ascii.hpp"
#include "gotify/curl_route.hpp"
#include "norvane/version.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace norvane::gotify {
namespace {

using Clock = std::chrono::steady_clock;

// One bound until the response head and a fresh one for the body.
constexpr auto phase_bound = std::chrono::seconds(10);
constexpr long max_redirects = 10;
constexpr std::size_t excerpt_bytes = 200;

Status global_init() {
    static std::once_flag once;
    static CURLcode rc = CURLE_OK;
    std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (rc != CURLE_OK) return Err(curl_easy_strerror(rc));
    return ok_status();
}

std::optional<std::string> header_value_problem(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            return std::string("failed to parse header value: control character 0x") + hex[c >> 4] + hex[c & 0xF];
        }
    }
    return std::nullopt;
}

const char* reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

// What one transfer has seen so far; libcurl's callbacks write into it.
struct Transfer {
    std::string body;
    std::size_t limit = max_body_bytes;  // the most body bytes this request takes
    std::size_t announced = 0;           // Content-Length of the current response, 0 when not given
    Clock::time_point deadline;
    long code = 0;
    bool has_location = false;
    bool in_body = false;  // the head of the final response has arrived
    bool timed_out = false;
    bool oversize = false;
};

bool followed_redirect(long code) {
    return code == 300 || code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (ascii::istarts_with(line, "http/")) {
        // A new response (after an interim one or a redirect) replaces whatever came before,
        // and its body has not begun.
        t.code = 0;
        t.has_location = false;
        t.in_body = false;
        t.announced = 0;
        t.body.clear();
        const auto space = line.find(' ');
        if (space != std::string_view::npos) {
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                t.code = t.code * 10 + (line[i] - '0');
        }
    } else if (ascii::istarts_with(line, "location:")) {
        t.has_location = true;
    } else if (ascii::istarts_with(line, "content-length:")) {
        std::size_t n = 0;
        for (std::size_t i = 15; i < line.size(); ++i) {
            if (line[i] >= '0' && line[i] <= '9') {
                n = n * 10 + static_cast<std::size_t>(line[i] - '0');
                if (n > max_body_bytes) break;
            } else if (line[i] != ' ' && line[i] != '\t') {
                break;
            }
        }
        t.announced = n;
    } else if (line == "\r\n" || line == "\n") {
        const bool interim = t.code >= 100 && t.code < 200;
        const bool redirect = followed_redirect(t.code) && t.has_location;
        if (!interim) {
            // A followed redirect starts the next request, which gets its own bound for its head.
            t.in_body = !redirect;
            t.deadline = Clock::now() + phase_bound;
            // One allocation for an announced body instead of a string doubling its way there.
            if (t.in_body) t.body.reserve(std::min(t.announced, t.limit));
        }
    }
    return size * count;
}

// The bound is kept while the body arrives: a short count makes libcurl stop the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (n > t.limit - t.body.size()) {
        t.oversize = true;
        return 0;
    }
    t.body.append(data, n);
    return n;
}

// Set once, when the program ends: every transfer under way stops at its next progress call.
std::atomic<bool> all_aborted{false};

// libcurl calls this at least about once a second even while nothing arrives, which is what
// lets a stalled server be cut off at the bound of the phase it stalls in.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (all_aborted.load()) return 1;
    auto& t = *static_cast<Transfer*>(user);
    if (Clock::now() < t.deadline) return 0;
    t.timed_out = true;
    return 1;
}

}  // namespace

void abort_requests() {
    all_aborted.store(true);
}

namespace {

Status check_url(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return Err("out of memory");
    Status result = ok_status();
    if (CURLUcode uc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0); uc != CURLUE_OK) {
        result = Err(std::string("invalid URL: ") + curl_url_strerror(uc));
    } else {
        char* scheme = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            const std::string_view s(scheme);
            if (s != "http" && s != "https") result = Err("unsupported URL scheme " + std::string(s));
            curl_free(scheme);
        } else {
            result = Err("invalid URL: no scheme");
        }
    }
    curl_url_cleanup(u);
    return result;
}

struct Answer {
    long status = 0;
    std::string body;
};

}  // namespace

struct GotifyClient::Impl {
    std::string base_url;
    std::string token;
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    std::unique_ptr<detail::CurlRoute> route;  // read by the handle during every transfer
    std::optional<CertificateRefusal> refusal;
    bool oversize = false;  // the last request's body went past its bound
    char error[CURL_ERROR_SIZE] = {};

    ~Impl() {
        if (curl) curl_easy_cleanup(curl);
        if (headers) curl_slist_free_all(headers);
    }

    // Steps 1 to 3 of every request: send, then read the whole body. `path` names the request
    // in the error texts.
    Result<Answer> fetch(const std::string& path, bool raw = false, std::size_t limit = max_body_bytes) {
        const std::string url = base_url + path;
        if (auto bad = check_url(url); !bad) return Err(path + " request failed: " + bad.error());

        Transfer t;
        t.limit = limit;
        t.deadline = Clock::now() + phase_bound;
        error[0] = '\0';
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        const CURLcode rc = curl_easy_perform(curl);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

        refusal.reset();
        oversize = t.oversize;
        if (rc != CURLE_OK) {
            std::string reason;
            const auto route_problem = detail::route_failure(curl, *route, rc);
            if (route_problem && rc == CURLE_PEER_FAILED_VERIFICATION) refusal = route->trust->refusal();
            if (route_problem)
                reason = *route_problem;
            else if (t.oversize)
                reason = "body larger than " + std::to_string(limit) + " bytes";
            else if (t.timed_out)
                reason = t.in_body ? "operation timed out: no complete body within 10 s"
                                   : "operation timed out: no response within 10 s";
            else
                reason = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
            return Err(path + (t.in_body ? " body read failed: " : " request failed: ") + reason);
        }
        Answer a;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
        a.body = raw || is_valid_utf8(t.body) ? std::move(t.body) : to_valid_utf8(t.body);
        return a;
    }

    // Steps 4 and 5: judge the status once the body is in.
    Status judge(const std::string& path, const Answer& a, bool token_check) {
        if (token_check && (a.status == 401 || a.status == 403))
            return Err(path + ": HTTP " + status_text(a.status) + " \xE2\x80\x94 token rejected");
        if (a.status < 200 || a.status > 299)
            return Err(path + ": HTTP " + status_text(a.status) + " body=" + error_body_excerpt(a.body));
        return ok_status();
    }

    template <class Parse>
    auto request(const std::string& path, bool token_check, Parse parse) -> decltype(parse(std::string_view{})) {
        auto answer = fetch(path);
        if (!answer) return Err(answer.error());
        if (auto judged = judge(path, *answer, token_check); !judged) return Err(judged.error());
        auto parsed = parse(answer->body);
        if (!parsed) return Err(path + " parse: " + parsed.error());
        return parsed;
    }
};

GotifyClient::GotifyClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GotifyClient::GotifyClient(GotifyClient&&) noexcept = default;
GotifyClient& GotifyClient::operator=(GotifyClient&&) noexcept = default;
GotifyClient::~GotifyClient() = default;

Result<GotifyClient> GotifyClient::create(std::string base_url, std::string token, const ServerTrust& trust) {
    while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();

    const std::string authorization = "Bearer " + token;
    if (auto problem = header_value_problem(authorization)) return Err("invalid token: " + *problem);

    if (auto init = global_init(); !init) return Err("http client init: " + init.error());
    auto impl = std::make_unique<Impl>();
    impl->base_url = std::move(base_url);
    impl->token = std::move(token);
    impl->curl = curl_easy_init();
    if (!impl->curl) return Err("http client init: curl_easy_init failed");
    impl->headers = curl_slist_append(nullptr, ("Authorization: " + authorization).c_str());
    if (!impl->headers) return Err("http client init: out of memory");

    // libcurl's defaults already send Accept "*/*", read the proxy variables and verify TLS
    // against the system roots; only what differs is set here. No CURLOPT_VERBOSE: it would
    // print the Authorization header.
    CURL* c = impl->curl;
    CURLcode rc = CURLE_OK;
    static const std::string user_agent = std::string("norvane/") + norvane::version;
    auto set = [&](CURLoption opt, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(c, opt, value);
    };
    set(CURLOPT_HTTPHEADER, impl->headers);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, impl->error);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_NOPROGRESS, 0L);
    // Behind an https proxy the proxy's own "200 Connection established" is no answer of the
    // server: keep it away from the head and body state.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (rc != CURLE_OK) return Err(std::string("http client init: ") + curl_easy_strerror(rc));
    auto route = detail::set_route(c, impl->base_url, trust);
    if (!route) return Err("http client init: " + route.error());
    impl->route = std::move(route).value();
    return GotifyClient(std::move(impl));
}

const std::string& GotifyClient::base_url() const {
    return impl_->base_url;
}

const std::optional<CertificateRefusal>& GotifyClient::certificate_refusal() const {
    return impl_->refusal;
}

Result<std::string> GotifyClient::fetch_public(const std::string& url) {
    if (auto bad = check_url(url); !bad) return Err("picture request failed: " + bad.error());
    auto client = create(url, "none");
    if (!client) return Err(client.error());
    Impl& d = *client->impl_;
    // No Authorization header: the token is for the server only.
    curl_easy_setopt(d.curl, CURLOPT_HTTPHEADER, nullptr);
    // The base URL is the whole address: the path names the request in the error texts only.
    auto answer = d.fetch("", true);
    if (!answer) return Err("picture" + answer.error());
    if (answer->status < 200 || answer->status > 299) return Err("picture: HTTP " + status_text(answer->status));
    return std::move(answer->body);
}

Result<std::string> GotifyClient::server_file(const std::string& path, std::size_t limit, bool* settled) {
    Impl& d = *impl_;
    const std::string named = "/" + path;
    // Pictures are the server's public files: the token stays home, and a redirect is not followed,
    // so that the file comes from this server or not at all.
    curl_easy_setopt(d.curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(d.curl, CURLOPT_FOLLOWLOCATION, 0L);
    auto answer = d.fetch(named, true, std::min(limit, max_body_bytes));
    curl_easy_setopt(d.curl, CURLOPT_HTTPHEADER, d.headers);
    curl_easy_setopt(d.curl, CURLOPT_FOLLOWLOCATION, 1L);
    if (settled) *settled = false;
    if (!answer) {
        if (settled) *settled = d.oversize;
        return Err(answer.error());
    }
    if (answer->status < 200 || answer->status > 299) {
        // A server error may pass; a missing file, a refusal or a redirect stays what it is.
        if (settled) *settled = answer->status < 500;
        return Err(named + ": HTTP " + status_text(answer->status));
    }
    return std::move(answer->body);
}

Result<GotifyHealth> GotifyClient::health() {
    return impl_->request("/health", false, parse_health);
}

Result<std::vector<GotifyApplication>> GotifyClient::applications() {
    return impl_->request("/application", true, parse_applications);
}

Result<std::vector<GotifyMessage>> GotifyClient::messages(std::optional<std::int64_t> since, std::uint32_t limit) {
    return impl_->request(message_path(since, limit), true, parse_messages);
}

Result<MessagePage> GotifyClient::message_page(std::optional<std::int64_t> since, std::uint32_t limit) {
    return impl_->request(message_path(since, limit), true, parse_message_page);
}

std::string message_path(std::optional<std::int64_t> since, std::uint32_t limit) {
    if (since && *since > 0) return "/message?since=" + std::to_string(*since) + "&limit=" + std::to_string(limit);
    return "/message?limit=" + std::to_string(limit);
}

std::string status_text(long status) {
    const char* reason = reason_phrase(status);
    return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

std::string error_body_excerpt(std::string_view body) {
    return utf8_excerpt(body, excerpt_bytes);
}

std::optional<CatchUp> catch_up(const std::string& base_url, const std::string& token,
                                std::optional<std::int64_t> since, const ServerTrust& trust,
                                std::optional<CertificateRefusal>* refusal) {
    if (refusal) refusal->reset();
    auto client = GotifyClient::create(base_url, token, trust);
    if (!client) return std::nullopt;
    auto refused = [&] {
        if (refusal) *refusal = client->certificate_refusal();
        return std::nullopt;
    };
    auto health = client->health();
    if (!health) return refused();
    if (health->health != "green") return std::nullopt;
    auto apps = client->applications();
    if (!apps) return refused();
    auto msgs = client->messages(since, 50);
    if (!msgs) return refused();
    CatchUp result;
    // The server only: the list's header counts the messages, and it stays true as they come and go.
    result.status_line = client->base_url();
    result.apps = std::move(apps).value();
    result.msgs = std::move(msgs).value();
    return result;
}

// Deletes. They share the request procedure above; only the method and the judging differ.

namespace {

// The server's error object names the cause ("message does not exist"); any other body is shown
// as an excerpt.
std::string server_description(const std::string& body) {
    if (auto v = json::parse(body); v && v->is_object())
        if (const auto d = v->find("errorDescription"); d && d->kind() == json::Kind::string)
            return std::string(d->text());
    return error_body_excerpt(body);
}

}  // namespace

// `gone_words` names what a 404 means; without it (deleting everything) a 404 is no known answer.
GotifyClient::DeleteResult GotifyClient::delete_request(const std::string& path,
                                                        std::optional<words::Word> gone_words) {
    using Outcome = DeleteResult::Outcome;
    DeleteResult r;
    curl_easy_setopt(impl_->curl, CURLOPT_CUSTOMREQUEST, "DELETE");
    auto answer = impl_->fetch(path);
    curl_easy_setopt(impl_->curl, CURLOPT_CUSTOMREQUEST, nullptr);
    if (!answer) {
        r.error = "DELETE " + answer.error();
        r.words = words::text(words::Word::delete_cannot_reach);
        return r;
    }
    r.status = answer->status;
    if (r.status >= 200 && r.status <= 299) {
        r.outcome = Outcome::deleted;
        return r;
    }
    const std::string description = server_description(answer->body);
    r.error = "DELETE " + path + ": HTTP " + status_text(r.status) + " \xE2\x80\x94 " + description;
    if (r.status == 401 || r.status == 403) {
        r.outcome = Outcome::not_allowed;
        r.words = words::fill(words::Word::delete_not_allowed, {std::to_string(r.status)});
    } else if (r.status == 404 && gone_words) {
        r.outcome = Outcome::already_gone;
        r.words = words::text(*gone_words);
    } else {
        r.words = words::fill(words::Word::delete_failed_status, {status_text(r.status)});
        if (!description.empty()) r.words = words::joined(r.words, description);
    }
    return r;
}

GotifyClient::DeleteResult GotifyClient::delete_message(std::int64_t id) {
    return delete_request("/message/" + std::to_string(id), words::Word::message_already_gone);
}

GotifyClient::DeleteResult GotifyClient::delete_all_messages() {
    return delete_request("/message", std::nullopt);
}

GotifyClient::DeleteResult GotifyClient::delete_application_messages(std::int64_t app_id) {
    return delete_request("/application/" + std::to_string(app_id) + "/message", words::Word::app_already_gone);
}

}  // namespace norvane::gotify
