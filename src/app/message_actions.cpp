#include "app/message_actions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/background.hpp"
#include "app/history.hpp"
#include "app/finding.hpp"
#include "feed/markdown.hpp"
#include "gotify/api.hpp"
#include "log/log.hpp"
#include "shell/url.hpp"
#include "storage/config.hpp"
#include "words/words.hpp"

namespace norvane::app {
namespace {

constexpr log::Logger logger{"norvane::app::message_actions"};

using DeleteResult = gotify::GotifyClient::DeleteResult;

// The server the feed came from, or why nothing can be deleted there.
std::optional<ServerConnection> delete_target(AppContext& ctx) {
    if (ctx.session.server_feed && ctx.session.server) return ctx.session.server;
    return std::nullopt;
}

// Runs `call` against the server on a thread of its own; `done` gets its result on the UI thread
// while that server is still the active one (a switch meanwhile drops it).
bool delete_in_background(AppContext& ctx, const ServerConnection& server,
                          std::function<DeleteResult(gotify::GotifyClient&)> call,
                          std::function<void(AppContext&, DeleteResult)> done) {
    ctx.session.delete_in_flight = true;
    if (auto w = ctx.window.lock()) w->set_deleting(true);
    const bool started = run_for_session<DeleteResult>(
        ctx, "delete", false,
        [server, call = std::move(call)] {
            auto client = gotify::GotifyClient::create(server.base_url, server.token, server.trust);
            if (!client) {
                DeleteResult r;
                r.error = client.error();
                r.words = words::fill(words::Word::cannot_reach_server, {client.error()});
                return r;
            }
            return call(*client);
        },
        [done = std::move(done)](AppContext& c, DeleteResult r) {
            c.session.delete_in_flight = false;
            if (auto w = c.window.lock()) w->set_deleting(false);
            done(c, std::move(r));
        });
    if (!started) {
        ctx.session.delete_in_flight = false;
        if (auto w = ctx.window.lock()) w->set_deleting(false);
    }
    return started;
}

// The row of message `id` in the visible list.
const feed::MessageRow* visible_row(const AppContext& ctx, std::int64_t id) {
    const auto at = ctx.rows.visible_messages->index_of(id);
    return at ? &ctx.rows.visible_messages->at(*at) : nullptr;
}

// The highest id the feed holds: a clear of the whole server takes the rows up to it, not those
// that arrived after the request went out.
std::int64_t highest_loaded(const AppContext& ctx) {
    std::int64_t highest = 0;
    for (const auto& row : ctx.rows.all_messages->rows()) highest = std::max(highest, row->id);
    return highest;
}

// Which picture of a message's pane: its bigImageUrl, or the n-th of its markdown.
constexpr std::size_t kThePicture = static_cast<std::size_t>(-1);

// The cached picture on the pane of message `id`; one that does not decode is not kept, so
// that the next look fetches it again.
void show_picture(AppContext& ctx, std::int64_t id, const std::string& url, std::size_t n) {
    const std::string* bytes = ctx.pictures.find(url);
    auto w = ctx.window.lock();
    if (!bytes || !w) return;
    const bool shown = n == kThePicture ? w->set_detail_image(id, *bytes) : w->set_pane_picture(id, n, *bytes);
    if (!shown) ctx.pictures.forget(url);
}

// Through the REST client's bound (16 MiB, time-outs), into the session's cache.
void fetch_picture(AppContext& ctx, std::int64_t id, const std::string& url, std::size_t n) {
    if (ctx.pictures.find(url)) {
        show_picture(ctx, id, url, n);
        return;
    }
    if (ctx.pictures_in_flight.count(url)) return;
    ctx.pictures_in_flight[url] = true;
    const bool started = run_in_background<Result<std::string>>(
        ctx, [url] { return gotify::GotifyClient::fetch_public(url); },
        [id, url, n](AppContext& c, Result<std::string> got) {
            c.pictures_in_flight.erase(url);
            if (!got) {
                logger.warn("picture: fetch failed", {{"id", id}, {"url", url}, {"error", got.error()}});
                return;
            }
            logger.info("picture: fetched", {{"id", id}, {"bytes", got->size()}});
            c.pictures.put(url, std::move(*got));
            show_picture(c, id, url, n);
        });
    if (!started) {
        ctx.pictures_in_flight.erase(url);
        logger.warn("picture: no thread for the fetch", {{"id", id}});
    }
}

}  // namespace

void show_detail(AppContext& ctx, std::int64_t id) {
    auto w = ctx.window.lock();
    const feed::MessageRow* found = visible_row(ctx, id);
    if (!w || !found) return;
    const feed::MessageRow& row = *found;
    // Its pane is open: the message has been read.
    mark_shown(ctx, row.id);
    // The window holds the preference as saved: no file is read for a click.
    const bool remote = w->load_remote_images();
    // What the pane lays out is bounded: a markdown body beyond the bounds, or a plain body
    // too long for one text, goes in pieces that the pane makes only while they are in view.
    if (row.markdown) {
        feed::PaneBody pane = feed::pane_body(row.body, remote, row.id);
        if (pane.plain_because_of_size) {
            w->set_detail_chunks(row.id, feed::text_chunks(row.body), true);
        } else {
            w->set_detail(row.id, pane.markdown, feed::markdown_plain_text(row.body));
            // The markdown names its pictures; the program fetches them itself (at most eight).
            for (std::size_t n = 0; n < pane.pictures.size(); ++n) fetch_picture(ctx, row.id, pane.pictures[n], n);
        }
    } else if (row.body.size() > feed::max_markdown_bytes) {
        w->set_detail_chunks(row.id, feed::text_chunks(row.body), false);
    } else {
        w->set_detail(row.id, std::string());
    }
    if (!remote || row.image_url.empty()) return;
    fetch_picture(ctx, row.id, row.image_url, kThePicture);
}

void open_row_link(AppContext& ctx, std::int64_t id) {
    const feed::MessageRow* row = visible_row(ctx, id);
    if (!row || !row->has_link) return;
    if (row->link.empty() || !shell::open_url(row->link).ok())
        logger.warn("message link: url::open refused the URL", {{"id", id}, {"url", row->link}});
}

void open_message_link(AppContext&, const std::string& url) {
    if (auto opened = shell::open_url(url); !opened)
        logger.warn("link: the link rules refused the URL", {{"url", url}, {"error", opened.error()}});
    else
        logger.info("link: opened", {{"url", url}});
}

void remove_rows(AppContext& ctx, const std::function<bool(const feed::MessageRow&)>& gone) {
    // One notice per list, however many rows go: the window follows one removal or one reset. The
    // window follows the selected message by id: when it goes, its pane closes by itself.
    ctx.rows.visible_messages->remove_if(gone);
    ui::RowModel::Removal all = ctx.rows.all_messages->remove_if(gone);
    if (ctx.rows.all_messages->size() == 0)
        ctx.rows.ids.clear();
    else
        ctx.rows.ids.erase_all(std::move(all.ids));
    refresh_applications(ctx);
}

void delete_message(AppContext& ctx, std::int64_t id) {
    if (ctx.session.delete_in_flight || !visible_row(ctx, id)) return;
    auto server = delete_target(ctx);
    auto w = ctx.window.lock();
    if (!server) {
        if (w) w->set_detail_error(std::string(words::text(words::Word::demo_cannot_delete)));
        return;
    }
    if (w) w->set_detail_error("");
    logger.info("delete: message", {{"id", id}});
    const bool started = delete_in_background(
        ctx, *server, [id](gotify::GotifyClient& c) { return c.delete_message(id); },
        [id](AppContext& c, DeleteResult r) {
            if (r.gone()) {
                logger.info("delete: message removed", {{"id", id}, {"status", r.status}});
                remove_rows(c, [id](const feed::MessageRow& row) { return row.id == id; });
                forget_messages(c, {id});
                return;
            }
            logger.warn("delete: message failed", {{"id", id}, {"error", r.error}});
            auto win = c.window.lock();
            if (win && win->detail_id() == id) win->set_detail_error(r.words);
        });
    if (!started && w) w->set_detail_error(std::string(words::text(words::Word::delete_no_thread)));
}

void delete_all_messages(AppContext& ctx) {
    if (ctx.session.delete_in_flight) return;
    auto server = delete_target(ctx);
    if (!server) {
        logger.warn("delete: all messages asked for without a server feed");
        return;
    }
    logger.info("delete: all messages", {{"loaded", ctx.rows.all_messages->size()}});
    const std::int64_t up_to = highest_loaded(ctx);
    const bool started = delete_in_background(
        ctx, *server, [](gotify::GotifyClient& c) { return c.delete_all_messages(); },
        [up_to](AppContext& c, DeleteResult r) {
            if (!r.gone()) {
                logger.warn("delete: all messages failed", {{"error", r.error}});
                if (auto w = c.window.lock()) w->set_status_text(words::fill(words::Word::clear_failed, {r.words}));
                return;
            }
            logger.info("delete: all messages removed", {{"status", r.status}});
            remove_rows(c, [up_to](const feed::MessageRow& row) { return row.id <= up_to; });
            forget_all_messages(c);
        });
    if (!started) logger.warn("delete: no thread for the delete");
}

void delete_application_messages(AppContext& ctx, std::int64_t app_id) {
    if (ctx.session.delete_in_flight || app_id < 0) return;
    auto server = delete_target(ctx);
    if (!server) {
        logger.warn("delete: application messages asked for without a server feed", {{"app_id", app_id}});
        return;
    }
    logger.info("delete: application messages", {{"app_id", app_id}});
    const bool started = delete_in_background(
        ctx, *server, [app_id](gotify::GotifyClient& c) { return c.delete_application_messages(app_id); },
        [app_id](AppContext& c, DeleteResult r) {
            if (!r.gone()) {
                logger.warn("delete: application messages failed", {{"app_id", app_id}, {"error", r.error}});
                if (auto w = c.window.lock()) w->set_status_text(words::fill(words::Word::clear_failed, {r.words}));
                return;
            }
            logger.info("delete: application messages removed", {{"app_id", app_id}, {"status", r.status}});
            // The history drops the loaded ones now; stored ones not loaded leave with the next
            // fetched page that covers them.
            std::vector<std::int64_t> ids;
            for (const auto& row : c.rows.all_messages->rows())
                if (row->app_id == app_id) ids.push_back(row->id);
            remove_rows(c, [app_id](const feed::MessageRow& row) { return row.app_id == app_id; });
            forget_messages(c, std::move(ids));
        });
    if (!started) logger.warn("delete: no thread for the delete");
}

void remote_images_changed(AppContext& ctx) {
    // The pane of the selected message follows the preference at once.
    auto w = ctx.window.lock();
    if (w && w->selected_id() >= 0) show_detail(ctx, w->selected_id());
}

}  // namespace norvane::app
