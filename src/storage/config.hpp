#pragma once
// The user configuration "config.json": the servers and the notification, start-up and
// appearance preferences. Never cached: every user loads it, changes it and saves it again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/server_trust.hpp"

namespace norvane::storage {

struct ServerEntry {
    std::string id;
    std::string name;
    std::string base_url;
    std::string token;
    bool enabled = true;
    // "trusted_certificate_sha256" and "ca_file": written only when set, so that a file without
    // them keeps its layout and older versions, which pass over keys they do not know, read it.
    ServerTrust trust;
    // "user": the account the token belongs to, as the server names it; empty when unknown (an
    // entry of an older version). Written only when known. It tells two entries of one address
    // apart and fills in the user name when the server asks to sign in again.
    std::string user = {};

    bool operator==(const ServerEntry&) const = default;
};

struct AppConfig {
    std::uint32_t version = 1;
    std::vector<ServerEntry> servers;
    std::optional<std::string> selected_server;
    std::string appearance = "dark";
    bool desktop_notifications = true;
    bool sound = true;
    bool notify_high = true;
    bool notify_max = true;
    bool notifications_paused = false;
    bool start_with_windows = false;
    bool start_minimized = false;
    bool close_to_tray = true;
    // Pictures of markdown messages and of the extras are fetched only when this is on.
    bool load_remote_images = false;
    // "紧凑消息密度": one-line cards with less padding, so that more of the feed fits.
    bool compact_cards = false;
    // How many messages the local history keeps per server ("保留消息"); 0 keeps every one. Read
    // only: the window does not write it yet, and a save keeps what the file says.
    std::uint32_t keep_messages = 10'000;

    bool operator==(const AppConfig&) const = default;
};

// Never fails: a missing, unreadable or non-UTF-8 file gives the defaults silently, a malformed
// one gives the defaults with a warning naming the file and the problem's line and column.
AppConfig load_config();

// Writes through a temporary sibling and a rename. A target that does not read as a valid
// configuration is first kept as "config.json.bak". The error text is the system's description.
Status save_config(const AppConfig& config);

// Strict reading: exact keys, no duplicates, strict types; the error names line and column.
Result<AppConfig> config_from_text(std::string_view text);

// The exact written layout (two-space indent, fields in declaration order, no trailing newline).
std::string config_to_text(const AppConfig& config);

// What the window edits of one server; the id is the program's own.
struct ServerFields {
    std::string name;
    std::string base_url;
    std::string token;
    bool enabled = true;
    std::string user = {};  // empty: the entry keeps no "user"
};

// Edits of the server list. Unlike save_config they keep the rest of the file as it is: every
// other key, keys this program does not know (in the file and in its entries), the other entries
// and their order. A file that does not read as valid is replaced by the defaults plus the edit
// (its old content kept as "config.json.bak", as at every save). Entries are found by id; with
// several entries of one id the first counts, as it does when the active server is chosen.

// Appends the server and returns its new id: `id_hint` made safe ("server" when nothing is
// left), then "-2", "-3", ... until no entry of the file has it. `select` makes it the active one.
Result<std::string> add_server(const ServerFields& server, std::string_view id_hint, bool select);
// Replaces name, base_url, token and enabled of the entry; an error when no entry has the id.
Status update_server(std::string_view id, const ServerFields& server);
// Removes the entry. When it was the selected one, the selection goes to null, so the first
// enabled entry is active. An error when no entry has the id.
Status remove_server(std::string_view id);
// Sets (or, with an empty field, removes) "trusted_certificate_sha256" and "ca_file" of the
// entry; the fingerprint is stored as 64 lower-case hex digits. An error when no entry has the id
// or the fingerprint is no SHA-256 in hex.
Status set_server_trust(std::string_view id, const ServerTrust& trust);
// Sets selected_server (null for none); an error when an id is given that no entry has.
Status select_server(const std::optional<std::string>& id);

// The id `add_server` would pick among `taken`.
std::string unique_server_id(std::string_view id_hint, const std::vector<std::string>& taken);

}  // namespace norvane::storage
