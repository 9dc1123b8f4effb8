#pragma once
// The checks of a server before it is saved, and how the window words their outcome.
#include <string>
#include <string_view>

#include "common/secret.hpp"
#include "gotify/sign_in.hpp"

namespace norvane::app {

// What failed, as the server dialog says it; empty for success.
std::string setup_words(const gotify::SetupOutcome& outcome);

// Non-empty for a plain-http address whose host is not this computer (localhost, 127.0.0.0/8, ::1):
// the token would cross the network unencrypted.
std::string plain_http_warning(std::string_view base_url);

// This computer's name (the shell's), or "PC" when the system gives none that is text.
std::string computer_name();

// "Norvane · {computer name}": the name of the client that signing in makes on the server.
std::string client_name();

struct Verified {
    gotify::SetupOutcome outcome;
    std::string token;  // the token to save: the one given, or the one signing in made
    // Whose token it is, as the server names the user; the name signed in with when the server
    // does not say. Empty when neither is known.
    std::string user;
};

// Whether two addresses name one server: scheme, host (as the URL rules write it) and port, and
// the path without its trailing slashes. "https://Push.Example.org:443/" and
// "https://push.example.org" are one; http and https, or two paths, are two.
bool same_server_address(std::string_view a, std::string_view b);

// How the dialog gets in: by signing in with a user name and password, or with a pasted token.
struct Credentials {
    bool sign_in = false;
    std::string user;
    Secret password;
    std::string token;
};

// Blocking, for a worker thread: /health, then signing in (the password is wiped once the
// request is sent), then a request with the token, then whose token it is (an answer that does
// not say leaves the user as signed in with). `cancel` (the dialog's 取消) stops whichever
// request runs; a check cancelled at any point reports `cancelled` and hands back no token, so
// that nothing is saved after it. Every request trusts the system's roots plus `trust`.
Verified verify_server(const std::string& base_url, Credentials credentials, const gotify::CancelFlag* cancel = nullptr,
                       const ServerTrust& trust = {});

}  // namespace norvane::app
