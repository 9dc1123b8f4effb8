/*
 * Finds a picture for each server application in a disk cache or downloads it, then hands the map
 * of files to the visible message list. refresh_app_icons picks what to ask for from the session's
 * state and starts fetch_icons as a background job on copies; apply_icons then merges the results
 * into the session, the store and the list. show_stored_icons fills the list from the store's
 * paths, without a download. The maps they share are settled (the image last asked for), failed
 * (when it failed) and files (what is shown).
 */
#include "app/app_icons.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

#include "app/background.hpp"
#include "app/context.hpp"
#include "gotify/api.hpp"
#include "log/log.hpp"
#include "storage/file_io.hpp"
#include "storage/paths.hpp"
#include "storage/platform.hpp"
#include "store/store.hpp"
#include "ui/icon_image.hpp"

namespace norvane::app {
namespace {

namespace fs = std::filesystem;

constexpr log::Logger logger{"norvane::app::app_icons"};

constexpr std::size_t kMaxPathBytes = 512;

// Names files only, so a hash that spreads well is enough; it is the same on every platform.
std::string hash_hex(std::string_view text) {
    // Each byte is mixed in by xor and a multiplication that wraps at 64 bits. Changing either
    // constant renames the cached files, so those on disk would no longer be found.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit backwards, so small values keep their leading zeros and the name
    // is 16 characters long.
    for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = digits[h & 0xF];
    return out;
}

// Letters, digits and the four marks a URL carries unescaped; '%', ':', '?' and the backslash are
// therefore kept out of image paths.
bool plain_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '~';
}

bool usable_file(const fs::path& file) {
    std::error_code ec;
    // On an error file_size returns the largest value, which passes the test for > 0, so ec has to
    // be checked after it.
    return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec;
}

// Makes the folders down to `folder` (each private to the user on Linux).
Status make_folders(const fs::path& folder) {
    // Recurses up to the nearest existing ancestor, then creates downwards. The comparison with
    // the parent ends the recursion at the root, whose parent is itself.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        std::error_code ec;
        if (!fs::is_directory(folder.parent_path(), ec))
            if (auto made = make_folders(folder.parent_path()); !made) return made;
    }
    return storage::platform::make_folder(folder);
}

// Written through a temporary file of its own and a rename: a reader sees the whole picture or
// none, and two runs for the same picture (a session that started again meanwhile) never write
// into each other's temporary file.
Status write_icon(const fs::path& file, std::string_view png) {
    static std::atomic<std::uint64_t> next{0};
    fs::path temporary = file;
    // Gives "7-<hash>.png.0.tmp" for application 7: the name keeps the application's prefix, which
    // is how remove_older finds a leftover.
    temporary += "." + std::to_string(next.fetch_add(1)) + ".tmp";
    if (auto written = storage::platform::write_flushed(temporary, png); !written) {
        std::error_code ec;
        fs::remove(temporary, ec);
        return written;
    }
    auto replaced = storage::platform::replace_file(temporary, file);
    if (!replaced) {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    return replaced;
}

// The application's pictures other than `kept`: those of an earlier `image`, and a temporary
// file a crash left behind.
void remove_older(const fs::path& kept, std::int64_t app_id) {
    // The dash matters: "1-" matches the files of application 1 but not those of application 12.
    const std::string prefix = std::to_string(app_id) + "-";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kept.parent_path(), ec)) {
        const std::string name = storage::path_text(entry.path().filename());
        if (name.rfind(prefix, 0) != 0 || entry.path() == kept) continue;
        std::error_code gone;
        fs::remove(entry.path(), gone);
    }
}

