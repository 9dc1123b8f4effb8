#pragma once
// Setting a server up from the window: the checks before it is saved (is it reachable, is it a
// Gotify server, does it take the token) and signing in, which asks the server to make a client
// for this computer and keeps only its token. Blocking; callers run it off the UI thread.
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "common/secret.hpp"
#include "common/server_trust.hpp"
#include "gotify/tls_trust.hpp"

namespace norvane::gotify {

// What went wrong, in the order the checks meet it.
enum class SetupFailure {
    none,
    invalid_address,        // not an absolute http or https URL
    unreachable,            // no answer: refused, not resolved, timed out, TLS handshake failed
    proxy_refused,          // the proxy refused the connection (407 wrong or missing password, 403, 502)
    certificate_untrusted,  // https with a certificate neither the system nor the server's trust vouches for
    certificate_changed,    // the certificate trusted for this server was replaced by another
    not_gotify,             // /health gives no Gotify health record
    unhealthy,              // a Gotify server whose health is not "green"
    bad_credentials,        // POST /client answered 401
    token_rejected,         // the token check answered 401 or 403
    server_error,           // any other unexpected answer
    cancelled,              // the user cancelled: the transfer was stopped
};

// The user's 取消, set from any thread. Each request of a check watches it and stops its
// transfer within about a second (libcurl's progress callback runs at least that often, also
// while nothing arrives); a check that was cancelled reports `cancelled` whatever it had got.
class CancelFlag {
public:
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }

private:
    std::atomic<bool> cancelled_{false};
};

struct SetupOutcome {
    SetupOutcome() = default;
    SetupOutcome(SetupFailure failure_, std::string detail_, std::optional<CertificateRefusal> certificate_ = {})
        : failure(failure_), detail(std::move(detail_)), certificate(std::move(certificate_)) {}

    SetupFailure failure = SetupFailure::none;
    // English, for the log: what was asked and what came back. Never holds a secret.
    std::string detail;
    // For the two certificate failures: what the server showed (and, when changed, what was trusted).
    std::optional<CertificateRefusal> certificate;

    bool ok() const { return failure == SetupFailure::none; }
};

// Every answer is read up to the REST client's bound (max_body_bytes, 16 MiB); a larger one stops
// the transfer and fails the check. `cancel`, when given, stops it on the user's word.

// GET {base}/health, which needs no token.
SetupOutcome check_health(const std::string& base_url, const ServerTrust& trust = {},
                          const CancelFlag* cancel = nullptr);

// GET {base}/application with the client token: the same request the catch-up makes first.
SetupOutcome check_token(const std::string& base_url, const std::string& token, const ServerTrust& trust = {},
                         const CancelFlag* cancel = nullptr);

struct TokenUser {
    SetupOutcome outcome;
    std::string name;  // the user the token belongs to when outcome.ok()
};

// GET {base}/current/user with the client token: whose token it is, as the server names the user.
TokenUser token_user(const std::string& base_url, const std::string& token, const ServerTrust& trust = {},
                     const CancelFlag* cancel = nullptr);

struct SignedIn {
    SetupOutcome outcome;
    std::string token;  // the new client's token when outcome.ok()
};

// POST {base}/client with HTTP basic authentication and {"name": client_name}. Every copy of the
// password this function makes is overwritten before it returns.
SignedIn sign_in(const std::string& base_url, const std::string& user, const Secret& password,
                 const std::string& client_name, const ServerTrust& trust = {}, const CancelFlag* cancel = nullptr);

// Connects to an https server without trusting it and says what its certificate is: subject,
// issuer, validity, SHA-256 fingerprint, and whether (and why not) it verifies against the
// system's roots with the host name checked. The handshake is ended right after the check when
// it does not verify, so no request ever reaches the server. Through the proxy decision's proxy.
Result<CertificateInfo> probe_certificate(const std::string& base_url);

}  // namespace norvane::gotify
