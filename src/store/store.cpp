#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "feed/search.hpp"
#include "store/impl.hpp"
#include "store/ranges.hpp"
#include "storage/file_io.hpp"
#include "storage/paths.hpp"

namespace norvane::store {

namespace {

constexpr const char* columns =
    "m.epoch, m.id, m.appid, m.title, m.body, m.priority, m.date, m.markdown, "
    "m.click_url, m.image_url, m.read";

StoredMessage read_message(const sql::Stmt& s, std::int64_t current_epoch) {
    StoredMessage m;
    m.key = {s.int64(0), s.int64(1)};
    m.appid = s.int64(2);
    m.title = s.text(3);
    m.message = s.text(4);
    m.priority = static_cast<std::int32_t>(s.int64(5));
    m.date = s.text(6);
    m.extras.markdown = s.int64(7) != 0;
    m.extras.click_url = s.text(8);
    m.extras.image_url = s.text(9);
    m.read = s.int64(10) != 0;
    m.before_reset = m.key.epoch < current_epoch;
    return m;
}

std::vector<StoredMessage> collect(sql::Stmt& s, std::int64_t current_epoch) {
    std::vector<StoredMessage> out;
    while (s.step() == SQLITE_ROW) out.push_back(read_message(s, current_epoch));
    return out;
}

std::size_t code_points(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One FTS5 phrase: the whole text, its quotes doubled, so that it matches as one substring.
std::string fts_phrase(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string like_pattern(std::string_view text) {
    std::string out = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

// The priorities of one class, as priority_class_of draws its borders.
std::pair<std::int64_t, std::int64_t> priority_bounds(feed::PriorityClass c) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    switch (c) {
        case feed::PriorityClass::low: return {lo, 0};
        case feed::PriorityClass::normal: return {1, 3};
        case feed::PriorityClass::high: return {4, 7};
        case feed::PriorityClass::max: return {8, hi};
    }
    return {lo, hi};
}

// Messages a short query looks at per call: trigrams need three characters, so one or two are
// found by scanning, and the scan is bounded so that a query that matches nothing stays quick.
constexpr std::int64_t short_query_scan = 10'000;

// Below this many index matches a text's matches are read and sorted rather than looked for
// among the newest messages.
constexpr std::int64_t few_matches_bound = 2'000;

// LIKE folds ASCII letters only; texts without them are compared with instr, which is quicker.
bool has_ascii_letter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

}  // namespace

Row row_from(const gotify::GotifyMessage& m) {
    return Row{m.id, m.appid, m.priority, m.date, m.title, m.message, gotify::read_extras(m.extras.root())};
}

bool same_instant(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const auto ta = feed::parse_rfc3339(a), tb = feed::parse_rfc3339(b);
    if (!ta || !tb) return false;
    const std::int64_t d = *ta > *tb ? *ta - *tb : *tb - *ta;
    return d <= same_instant_seconds;
}

// ---- memory

ServerState& MessageStore::Impl::server_locked(std::string_view name) {
    auto it = servers.find(name);
    if (it != servers.end()) return it->second;
    ServerState& s = servers[std::string(name)];
    s.sid = next_sid++;
    enqueue(op::Server{s.sid, std::string(name)});
    return s;
}

const ServerState* MessageStore::Impl::find_locked(std::string_view name) const {
    auto it = servers.find(name);
    return it == servers.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> MessageStore::Impl::sid_of(std::string_view name) const {
    std::lock_guard lock(state_mutex);
    const auto* s = find_locked(name);
    return s ? std::optional(s->sid) : std::nullopt;
}

std::optional<std::string> MessageStore::Impl::name_of_locked(std::int64_t sid) const {
    for (const auto& [name, s] : servers)
        if (s.sid == sid) return name;
    return std::nullopt;
}

void MessageStore::Impl::enqueue(Op o) {
    bool wake = false;
    {
        std::lock_guard lock(queue_mutex);
        if (!accepting) {
            if (auto* f = std::get_if<op::Flush>(&o)) f->done->set_value();
            return;
        }
        const bool flush = std::holds_alternative<op::Flush>(o);
        const bool live = std::holds_alternative<op::Live>(o);
        queue.push_back(std::move(o));
        if (!live) ++queued_other;
        // The writer waits for the first write, then for a full batch (or, while only live
        // messages wait, for another kind of write); waking it for every write of a burst would
        // only make it take the lock again and again.
        wake = queue.size() == 1 || queue.size() == options.batch_limit || flush || (!live && queued_other == 1);
    }
    if (wake) queue_wake.notify_one();
}

// ---- opening

MessageStore::MessageStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MessageStore::~MessageStore() {
    stop();
}

Result<std::unique_ptr<MessageStore>> MessageStore::open(const std::filesystem::path& file, StoreOptions options) {
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->options = std::move(options);
    impl->keep = impl->options.keep;
    auto db = open_database(file, impl->options, impl->report);
    if (!db.ok()) return Err(db.error());
    impl->writer_db = std::move(db).value();
    for (Reader* r : {&impl->quick, &impl->slow}) {
        auto reader = open_reader(file);
        if (!reader.ok()) return Err(reader.error());
        r->db = std::move(reader).value();
    }
    {
        sql::Stmt s(impl->writer_db, "SELECT sid, name, epoch FROM servers");
        while (s.step() == SQLITE_ROW) {
            ServerState& st = impl->servers[s.text(1)];
            st.sid = s.int64(0);
            st.epoch = s.int64(2);
            st.has_old = st.epoch > 0;
            impl->next_sid = std::max(impl->next_sid, st.sid + 1);
        }
        sql::Stmt r(impl->writer_db, "SELECT server, low, high FROM ranges ORDER BY server, low");
        while (r.step() == SQLITE_ROW) {
            for (auto& [name, st] : impl->servers)
                if (st.sid == r.int64(0)) st.ranges.push_back({r.int64(1), r.int64(2)});
        }
    }
    logger.info("store: opened", {{"file", storage::path_text(file)},
                                  {"servers", impl->servers.size()},
                                  {"state", open_state_name(impl->report.state)}});
    impl->start_writer();
    return std::unique_ptr<MessageStore>(new MessageStore(std::move(impl)));
}

const OpenReport& MessageStore::report() const {
    return impl_->report;
}
const std::filesystem::path& MessageStore::file() const {
    return impl_->file;
}

// ---- writes

void MessageStore::add_live(std::string_view server, gotify::GotifyMessage message) {
    std::lock_guard lock(impl_->state_mutex);
    const auto sid = impl_->server_locked(server).sid;
    impl_->enqueue(op::Live{sid, std::move(message)});
}

PageOutcome MessageStore::record_page(std::string_view server, const FetchedPage& page) {
    std::int64_t sid = 0, epoch = 0;
    {
        std::lock_guard lock(impl_->state_mutex);
        const auto& st = impl_->server_locked(server);
        sid = st.sid;
        epoch = st.epoch;
    }
    // The stored dates of the page's ids, read outside the state lock. A row still queued is not
    // seen; it came from this server moments ago, so its date is the server's.
    std::map<std::int64_t, std::string> known;
    {
        std::lock_guard lock(impl_->slow.mutex);
        sql::Stmt s(impl_->slow.db, "SELECT date FROM messages WHERE server = ? AND epoch = ? AND id = ?");
        for (const auto& m : page.messages) {
            s.reset();
            s.bind(1, sid).bind(2, epoch).bind(3, m.id);
            if (s.step() == SQLITE_ROW) known[m.id] = s.text(0);
        }
    }
    std::vector<Row> rows;
    rows.reserve(page.messages.size());
    for (const auto& m : page.messages) rows.push_back(row_from(m));

    // An empty newest page of a server we held pages of: every message was deleted on the
    // server. Its stored ones go, up to the highest id stored now (a live message queued since
    // the page was fetched is not yet written, so it stays).
    std::optional<std::int64_t> stored_top;
    if (!page.since && page.messages.empty()) {
        std::lock_guard lock(impl_->slow.mutex);
        sql::Stmt s(impl_->slow.db, "SELECT max(id) FROM messages WHERE server = ? AND epoch = ?");
        s.bind(1, sid).bind(2, epoch);
        if (s.step() == SQLITE_ROW && !s.is_null(0)) stored_top = s.int64(0);
    }

    std::lock_guard lock(impl_->state_mutex);
    ServerState& st = impl_->server_locked(server);
    PageOutcome out;
    // The highest id a page covered; 0 and `held` false before the first one.
    bool held = !st.ranges.empty();
    const std::int64_t held_high = held ? st.ranges.back().high : 0;
    std::int64_t newest = 0, lowest = 0;
    for (const auto& m : page.messages) {
        newest = std::max(newest, m.id);
        lowest = lowest == 0 ? m.id : std::min(lowest, m.id);
    }
    if (st.epoch == epoch) {
        for (const auto& m : page.messages) {
            auto it = known.find(m.id);
            if (it != known.end() && !same_instant(it->second, m.date)) {
                out.reset = true;
                out.reset_reason = "message " + std::to_string(m.id) + " came back with another date";
                break;
            }
        }
        if (!out.reset && !page.since && held && !page.messages.empty()) {
            // The newest message being one we hold means messages above it were deleted; any
            // other newest below the held ids means the ids started again. A server with no
            // message at all says neither: it was emptied, and its ids go on where they were.
            if (newest < held_high && known.count(newest) == 0) {
                out.reset = true;
                out.reset_reason = "newest id " + std::to_string(newest) + " is below the highest held id " +
                                   std::to_string(held_high);
            }
        }
    }
    if (out.reset) {
        st.epoch += 1;
        st.ranges = reset_ranges();
        st.has_old = true;
        held = false;
        logger.warn("store: server ids started again; older messages kept as before the reset",
                    {{"server", server}, {"reason", out.reset_reason}, {"epoch", st.epoch}});
        impl_->enqueue(op::Reset{st.sid, st.epoch, out.reset_reason});
    }

    std::optional<IdRange> cover;
    const bool last = page.last || page.messages.empty();
    if (page.since) {
        const std::int64_t high = *page.since - 1;
        const std::int64_t low = last ? 0 : lowest;
        if (low <= high) cover = IdRange{low, high};
    } else if (!page.messages.empty()) {
        cover = IdRange{last ? 0 : lowest, held ? std::max(newest, held_high) : newest};
    } else if (held && st.epoch == epoch) {
        // Everything up to the highest id held or stored is known to be gone: the writer drops
        // what the store has in it, and the ids stay held, so that what comes next is news and
        // an id below them is still taken for a reset.
        cover = IdRange{0, std::max(held_high, stored_top.value_or(0))};
        logger.info("store: the server holds no messages; its stored ones are dropped and its ids go on",
                    {{"server", server}, {"up_to", cover->high}, {"epoch", st.epoch}});
    }
    if (cover && !last) {
        // A page that ends right above a held range without reaching into it joins the two
        // unchecked: a server whose ids started again and has as many messages as were held
        // would pass for the old one. One id stays open instead, so that the next page reaches
        // into the held range and its dates are compared.
        for (const auto& r : st.ranges) {
            if (r.high < cover->low && cover->low - r.high == 1 && cover->low < cover->high) {
                cover->low += 1;
                break;
            }
        }
    }
    if (cover) add_range(st.ranges, *cover);

    std::optional<std::int64_t> drop_above;
    if (!page.since && !page.messages.empty())
        drop_above = newest > std::numeric_limits<std::int64_t>::max() - untrusted_above_newest
                         ? std::numeric_limits<std::int64_t>::max()
                         : newest + untrusted_above_newest;
    impl_->enqueue(op::Page{st.sid, st.epoch, std::move(rows), page.read, cover, drop_above});
    return out;
}

void MessageStore::put_applications(std::string_view server, std::vector<StoredApplication> apps) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->enqueue(op::Apps{impl_->server_locked(server).sid, std::move(apps)});
}

void MessageStore::set_icon_path(std::string_view server, std::int64_t app_id, std::string path) {
    std::lock_guard lock(impl_->state_mutex);
    impl_->enqueue(op::Icon{impl_->server_locked(server).sid, app_id, std::move(path)});
}

void MessageStore::mark_read(std::string_view server, std::vector<std::int64_t> ids) {
    if (auto sid = impl_->sid_of(server)) impl_->enqueue(op::MarkRead{*sid, std::move(ids), false});
}

void MessageStore::mark_all_read(std::string_view server) {
    if (auto sid = impl_->sid_of(server)) impl_->enqueue(op::MarkRead{*sid, {}, true});
}

void MessageStore::remove(std::string_view server, std::vector<std::int64_t> ids) {
    if (auto sid = impl_->sid_of(server)) impl_->enqueue(op::Remove{*sid, std::move(ids), false});
}

void MessageStore::remove_all(std::string_view server) {
    if (auto sid = impl_->sid_of(server)) impl_->enqueue(op::Remove{*sid, {}, true});
}

void MessageStore::forget_server(std::string_view server) {
    std::lock_guard lock(impl_->state_mutex);
    auto it = impl_->servers.find(server);
    if (it == impl_->servers.end()) return;
    impl_->enqueue(op::Forget{it->second.sid});
    impl_->servers.erase(it);
}

void MessageStore::set_keep(std::int64_t keep) {
    impl_->keep = keep < 0 ? keep_all : keep;
    impl_->enqueue(op::Keep{});
}

void MessageStore::flush() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    impl_->enqueue(op::Flush{done});
    future.wait();
}

void MessageStore::stop() {
    {
        std::lock_guard lock(impl_->queue_mutex);
        impl_->stopping = true;
    }
    impl_->queue_wake.notify_one();
    if (impl_->writer.joinable()) impl_->writer.join();
}

// ---- reads

namespace {

std::int64_t current_epoch(const MessageStore::Impl& impl, std::string_view server, std::int64_t& sid) {
    std::lock_guard lock(impl.state_mutex);
    const auto* s = impl.find_locked(server);
    if (!s) return -1;
    sid = s->sid;
    return s->epoch;
}

}  // namespace

std::vector<StoredMessage> MessageStore::newest(std::string_view server, std::size_t count) const {
    std::int64_t sid = 0;
    const auto epoch = current_epoch(*impl_, server, sid);
    if (epoch < 0) return {};
    std::lock_guard lock(impl_->quick.mutex);
    sql::Stmt s(impl_->quick.db, std::string("SELECT ") + columns +
                                     " FROM messages m WHERE m.server = ? ORDER BY m.epoch DESC, m.id DESC LIMIT ?");
    s.bind(1, sid).bind(2, static_cast<std::int64_t>(count));
    return collect(s, epoch);
}

std::vector<StoredMessage> MessageStore::older(std::string_view server, MessageKey before, std::size_t count) const {
    std::int64_t sid = 0;
    const auto epoch = current_epoch(*impl_, server, sid);
    if (epoch < 0) return {};
    std::lock_guard lock(impl_->slow.mutex);
    sql::Stmt s(impl_->slow.db, std::string("SELECT ") + columns +
                                    " FROM messages m WHERE m.server = ? AND (m.epoch, m.id) < (?, ?)"
                                    " ORDER BY m.epoch DESC, m.id DESC LIMIT ?");
    s.bind(1, sid).bind(2, before.epoch).bind(3, before.id).bind(4, static_cast<std::int64_t>(count));
    return collect(s, epoch);
}

namespace {

// `count_sql` counts rows of the one server bound to its only parameter.
std::int64_t count_of_server(MessageStore::Impl& impl, std::string_view server, const char* count_sql) {
    auto sid = impl.sid_of(server);
    if (!sid) return 0;
    std::lock_guard lock(impl.quick.mutex);
    sql::Stmt s(impl.quick.db, count_sql);
    s.bind(1, *sid);
    return s.step() == SQLITE_ROW ? s.int64(0) : 0;
}

}  // namespace

std::int64_t MessageStore::unread_count(std::string_view server) const {
    return count_of_server(*impl_, server, "SELECT count(*) FROM messages WHERE server = ? AND read = 0");
}

std::int64_t MessageStore::message_count(std::string_view server) const {
    return count_of_server(*impl_, server, "SELECT count(*) FROM messages WHERE server = ?");
}

std::vector<StoredApplication> MessageStore::applications(std::string_view server) const {
    auto sid = impl_->sid_of(server);
    if (!sid) return {};
    std::lock_guard lock(impl_->quick.mutex);
    sql::Stmt s(impl_->quick.db,
                "SELECT id, name, description, image, icon_path FROM applications WHERE server = ? ORDER BY id");
    s.bind(1, *sid);
    std::vector<StoredApplication> out;
    while (s.step() == SQLITE_ROW) out.push_back({s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    return out;
}

SearchPage MessageStore::search(std::string_view server, const SearchRequest& request) const {
    std::int64_t sid = 0;
    const auto epoch = current_epoch(*impl_, server, sid);
    if (epoch < 0 || request.limit == 0) return {};
    // Taken as typed, as the window's own search takes it.
    const std::string_view text = request.text;
    const bool has_text = !text.empty();
    const bool short_text = has_text && code_points(text) < 3;

    // Applications whose name holds the text: few, so folded and compared here.
    std::vector<std::int64_t> app_hits;
    if (has_text) {
        const std::string folded = feed::fold_case(text);
        for (const auto& app : applications(server))
            if (feed::fold_case(app.name).find(folded) != std::string::npos) app_hits.push_back(app.id);
    }
    const auto after = request.before.value_or(
        MessageKey{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()});

    std::lock_guard lock(impl_->slow.mutex);
    sql::Db& db = impl_->slow.db;

    // A short text is found by scanning, a stretch of `short_query_scan` messages per call: the
    // scan stops at the key of the stretch's last message.
    std::optional<MessageKey> floor;
    bool more_below_floor = false;
    if (short_text) {
        sql::Stmt edge(db,
                       "SELECT epoch, id FROM messages WHERE server = ? AND (epoch, id) < (?, ?)"
                       " ORDER BY epoch DESC, id DESC LIMIT 1 OFFSET ?");
        edge.bind(1, sid).bind(2, after.epoch).bind(3, after.id).bind(4, short_query_scan - 1);
        if (edge.step() == SQLITE_ROW) {
            floor = MessageKey{edge.int64(0), edge.int64(1)};
            sql::Stmt more(db, "SELECT 1 FROM messages WHERE server = ? AND (epoch, id) < (?, ?) LIMIT 1");
            more.bind(1, sid).bind(2, floor->epoch).bind(3, floor->id);
            more_below_floor = more.step() == SQLITE_ROW;
        }
    }

    // A long text with few matches is read from the index's matches and sorted; one with many
    // is found faster walking the newest messages, since the first page fills soon.
    bool few_matches = false;
    if (has_text && !short_text && app_hits.empty()) {
        sql::Stmt count(db, "SELECT count(*) FROM (SELECT 1 FROM messages_fts WHERE messages_fts MATCH ? LIMIT ?)");
        count.bind(1, fts_phrase(text)).bind(2, few_matches_bound);
        few_matches = count.step() == SQLITE_ROW && count.int64(0) < few_matches_bound;
    }

    // Only fixed fragments and numbered parameters go into the SQL; the values are bound below.
    std::string q = std::string("SELECT ") + columns + " FROM messages m WHERE ";
    // The unary plus keeps the planner off the server index, so that it starts from the matches.
    q += few_matches ? "+m.server = ?1" : "m.server = ?1";
    q += " AND (m.epoch, m.id) < (?2, ?3)";
    if (floor) q += " AND (m.epoch, m.id) >= (?4, ?5)";
    if (request.app_id) q += " AND m.appid = ?6";
    if (request.priority) q += " AND m.priority BETWEEN ?7 AND ?8";
    int next_param = 10;
    if (has_text) {
        if (!short_text)
            q += " AND (m.rid IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?9)";
        else if (has_ascii_letter(text))
            q += " AND (m.title LIKE ?9 ESCAPE '\\' OR m.body LIKE ?9 ESCAPE '\\'";
        else
            q += " AND (instr(m.title, ?9) > 0 OR instr(m.body, ?9) > 0";
        if (!app_hits.empty()) {
            q += " OR m.appid IN (";
            for (std::size_t i = 0; i < app_hits.size(); ++i) q += (i ? ", ?" : "?") + std::to_string(next_param++);
            q += ")";
        }
        q += ")";
    }
    q += " ORDER BY m.epoch DESC, m.id DESC LIMIT ?" + std::to_string(next_param);

    sql::Stmt s(db, q);
    if (!s) {
        logger.warn("store: search statement failed", {{"error", db.error()}});
        return {};
    }
    s.bind(1, sid).bind(2, after.epoch).bind(3, after.id);
    if (floor) s.bind(4, floor->epoch).bind(5, floor->id);
    if (request.app_id) s.bind(6, *request.app_id);
    if (request.priority) {
        const auto [lo, hi] = priority_bounds(*request.priority);
        s.bind(7, lo).bind(8, hi);
    }
    if (has_text) {
        if (!short_text)
            s.bind(9, fts_phrase(text));
        else
            s.bind(9, has_ascii_letter(text) ? like_pattern(text) : std::string(text));
    }
    for (std::size_t i = 0; i < app_hits.size(); ++i) s.bind(10 + static_cast<int>(i), app_hits[i]);
    s.bind(next_param, static_cast<std::int64_t>(request.limit));

    SearchPage page;
    page.rows = collect(s, epoch);
    if (page.rows.size() == request.limit)
        page.next = page.rows.back().key;
    else if (floor && more_below_floor)
        page.next = floor;
    return page;
}

// ---- ranges

std::vector<IdRange> MessageStore::held_ranges(std::string_view server) const {
    std::lock_guard lock(impl_->state_mutex);
    const auto* s = impl_->find_locked(server);
    return s ? s->ranges : std::vector<IdRange>{};
}

std::optional<std::int64_t> MessageStore::held_top(std::string_view server) const {
    std::lock_guard lock(impl_->state_mutex);
    const auto* s = impl_->find_locked(server);
    if (!s || s->ranges.empty()) return std::nullopt;
    return s->ranges.back().high;
}

std::vector<Hole> MessageStore::holes(std::string_view server) const {
    std::lock_guard lock(impl_->state_mutex);
    const auto* s = impl_->find_locked(server);
    return s ? holes_of(s->ranges) : std::vector<Hole>{};
}

std::int64_t MessageStore::epoch(std::string_view server) const {
    std::lock_guard lock(impl_->state_mutex);
    const auto* s = impl_->find_locked(server);
    return s ? s->epoch : 0;
}

// ---- helpers

const char* open_state_name(OpenState state) {
    switch (state) {
        case OpenState::opened: return "opened";
        case OpenState::created: return "created";
        case OpenState::set_aside_corrupt: return "set_aside_corrupt";
        case OpenState::set_aside_newer: return "set_aside_newer";
        case OpenState::set_aside_locked: return "set_aside_locked";
    }
    return "unknown";
}

std::optional<std::filesystem::path> default_database_path() {
    auto dir = storage::app_dir();
    if (!dir) return std::nullopt;
    if (!storage::create_folders(*dir).ok()) return std::nullopt;
    return *dir / std::string(database_name);
}

feed::MessageRow row_of(const StoredMessage& message, const gotify::AppNames& names, std::int64_t now) {
    gotify::GotifyMessage m;
    m.id = message.key.id;
    m.appid = message.appid;
    m.message = message.message;
    m.title = message.title;
    m.priority = message.priority;
    m.date = message.date;
    return gotify::message_row(m, message.extras, names, now);
}

gotify::AppNames app_names(const std::vector<StoredApplication>& apps) {
    gotify::AppNames names;
    for (const auto& a : apps) names.insert_or_assign(a.id, gotify::GotifyApplication{a.id, a.name, a.description, 0});
    return names;
}

}  // namespace norvane::store