// Looks for one picture, cheapest step first: path check, cached file, download, decoding,
// writing. The client is made at the first picture missing from the cache and reused for the rest
// of the run, so a run served from the cache makes none.
IconResult one_icon(std::optional<gotify::GotifyClient>& client, const ServerConnection& server, const fs::path& folder,
                    const IconWanted& want) {
    using Outcome = IconResult::Outcome;
    // Starts as failed, so a return that sets only the reason (no client, no folder, no written
    // file) leads to a later retry. Refused is set where asking again for the same image would not
    // help.
    IconResult r{want.app_id, want.image, Outcome::failed, {}, {}, 0};
    if (auto problem = icon_path_problem(want.image); !problem.empty()) {
        r.outcome = Outcome::refused;
        r.reason = problem;
        return r;
    }
    const fs::path file = icon_file(folder, server.id, want.app_id, want.image);
    if (usable_file(file)) {
        r.outcome = Outcome::cached;
        r.file = file;
        return r;
    }
    if (!client) {
        auto made = gotify::GotifyClient::create(server.base_url, server.token, server.trust);
        if (!made) {
            r.reason = made.error();
            return r;
        }
        client.emplace(std::move(made.value()));
    }
    bool settled = false;
    auto bytes = client->server_file(want.image, MAX_ICON_BYTES, &settled);
    if (!bytes) {
        r.outcome = settled ? Outcome::refused : Outcome::failed;
        r.reason = bytes.error();
        return r;
    }
    r.bytes = bytes->size();
    // Checks the leading bytes before decoding, so other formats never reach icon_png.
    if (picture_kind(*bytes).empty()) {
        r.outcome = Outcome::refused;
        r.reason = "not a PNG, JPEG or GIF picture";
        return r;
    }
    const std::string png = ui::icon_png(*bytes, ICON_SIDE);
    if (png.empty()) {
        r.outcome = Outcome::refused;
        r.reason = "the picture does not decode, or is larger than " + std::to_string(ui::max_icon_source_side) +
                   " pixels a side";
        return r;
    }
    if (auto made = make_folders(file.parent_path()); !made) {
        r.reason = made.error();
        return r;
    }
    if (auto written = write_icon(file, png); !written) {
        r.reason = written.error();
        return r;
    }
    // Runs only once the new file is in place; a failed download or write leaves the earlier
    // picture on disk.
    remove_older(file, want.app_id);
    r.outcome = Outcome::fetched;
    r.file = file;
    return r;
}

void show_icons(AppContext& ctx) {
    ctx.rows.visible_messages->set_app_icons(ctx.session.icons.files);
}

void apply_icons(AppContext& ctx, const std::vector<IconResult>& results) {
    using Outcome = IconResult::Outcome;
    AppIcons& icons = ctx.session.icons;
    const bool history = ctx.store && ctx.session.server && !ctx.session.server->id.empty();
    // Indexed by the outcome's value; the summary log reads 0 to 3 as cached, fetched, refused,
    // failed, so the enum has to keep that order.
    std::size_t counts[4] = {};
    for (const IconResult& r : results) {
        ++counts[static_cast<std::size_t>(r.outcome)];
        // The application's `image` changed while this one was fetched: the later run decides.
        const auto settled = icons.settled.find(r.app_id);
        // For example, image "a" was being fetched when the server changed it to "b": settled now
        // holds "b", and the result for "a" is dropped here, though it is still counted.
        if (settled == icons.settled.end() || settled->second != r.image) continue;
        switch (r.outcome) {
            case Outcome::fetched:
                logger.info("icons: application picture cached", {{"app_id", r.app_id}, {"bytes", r.bytes}});
                [[fallthrough]];
            case Outcome::cached:
                icons.files[r.app_id] = r.file;
                icons.failed.erase(r.app_id);
                if (history) ctx.store->set_icon_path(ctx.session.server->id, r.app_id, storage::path_text(r.file));
                break;
            // The settled entry stays, so refresh_app_icons does not ask again until the
            // application's image changes.
            case Outcome::refused:
                logger.info("icons: application picture refused; none shown",
                            {{"app_id", r.app_id}, {"reason", r.reason}});
                icons.files.erase(r.app_id);
                break;
            case Outcome::failed:
                logger.warn("icons: application picture not fetched; asked again later",
                            {{"app_id", r.app_id}, {"error", r.reason}});
                icons.files.erase(r.app_id);
                // Without its settled entry the application can be asked for again; the failed
                // entry holds that back until ICON_RETRY_AFTER has passed.
                icons.settled.erase(r.app_id);
                icons.failed[r.app_id] = {r.image, std::chrono::steady_clock::now()};
                break;
        }
    }
    logger.info("icons: application pictures looked for",
                {{"cached", counts[0]}, {"fetched", counts[1]}, {"refused", counts[2]}, {"failed", counts[3]}});
    show_icons(ctx);
}

}  // namespace

// Returns an empty text when the path may be used, otherwise the reason it may not.
std::string icon_path_problem(std::string_view image) {
    if (image.empty()) return "no picture";
    if (image.size() > kMaxPathBytes) return "longer than " + std::to_string(kMaxPathBytes) + " bytes";
    for (char c : image)
        if (!plain_char(c) && c != '/') return "not a plain path under the server's address";
    if (image.front() == '/') return "not a relative path";
    std::size_t start = 0;
    // With <= a trailing slash is caught too: for "image/" the second round starts at 6, equal to
    // the size, and finds an empty segment.
    while (start <= image.size()) {
        const std::size_t end = std::min(image.find('/', start), image.size());
        const std::string_view segment = image.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return "a path segment that is empty, '.' or '..'";
        start = end + 1;
    }
    return {};
}

