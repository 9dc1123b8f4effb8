#pragma once
// The blocking REST client of one Gotify server and the catch-up that start-up, the restart
// refetch and the connection test call.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/server_trust.hpp"
#include "gotify/records.hpp"
#include "gotify/tls_trust.hpp"
#include "words/words.hpp"

namespace norvane::gotify {

// The largest answer body read from the server. Fifty messages of the sizes servers send come
// nowhere near it; a larger body is cut off while it arrives and fails the request.
inline constexpr std::size_t max_body_bytes = 16 * 1024 * 1024;

class GotifyClient {
public:
    // Every trailing "/" of the base URL is removed. Fails with "invalid token: {e}" when
    // "Bearer {token}" is no valid header value, and with "http client init: {e}" (among them a
    // proxy setting that cannot be used and an unreadable CA file). The requests go through the
    // proxy the proxy decision names for the base URL and trust the system's roots plus `trust`.
    static Result<GotifyClient> create(std::string base_url, std::string token, const ServerTrust& trust = {});

    GotifyClient(GotifyClient&&) noexcept;
    GotifyClient& operator=(GotifyClient&&) noexcept;
    GotifyClient(const GotifyClient&) = delete;
    GotifyClient& operator=(const GotifyClient&) = delete;
    ~GotifyClient();

    Result<GotifyHealth> health();
    Result<std::vector<GotifyApplication>> applications();
    // since 0 or below counts as not given.
    Result<std::vector<GotifyMessage>> messages(std::optional<std::int64_t> since, std::uint32_t limit);
    // The same request, with what the server says of the end of its paging.
    Result<MessagePage> message_page(std::optional<std::int64_t> since, std::uint32_t limit);

    const std::string& base_url() const;

    // Set when the last request failed because the server's certificate was refused: untrusted
    // (the window can offer to trust it) or changed since it was trusted (old and new fingerprints).
    const std::optional<CertificateRefusal>& certificate_refusal() const;

    // The resource at `url` (a message's picture): http or https, with the same time-outs,
    // redirect and size bounds as the requests to the server, but without the client token,
    // since it may live on any host. The body as it came, bytes unchanged.
    static Result<std::string> fetch_public(const std::string& url);

    // A file of this server, `path` relative to its base URL (an application's picture): through
    // the same proxy and trust as the other requests, but without the client token, since the
    // server hands its pictures to anyone, and without following a redirect, so that the file
    // comes from this server or not at all. Fails on any status but 2xx and on a body larger than
    // `limit` bytes (at most max_body_bytes). The caller checks the path; the bytes come unchanged.
    // `settled`, when given, says after a failure whether asking again would change nothing: the
    // server answered with a status below 500 that is no success, or a body over the limit.
    Result<std::string> server_file(const std::string& path, std::size_t limit, bool* settled = nullptr);

private:
    struct Impl;
    explicit GotifyClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;

    // Deleting messages on the server, with the client token.
public:
    struct DeleteResult {
        enum class Outcome {
            deleted,       // 2xx
            already_gone,  // 404 for one message or one application: it does not exist (any more)
            not_allowed,   // 401 or 403: the token may not delete
            failed,        // no answer, or any other status
        };
        Outcome outcome = Outcome::failed;
        long status = 0;    // the HTTP status, 0 without an answer
        std::string error;  // English, for the log: "DELETE /message/5: HTTP 404 Not Found — message does not exist"
        std::string words;  // the same for the window, in Chinese; empty after a success

        // The rows can leave the feed: deleted now, or not on the server anyway.
        bool gone() const { return outcome == Outcome::deleted || outcome == Outcome::already_gone; }
    };

    DeleteResult delete_message(std::int64_t id);                   // DELETE /message/{id}
    DeleteResult delete_all_messages();                             // DELETE /message
    DeleteResult delete_application_messages(std::int64_t app_id);  // DELETE /application/{id}/message

private:
    DeleteResult delete_request(const std::string& path, std::optional<words::Word> gone_words);
};

// Ends every request under way within about a second (as failed) and fails every later one:
// for the end of the program, so that the threads running them can be joined.
void abort_requests();

struct CatchUp {
    std::vector<GotifyApplication> apps;
    std::vector<GotifyMessage> msgs;
    std::string status_line;  // "{base_url}"; the count is the list header's
};

// Health (exactly "green"), applications, then up to 50 messages, one after the other; nothing
// when any step fails. Error texts are dropped: each caller logs in its own words.
// With `refusal`, a failure because the server's certificate was refused leaves the refusal there
// (untrusted or changed, with the fingerprints), so the window can word it.
std::optional<CatchUp> catch_up(const std::string& base_url, const std::string& token,
                                std::optional<std::int64_t> since, const ServerTrust& trust = {},
                                std::optional<CertificateRefusal>* refusal = nullptr);

// The path of the message request as sent and as named in its error texts.
std::string message_path(std::optional<std::int64_t> since, std::uint32_t limit);

// "401 Unauthorized", "599 <unknown status code>".
std::string status_text(long status);

// The body as shown in an error: whole up to 200 bytes, else its first 200 bytes cut back to a
// UTF-8 character boundary and "…".
std::string error_body_excerpt(std::string_view body);

}  // namespace norvane::gotify
