#pragma once
// The applications' pictures: each application's `image` is fetched once from its server, checked
// and made again as a small PNG of the program's own, kept in the configuration folder's `icons/`
// (a folder per server, a file per application and picture), and shown on that application's
// cards and in the detail pane. What the server writes is untrusted: only a plain relative path
// under its base URL is fetched, at most MAX_ICON_BYTES, and only bytes that are a PNG, JPEG or
// GIF picture and decode are kept. The fetch and the disk run off the UI thread and come back
// through run_for_session, so a server no longer shown gets nothing of them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gotify/records.hpp"

namespace norvane::app {

struct AppContext;
struct ServerConnection;

// The most bytes a picture may have on the server; a larger one is not kept.
inline constexpr std::size_t MAX_ICON_BYTES = 1024 * 1024;
// The cached picture's largest side in pixels: a card shows it at 22, twice that on a dense screen.
inline constexpr int ICON_SIDE = 64;
// The most applications whose pictures one session asks for: a server that lists thousands of
// applications does not make the program fetch thousands of pictures.
inline constexpr std::size_t MAX_ICON_APPS = 256;
// A picture whose fetch failed without an answer that settles it (no connection, a server error)
// is asked for again with a later application list, but not sooner than this.
inline constexpr std::chrono::seconds ICON_RETRY_AFTER{60};

// What the session knows of its applications' pictures, by application id.
struct AppIcons {
    // The cached file of each application whose picture is on the disk: what the cards show.
    std::map<std::int64_t, std::filesystem::path> files;
    // The picture (the `image` value) found, refused or under way: not asked for again while the
    // session lasts, unless the application's `image` changes.
    std::map<std::int64_t, std::string> settled;
    // A picture whose fetch failed for now, and when.
    struct Failed {
        std::string image;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::int64_t, Failed> failed;
    // MAX_ICON_APPS was reached (said once).
    bool capped = false;
};

// Why `image` is not fetched; empty when it may be. It must be a relative path under the base
// URL made of plain segments (letters, digits, '.', '_', '-', '~'), no '.' or '..' segment, no
// empty one, no scheme, host, query, escape or backslash, and at most 512 bytes.
std::string icon_path_problem(std::string_view image);

// "png", "jpeg" or "gif" after the bytes' signature; empty for anything else.
std::string_view picture_kind(std::string_view bytes);

// Where the picture `image` of application `app_id` of the server `server_id` is cached:
// `<folder>/<hash of server_id>/<app_id>-<hash of image>.png`. Every part is made by the
// program, so no server or configuration text becomes a file name.
std::filesystem::path icon_file(const std::filesystem::path& folder, std::string_view server_id, std::int64_t app_id,
                                std::string_view image);
// The configuration folder's `icons`; none without a configuration folder.
std::optional<std::filesystem::path> icons_folder();

struct IconWanted {
    std::int64_t app_id = 0;
    std::string image;
};

struct IconResult {
    enum class Outcome {
        cached,   // the file was on the disk already: nothing fetched
        fetched,  // fetched, checked and written now
        refused,  // not to be fetched, or what came back is no usable picture (not asked again)
        failed,   // no answer, a server error, or the disk refused the file (asked again later)
    };
    std::int64_t app_id = 0;
    std::string image;
    Outcome outcome = Outcome::failed;
    std::filesystem::path file;  // cached and fetched
    std::string reason;          // refused and failed: English, for the log
    std::size_t bytes = 0;       // fetched: what the server sent
};

// Each wanted picture from the disk when it is there, otherwise fetched from the server (through
// the REST client's proxy and trust, one connection for all), checked and written as a 0600 file;
// the application's older pictures are removed. Blocking: on a background thread.
std::vector<IconResult> fetch_icons(const ServerConnection& server, const std::filesystem::path& folder,
                                    const std::vector<IconWanted>& wanted);

// The server's application list arrived (catch-up, reconnect, an unknown application id): the
// pictures not yet settled are looked for in the background and shown once they are cached. An
// application without `image` shows none. UI thread.
void refresh_app_icons(AppContext& ctx, const std::vector<gotify::GotifyApplication>& apps);

// At the start of a session: the pictures the history says are cached for the active server,
// shown from the first frame without asking the network; none without a server or history.
void show_stored_icons(AppContext& ctx);

// The server was removed from the configuration: its cached pictures go.
void forget_server_icons(const std::string& server_id);

}  // namespace norvane::app
