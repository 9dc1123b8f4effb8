/*
 * Checks a server step by step before it is saved and words the result for the dialog.
 * verify_server runs health, optional sign-in, token check and user lookup in that order, each
 * step needing the one before to succeed, and stops at the first failure with its outcome. The
 * other functions are small helpers over addresses and names that touch no network.
 */
#include "app/server_setup.hpp"

#include "common/url.hpp"
#include "shell/computer_name.hpp"
#include "words/words.hpp"

namespace norvane::app {

std::string setup_words(const gotify::SetupOutcome& outcome) {
    using gotify::SetupFailure;
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a failure added without words.
    switch (outcome.failure) {
        case SetupFailure::none: return "";
        case SetupFailure::invalid_address: return std::string(words::text(words::Word::setup_invalid_address));
        case SetupFailure::unreachable: return std::string(words::text(words::Word::setup_unreachable));
        case SetupFailure::proxy_refused: return std::string(words::text(words::Word::setup_proxy_refused));
        case SetupFailure::certificate_untrusted:
            return std::string(words::text(words::Word::setup_certificate_untrusted));
        case SetupFailure::certificate_changed: return std::string(words::text(words::Word::setup_certificate_changed));
        case SetupFailure::not_gotify: return std::string(words::text(words::Word::setup_not_gotify));
        case SetupFailure::unhealthy: return std::string(words::text(words::Word::setup_unhealthy));
        case SetupFailure::bad_credentials: return std::string(words::text(words::Word::setup_bad_credentials));
        case SetupFailure::token_rejected: return std::string(words::text(words::Word::setup_token_rejected));
        case SetupFailure::server_error: return std::string(words::text(words::Word::setup_server_error));
        case SetupFailure::cancelled: return std::string(words::text(words::Word::setup_cancelled));
    }
    return "";
}

std::string plain_http_warning(std::string_view base_url) {
    auto parsed = url::parse(base_url);
    if (!parsed || parsed->scheme != "http") return "";
    const std::string& host = parsed->host;
    const bool local = host == "localhost" || host.ends_with(".localhost") || host == "::1" ||
                       (!parsed->ipv6 && host.starts_with("127."));
    if (local) return "";
    return std::string(words::text(words::Word::plain_http_warning));
}

bool same_server_address(std::string_view a, std::string_view b) {
    auto x = url::parse(a);
    auto y = url::parse(b);
    // An address that does not parse can still equal itself, but only character for character.
    if (!x || !y) return a == b;
    // Strips every trailing slash, so "/gotify//" equals "/gotify" and a bare "/" equals an empty
    // path.
    auto path = [](std::string p) {
        while (!p.empty() && p.back() == '/') p.pop_back();
        return p;
    };
    return x->scheme == y->scheme && x->host == y->host && x->port == y->port &&
           path(x->path_query) == path(y->path_query);
}

std::string computer_name() {
    auto name = shell::computer_name();
    return name ? std::move(name).value() : std::string("PC");
}

std::string client_name() {
    // The two escapes are the UTF-8 bytes of the middle dot; the space after them also ends the
    // second escape, which would otherwise swallow a following hex digit.
    return "Norvane \xC2\xB7 " + computer_name();
}

Verified verify_server(const std::string& base_url, Credentials credentials, const gotify::CancelFlag* cancel,
                       const ServerTrust& trust) {
    Verified out;
    std::string token = std::move(credentials.token);
    // Health comes first so that a wrong address fails before a password or token is sent to it.
    out.outcome = gotify::check_health(base_url, trust, cancel);
    if (!out.outcome.ok()) return out;
    if (credentials.sign_in) {
        auto signed_in =
            gotify::sign_in(base_url, credentials.user, credentials.password, client_name(), trust, cancel);
        credentials.password.clear();
        if (!signed_in.outcome.ok()) {
            out.outcome = signed_in.outcome;
            return out;
        }
        token = std::move(signed_in.token);
    }
    credentials.password.clear();
    out.outcome = gotify::check_token(base_url, token, trust, cancel);
    if (out.outcome.ok()) {
        auto whose = gotify::token_user(base_url, token, trust, cancel);
        // A failed lookup does not fail the check; for a pasted token the fallback is whatever
        // user the caller set, which may be empty.
        out.user = whose.outcome.ok() ? std::move(whose.name) : credentials.user;
    }
    // A cancel that came after the last answer still counts: the user said no.
    if (out.outcome.ok() && cancel && cancel->cancelled()) out.outcome = {gotify::SetupFailure::cancelled, "cancelled"};
    if (out.outcome.ok()) out.token = std::move(token);
    // After a failed token check the token was not handed over, so the local copy is wiped here.
    wipe(token);
    return out;
}

}  // namespace norvane::app
