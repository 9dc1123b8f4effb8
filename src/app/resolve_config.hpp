#pragma once
// The configuration view that start-up, the restart refetch and the connection test share:
// the configuration on disk as of now, with the active server picked out.
#include <optional>
#include <string>

#include "storage/config.hpp"

namespace norvane::app {

struct ServerConnection {
    std::string base_url;
    std::string token;
    std::string name;  // as configured; may be empty
    std::string id;    // the entry's id in config.json: the server's key in the local history
    // What the user trusts for this server beyond the system's roots; every request and the
    // stream to it take it.
    ServerTrust trust;
};

// The configuration as read, its appearance and flags included, plus the server it picks: the
// flags are storage's own fields, so a new one needs no copying here.
struct ResolvedConfig : storage::AppConfig {
    std::optional<ServerConnection> server;
};

// The selected entry (enabled or not) when its id matches exactly, else the first enabled one.
ResolvedConfig resolve(const storage::AppConfig& config);
ResolvedConfig resolve_config();

// "host", "host:port" for a port other than the scheme's default, or the text unchanged when it
// is not a URL with a host.
std::string server_host_of(const std::string& base_url);

// How the sidebar names a server: its configured name, else its host.
std::string server_display_name(const ServerConnection& server);

}  // namespace norvane::app