std::string_view picture_kind(std::string_view bytes) {
    // substr shortens the view when fewer bytes are there, so short or empty input simply fails to
    // match.
    if (bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) return "jpeg";
    if (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a") return "gif";
    return {};
}

// The image is part of the name, so a changed image misses the cache instead of finding the
// earlier picture.
fs::path icon_file(const fs::path& folder, std::string_view server_id, std::int64_t app_id, std::string_view image) {
    return folder / hash_hex(server_id) / (std::to_string(app_id) + "-" + hash_hex(image) + ".png");
}

std::optional<fs::path> icons_folder() {
    auto dir = storage::app_dir();
    if (!dir) return std::nullopt;
    return *dir / "icons";
}

// Gives one result per wanted picture, in the same order; a picture that fails does not stop the
// rest.
std::vector<IconResult> fetch_icons(const ServerConnection& server, const fs::path& folder,
                                    const std::vector<IconWanted>& wanted) {
    std::optional<gotify::GotifyClient> client;
    std::vector<IconResult> out;
    out.reserve(wanted.size());
    for (const IconWanted& want : wanted) out.push_back(one_icon(client, server, folder, want));
    return out;
}

void refresh_app_icons(AppContext& ctx, const std::vector<gotify::GotifyApplication>& apps) {
    if (!ctx.session.server) return;
    AppIcons& icons = ctx.session.icons;
    const auto now = std::chrono::steady_clock::now();
    std::vector<IconWanted> wanted;
    bool dropped = false;
    for (const auto& app : apps) {
        if (const auto it = icons.settled.find(app.id); it != icons.settled.end() && it->second == app.image) continue;
        // The limit holds back only applications not yet in settled; those already there can still
        // change their image. The capped flag keeps the warning to one.
        if (!icons.settled.contains(app.id) && icons.settled.size() >= MAX_ICON_APPS) {
            if (!icons.capped)
                logger.warn("icons: more applications than pictures asked for", {{"limit", MAX_ICON_APPS}});
            icons.capped = true;
            continue;
        }
        // Only the same image waits; a changed one is asked for at once.
        if (const auto it = icons.failed.find(app.id);
            it != icons.failed.end() && it->second.image == app.image && now - it->second.at < ICON_RETRY_AFTER)
            continue;
        // Marked before the job starts, so another refresh during the fetch does not ask for the
        // same picture twice.
        icons.settled[app.id] = app.image;
        // In the line below, erase stands before || so that it runs even when dropped is already
        // true.
        if (app.image.empty()) {
            // No picture now: whatever was shown for an earlier one goes.
            dropped = icons.files.erase(app.id) > 0 || dropped;
            continue;
        }
        wanted.push_back({app.id, app.image});
    }
    if (dropped) show_icons(ctx);
    if (wanted.empty()) return;
    const auto folder = icons_folder();
    if (!folder) {
        logger.warn("icons: no configuration folder; application pictures are not shown");
        return;
    }
    const ServerConnection server = *ctx.session.server;
    // The job captures copies, as the session may change while it runs. The list is copied, not
    // moved, because the branch for a failed start still needs it.
    const bool started = run_for_session<std::vector<IconResult>>(
        ctx, "application pictures", false,
        [server, folder = *folder, wanted] { return fetch_icons(server, folder, wanted); },
        [](AppContext& c, std::vector<IconResult> results) { apply_icons(c, results); });
    if (!started) {
        logger.warn("icons: no thread for the application pictures");
        // Undoes the marks made above, so the next refresh can ask again.
        for (const auto& w : wanted) icons.settled.erase(w.app_id);
    }
}

// Leaves settled alone, so a later refresh still checks each picture against the cache and the
// server.
void show_stored_icons(AppContext& ctx) {
    AppIcons& icons = ctx.session.icons;
    icons.files.clear();
    const auto folder = icons_folder();
    if (ctx.store && ctx.session.server && !ctx.session.server->id.empty() && folder) {
        const std::string& id = ctx.session.server->id;
        for (const auto& app : ctx.store->applications(id)) {
            if (app.icon_path.empty() || !icon_path_problem(app.image).empty()) continue;
            // Only the program's own name for that picture: the stored text names no other file.
            const fs::path file = icon_file(*folder, id, app.id, app.image);
            if (storage::path_text(file) == app.icon_path) icons.files[app.id] = file;
        }
    }
    // Called even when nothing was found, so pictures shown before are taken off the cards.
    show_icons(ctx);
}

void forget_server_icons(const std::string& server_id) {
    const auto folder = icons_folder();
    if (!folder) return;
    std::error_code ec;
    // Application 0 and the empty image only complete the call; parent_path drops that file name
    // and leaves the server's folder. A folder that does not exist is no error for remove_all.
    fs::remove_all(icon_file(*folder, server_id, 0, "").parent_path(), ec);
    if (ec) logger.warn("icons: a removed server's pictures could not be removed", {{"error", ec.message()}});
}

}  // namespace norvane::app
