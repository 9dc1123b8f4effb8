// The writer thread: every write of the store, in the order it was asked for, committed in
// batched transactions. Retention runs here too, after each batch.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <unordered_set>

#include "common/thread_name.hpp"
#include "store/impl.hpp"
#include "storage/file_io.hpp"
#include "store/ranges.hpp"

namespace norvane::store {

namespace {

// The prepared statements of the writer connection, made once.
struct Statements {
    explicit Statements(const sql::Db& db)
        : ensure_server(db, "INSERT OR IGNORE INTO servers(sid, name, epoch) VALUES (?, ?, 0)"),
          insert(db,
                 "INSERT INTO messages(server, epoch, id, appid, priority, read, date, title, body, markdown,"
                 " click_url, image_url) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                 " ON CONFLICT(server, epoch, id) DO NOTHING"),
          date_of(db, "SELECT date FROM messages WHERE server = ? AND epoch = ? AND id = ?"),
          old_copy(db, "SELECT rid, date, epoch FROM messages WHERE server = ? AND epoch < ? AND id = ?"),
          delete_rid(db, "DELETE FROM messages WHERE rid = ?"),
          max_rid(db, "SELECT coalesce(max(rid), 0) FROM messages"),
          index_new(db,
                    "INSERT INTO messages_fts(rowid, title, body) SELECT rid, title, body FROM messages WHERE rid > ?"),
          ids_between(db, "SELECT id FROM messages WHERE server = ? AND epoch = ? AND id BETWEEN ? AND ?"),
          ids_above(db, "SELECT id FROM messages WHERE server = ? AND epoch = ? AND id > ?"),
          delete_one(db, "DELETE FROM messages WHERE server = ? AND epoch = ? AND id = ?"),
          delete_all(db, "DELETE FROM messages WHERE server = ?"),
          clear_ranges(db, "DELETE FROM ranges WHERE server = ?"),
          add_range(db, "INSERT INTO ranges(server, low, high) VALUES (?, ?, ?)"),
          set_epoch(db, "UPDATE servers SET epoch = ? WHERE sid = ?"),
          old_read(db, "UPDATE messages SET read = 1 WHERE server = ? AND epoch < ? AND read = 0"),
          read_one(db, "UPDATE messages SET read = 1 WHERE server = ? AND epoch = ? AND id = ? AND read = 0"),
          read_all(db, "UPDATE messages SET read = 1 WHERE server = ? AND read = 0"),
          put_app(db,
                  "INSERT INTO applications(server, id, name, description, image, icon_path)"
                  " VALUES (?, ?, ?, ?, ?, NULL) ON CONFLICT(server, id) DO UPDATE SET name = excluded.name,"
                  " description = excluded.description,"
                  " icon_path = CASE WHEN image = excluded.image THEN icon_path ELSE NULL END,"
                  " image = excluded.image"),
          app_ids(db, "SELECT id FROM applications WHERE server = ?"),
          drop_app(db, "DELETE FROM applications WHERE server = ? AND id = ?"),
          set_icon(db, "UPDATE applications SET icon_path = ? WHERE server = ? AND id = ?"),
          count(db, "SELECT count(*) FROM messages WHERE server = ?"),
          oldest(db, "SELECT epoch, id FROM messages WHERE server = ? ORDER BY epoch, id LIMIT ?"),
          trim(db,
               "DELETE FROM messages WHERE rid IN"
               " (SELECT rid FROM messages WHERE server = ? ORDER BY epoch, id LIMIT ?)"),
          lowest_current(db, "SELECT min(id) FROM messages WHERE server = ? AND epoch = ?"),
          forget_apps(db, "DELETE FROM applications WHERE server = ?"),
          forget_server(db, "DELETE FROM servers WHERE sid = ?"),
          all_sids(db, "SELECT sid FROM servers"),
          unread(db, "SELECT count(*) FROM messages WHERE server = ? AND read = 0") {}

    sql::Stmt ensure_server, insert, date_of, old_copy, delete_rid, max_rid, index_new, ids_between, ids_above,
        delete_one, delete_all, clear_ranges, add_range, set_epoch, old_read, read_one, read_all, put_app, app_ids,
        drop_app, set_icon, count, oldest, trim, lowest_current, forget_apps, forget_server, all_sids, unread;
};

// A statement that failed ends the batch: its transaction is rolled back as a whole.
struct BatchFailed {
    int code;
    std::string text;
};

int run(sql::Db& db, sql::Stmt& s) {
    const int rc = s.step();
    s.reset();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw BatchFailed{rc, db.error()};
    return rc;
}

class Batch {
public:
    Batch(MessageStore::Impl& impl, Statements& st) : impl_(impl), st_(st), db_(impl.writer_db) {}

    // Rows get ids above every existing one, so the rows above the mark taken when the batch
    // began are exactly its new ones.
    void begin() { indexed_up_to_ = max_rid(); }

    // Adds the batch's new rows to the full-text index in one statement. Runs before anything is
    // deleted, so that the delete trigger only ever removes rows the index holds.
    void index_new_rows() {
        const std::int64_t top = max_rid();
        if (top <= indexed_up_to_) return;
        st_.index_new.bind(1, indexed_up_to_);
        run(db_, st_.index_new);
        indexed_up_to_ = top;
    }

    void apply(Op& o) {
        std::visit([this](auto& x) { do_op(x); }, o);
    }

    void retention() {
        const std::int64_t keep = impl_.keep;
        if (keep <= 0) {
            // Rows added while everything is kept are not counted into the bounds: they go.
            impl_.stored_bound.clear();
            return;
        }
        index_new_rows();
        for (std::int64_t sid : touched_) {
            const auto added = inserted_.find(sid);
            const std::int64_t more = added == inserted_.end() ? 0 : added->second;
            if (auto bound = impl_.stored_bound.find(sid);
                bound != impl_.stored_bound.end() && bound->second + more <= keep) {
                bound->second += more;
                continue;
            }
            st_.count.bind(1, sid);
            std::int64_t n = st_.count.step() == SQLITE_ROW ? st_.count.int64(0) : 0;
            st_.count.reset();
            impl_.stored_bound[sid] = std::min(n, keep);
            if (n <= keep) continue;
            const std::int64_t drop = n - keep;
            StoreEvent e{StoreEvent::Kind::trimmed, name_of(sid), {}, {}};
            st_.oldest.bind(1, sid).bind(2, drop);
            while (st_.oldest.step() == SQLITE_ROW) e.keys.push_back({st_.oldest.int64(0), st_.oldest.int64(1)});
            st_.oldest.reset();
            st_.trim.bind(1, sid).bind(2, drop);
            run(db_, st_.trim);
            // What was held below the oldest message kept is held no longer.
            const std::int64_t epoch = epoch_of(sid);
            const std::optional<std::int64_t> lowest = lowest_current_id(sid, epoch);
            {
                std::lock_guard lock(impl_.state_mutex);
                for (auto& [name, s] : impl_.servers)
                    if (s.sid == sid && s.epoch == epoch) cut_below(s.ranges, lowest ? &*lowest : nullptr);
            }
            auto& persisted = impl_.persisted_ranges[sid];
            cut_below(persisted, lowest ? &*lowest : nullptr);
            write_ranges(sid, persisted);
            held_changed_.insert(sid);
            logger.info("store: retention dropped the oldest messages",
                        {{"server", e.server}, {"dropped", drop}, {"keep", keep}});
            events_.push_back(std::move(e));
        }
    }

    // What the batch did to the held ranges and the unread counts, as events after its others:
    // read inside the transaction, so they are what it commits.
    void report_changes() {
        for (std::int64_t sid : held_changed_) events_.push_back({StoreEvent::Kind::held, name_of(sid), {}, {}});
        for (std::int64_t sid : touched_) {
            st_.unread.bind(1, sid);
            const std::int64_t n = st_.unread.step() == SQLITE_ROW ? st_.unread.int64(0) : 0;
            st_.unread.reset();
            auto [it, fresh] = impl_.reported_unread.try_emplace(sid, n);
            if (!fresh && it->second == n) continue;
            it->second = n;
            StoreEvent e{StoreEvent::Kind::unread, name_of(sid), {}, {}};
            e.count = n;
            events_.push_back(std::move(e));
        }
    }

    std::vector<StoreEvent>& events() { return events_; }
    std::vector<std::shared_ptr<std::promise<void>>>& flushes() { return flushes_; }

private:
    std::int64_t max_rid() {
        const std::int64_t top = st_.max_rid.step() == SQLITE_ROW ? st_.max_rid.int64(0) : 0;
        st_.max_rid.reset();
        return top;
    }

    std::string name_of(std::int64_t sid) {
        std::lock_guard lock(impl_.state_mutex);
        return impl_.name_of_locked(sid).value_or(std::string());
    }
    // A server's epoch as the batch sees it, taken from memory once per batch: the state lock is
    // the one the callers take, and a writer that took it for every row would keep them waiting
    // whenever it is preempted holding it. A reset, in the queue or found here, renews it.
    struct Seen {
        std::int64_t epoch = 0;
        bool has_old = false;
    };
    const Seen& seen(std::int64_t sid) {
        auto it = seen_.find(sid);
        if (it != seen_.end()) return it->second;
        Seen s;
        {
            std::lock_guard lock(impl_.state_mutex);
            for (auto& [name, st] : impl_.servers)
                if (st.sid == sid) s = {st.epoch, st.has_old};
        }
        return seen_[sid] = s;
    }
    std::int64_t epoch_of(std::int64_t sid) { return seen(sid).epoch; }
    bool has_old(std::int64_t sid) { return seen(sid).has_old; }
    std::optional<std::int64_t> lowest_current_id(std::int64_t sid, std::int64_t epoch) {
        st_.lowest_current.reset();
        st_.lowest_current.bind(1, sid).bind(2, epoch);
        std::optional<std::int64_t> out;
        if (st_.lowest_current.step() == SQLITE_ROW) {
            // min() of no rows is NULL.
            if (!st_.lowest_current.is_null(0)) out = st_.lowest_current.int64(0);
        }
        st_.lowest_current.reset();
        return out;
    }

    void write_ranges(std::int64_t sid, const std::vector<IdRange>& ranges) {
        st_.clear_ranges.bind(1, sid);
        run(db_, st_.clear_ranges);
        for (const auto& r : ranges) {
            st_.add_range.bind(1, sid).bind(2, r.low).bind(3, r.high);
            run(db_, st_.add_range);
        }
    }

    // Marks the messages so far as before the reset and starts the new epoch.
    void write_reset(std::int64_t sid, std::int64_t epoch, const std::string& reason) {
        st_.set_epoch.bind(1, epoch).bind(2, sid);
        run(db_, st_.set_epoch);
        // Nothing can mark them read one by one any more: their ids now name the new messages.
        st_.old_read.bind(1, sid).bind(2, epoch);
        run(db_, st_.old_read);
        impl_.persisted_ranges[sid] = reset_ranges();
        write_ranges(sid, reset_ranges());
        held_changed_.insert(sid);
        touched_.insert(sid);
        events_.push_back({StoreEvent::Kind::reset, name_of(sid), {}, reason});
    }

    // Stores one message in the current epoch. A stored id with another date is a reset found
    // here (a message from the stream); the message then goes into the new epoch.
    void insert(std::int64_t sid, const Row& r, bool read) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::int64_t epoch = epoch_of(sid);
            auto& s = st_.insert;
            s.bind(1, sid).bind(2, epoch).bind(3, r.id).bind(4, r.appid).bind(5, static_cast<std::int64_t>(r.priority));
            s.bind(6, static_cast<std::int64_t>(read ? 1 : 0)).bind(7, r.date).bind(8, r.title).bind(9, r.body);
            s.bind(10, static_cast<std::int64_t>(r.extras.markdown ? 1 : 0));
            s.bind_text_or_null(11, r.extras.click_url).bind_text_or_null(12, r.extras.image_url);
            run(db_, s);
            if (db_.changes() > 0) {
                ++inserted_[sid];
                if (has_old(sid)) {
                    // A copy kept from before a reset that was found late is the same message.
                    st_.old_copy.bind(1, sid).bind(2, epoch).bind(3, r.id);
                    std::vector<std::pair<std::int64_t, MessageKey>> copies;
                    while (st_.old_copy.step() == SQLITE_ROW)
                        if (same_instant(st_.old_copy.text(1), r.date))
                            copies.push_back({st_.old_copy.int64(0), MessageKey{st_.old_copy.int64(2), r.id}});
                    st_.old_copy.reset();
                    if (!copies.empty()) index_new_rows();
                    for (const auto& [rid, key] : copies) {
                        st_.delete_rid.bind(1, rid);
                        run(db_, st_.delete_rid);
                        // The window may show the old copy: it goes as a deleted message.
                        events_.push_back({StoreEvent::Kind::deleted, name_of(sid), {key}, {}});
                    }
                }
                return;
            }
            st_.date_of.bind(1, sid).bind(2, epoch).bind(3, r.id);
            std::string stored;
            if (st_.date_of.step() == SQLITE_ROW) stored = st_.date_of.text(0);
            st_.date_of.reset();
            if (same_instant(stored, r.date) || attempt > 0) return;
            const std::string reason = "message " + std::to_string(r.id) + " came back with another date";
            std::int64_t new_epoch = 0;
            {
                std::lock_guard lock(impl_.state_mutex);
                for (auto& [name, s2] : impl_.servers)
                    if (s2.sid == sid) {
                        s2.epoch += 1;
                        s2.ranges = reset_ranges();
                        s2.has_old = true;
                        new_epoch = s2.epoch;
                    }
            }
            seen_[sid] = {new_epoch, true};
            logger.warn("store: server ids started again; older messages kept as before the reset",
                        {{"server", name_of(sid)}, {"reason", reason}, {"epoch", new_epoch}});
            write_reset(sid, new_epoch, reason);
        }
    }

    void do_op(op::Server& o) {
        st_.ensure_server.bind(1, o.sid).bind(2, o.name);
        run(db_, st_.ensure_server);
    }

    void do_op(op::Live& o) {
        insert(o.sid, row_from(o.message), false);
        touched_.insert(o.sid);
    }

    void do_op(op::Page& o) {
        for (const auto& r : o.rows) insert(o.sid, r, o.read);
        touched_.insert(o.sid);
        const std::int64_t epoch = epoch_of(o.sid);
        // A reset found since the page was taken in makes its ranges and deletions meaningless.
        if (epoch != o.epoch) return;
        StoreEvent gone{StoreEvent::Kind::deleted, name_of(o.sid), {}, {}};
        std::unordered_set<std::int64_t> on_server;
        for (const auto& r : o.rows) on_server.insert(r.id);
        std::vector<std::int64_t> doomed;
        if (o.cover) {
            st_.ids_between.bind(1, o.sid).bind(2, epoch).bind(3, o.cover->low).bind(4, o.cover->high);
            while (st_.ids_between.step() == SQLITE_ROW) {
                const auto id = st_.ids_between.int64(0);
                if (!on_server.count(id)) doomed.push_back(id);
            }
            st_.ids_between.reset();
        }
        if (o.drop_above) {
            st_.ids_above.bind(1, o.sid).bind(2, epoch).bind(3, *o.drop_above);
            while (st_.ids_above.step() == SQLITE_ROW) doomed.push_back(st_.ids_above.int64(0));
            st_.ids_above.reset();
        }
        if (!doomed.empty()) index_new_rows();
        for (auto id : doomed) {
            st_.delete_one.bind(1, o.sid).bind(2, epoch).bind(3, id);
            run(db_, st_.delete_one);
            gone.keys.push_back({epoch, id});
        }
        if (!gone.keys.empty()) {
            logger.info("store: messages gone from the server removed",
                        {{"server", gone.server}, {"count", gone.keys.size()}});
            events_.push_back(std::move(gone));
        }
        if (o.cover) {
            auto& persisted = impl_.persisted_ranges[o.sid];
            add_range(persisted, *o.cover);
            write_ranges(o.sid, persisted);
            held_changed_.insert(o.sid);
        }
    }

    void do_op(op::Reset& o) {
        seen_.erase(o.sid);
        write_reset(o.sid, o.epoch, o.reason);
    }

    void do_op(op::Apps& o) {
        std::set<std::int64_t> keep_ids;
        for (const auto& a : o.apps) {
            st_.put_app.bind(1, o.sid).bind(2, a.id).bind(3, a.name).bind(4, a.description).bind(5, a.image);
            run(db_, st_.put_app);
            keep_ids.insert(a.id);
        }
        std::vector<std::int64_t> stale;
        st_.app_ids.bind(1, o.sid);
        while (st_.app_ids.step() == SQLITE_ROW)
            if (!keep_ids.count(st_.app_ids.int64(0))) stale.push_back(st_.app_ids.int64(0));
        st_.app_ids.reset();
        for (auto id : stale) {
            st_.drop_app.bind(1, o.sid).bind(2, id);
            run(db_, st_.drop_app);
        }
    }

    void do_op(op::Icon& o) {
        st_.set_icon.bind_text_or_null(1, o.path).bind(2, o.sid).bind(3, o.app_id);
        run(db_, st_.set_icon);
    }

    // One statement for all of a server's messages, or one per id of its current epoch.
    template <class Op>
    void for_all_or_each(const Op& o, sql::Stmt& all, sql::Stmt& one) {
        touched_.insert(o.sid);
        if (o.all) {
            all.bind(1, o.sid);
            run(db_, all);
            return;
        }
        const std::int64_t epoch = epoch_of(o.sid);
        for (auto id : o.ids) {
            one.bind(1, o.sid).bind(2, epoch).bind(3, id);
            run(db_, one);
        }
    }

    void do_op(op::MarkRead& o) { for_all_or_each(o, st_.read_all, st_.read_one); }

    void do_op(op::Remove& o) {
        index_new_rows();
        for_all_or_each(o, st_.delete_all, st_.delete_one);
    }

    void do_op(op::Forget& o) {
        index_new_rows();
        st_.delete_all.bind(1, o.sid);
        run(db_, st_.delete_all);
        st_.forget_apps.bind(1, o.sid);
        run(db_, st_.forget_apps);
        write_ranges(o.sid, {});
        st_.forget_server.bind(1, o.sid);
        run(db_, st_.forget_server);
        impl_.persisted_ranges.erase(o.sid);
        impl_.reported_unread.erase(o.sid);
        touched_.erase(o.sid);
        held_changed_.erase(o.sid);
        seen_.erase(o.sid);
    }

    void do_op(op::Keep&) {
        while (st_.all_sids.step() == SQLITE_ROW) touched_.insert(st_.all_sids.int64(0));
        st_.all_sids.reset();
    }

    void do_op(op::Flush& o) { flushes_.push_back(o.done); }

    MessageStore::Impl& impl_;
    Statements& st_;
    sql::Db& db_;
    std::set<std::int64_t> touched_;  // servers whose messages or read marks the batch changed
    std::set<std::int64_t> held_changed_;
    std::vector<StoreEvent> events_;
    std::vector<std::shared_ptr<std::promise<void>>> flushes_;
    std::int64_t indexed_up_to_ = 0;
    std::map<std::int64_t, Seen> seen_;
    std::map<std::int64_t, std::int64_t> inserted_;  // rows the batch added, per server
};

// Writes that touch this many rows or more, together, make a large batch.
constexpr std::size_t kLargeBatchRows = 500;

bool large_batch(const std::deque<Op>& work) {
    std::size_t rows = 0;
    for (const auto& o : work) {
        if (const auto* page = std::get_if<op::Page>(&o)) {
            rows += page->rows.size();
        } else if (const auto* removed = std::get_if<op::Remove>(&o)) {
            rows += removed->all ? kLargeBatchRows : removed->ids.size();
        } else if (std::holds_alternative<op::Forget>(o)) {
            rows += kLargeBatchRows;
        } else {
            ++rows;
        }
    }
    return rows >= kLargeBatchRows;
}

}  // namespace

void MessageStore::Impl::start_writer() {
    writer = std::thread([this] { writer_loop(); });
}

void MessageStore::Impl::writer_loop() {
    name_this_thread("store-writer");
    sqlite3_busy_timeout(writer_db.handle(), 5000);
    Statements st(writer_db);
    const auto load_ranges = [this] {
        persisted_ranges.clear();
        sql::Stmt r(writer_db, "SELECT server, low, high FROM ranges ORDER BY server, low");
        while (r.step() == SQLITE_ROW) persisted_ranges[r.int64(0)].push_back({r.int64(1), r.int64(2)});
    };
    load_ranges();
    if (!report.checked) {
        std::string result;
        const int rc = quick_check(writer_db, result);
        if (rc != SQLITE_OK || result != "ok") {
            const std::string detail = rc != SQLITE_OK ? writer_db.error() : result;
            std::error_code ec;
            std::filesystem::path marker = damage_marker(file);
            { std::ofstream(marker) << detail << "\n"; }
            logger.warn("store: database failed its quick check; it is set aside at the next start",
                        {{"file", storage::path_text(file)}, {"detail", detail}});
            if (options.on_event) options.on_event({StoreEvent::Kind::damaged, {}, {}, detail});
        }
    }
    for (;;) {
        std::deque<Op> work;
        bool last = false;
        {
            std::unique_lock lock(queue_mutex);
            queue_wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (!stopping) {
                // A moment for the rest of a burst to arrive, so that it shares one transaction;
                // a longer one while only live messages wait, which ends as soon as anything
                // else is queued.
                queue_wake.wait_for(lock, options.batch_wait,
                                    [this] { return stopping || queue.size() >= options.batch_limit; });
                queue_wake.wait_for(lock, options.live_wait - std::min(options.live_wait, options.batch_wait), [this] {
                    return stopping || queue.size() >= options.batch_limit || queued_other > 0;
                });
            }
            // Taken whole when it fits in one batch: a swap, so that a caller never waits for
            // the writer to move a burst out of the queue.
            if (queue.size() <= options.batch_limit) {
                work.swap(queue);
                queued_other = 0;
            } else {
                for (std::size_t i = 0; i < options.batch_limit; ++i) {
                    if (!std::holds_alternative<op::Live>(queue.front())) --queued_other;
                    work.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
            }
            if (stopping && queue.empty()) {
                last = true;
                accepting = false;
            }
        }
        Batch batch(*this, st);
        if (!work.empty()) {
            try {
                if (int rc = writer_db.exec("BEGIN IMMEDIATE"); rc != SQLITE_OK)
                    throw BatchFailed{rc, writer_db.error()};
                batch.begin();
                for (auto& o : work) batch.apply(o);
                batch.retention();
                batch.index_new_rows();
                batch.report_changes();
                if (int rc = writer_db.exec("COMMIT"); rc != SQLITE_OK) throw BatchFailed{rc, writer_db.error()};
                // A large batch fills the connection's page cache; committed, those pages are
                // clean and go back to the heap, so a burst's memory does not stay with the program.
                if (large_batch(work)) sqlite3_db_release_memory(writer_db.handle());
                if (options.on_event)
                    for (const auto& e : batch.events()) options.on_event(e);
            } catch (const BatchFailed& f) {
                writer_db.exec("ROLLBACK");
                // The ranges go back to what the database holds: claiming less than is stored only
                // costs a page fetched again, claiming more would hide a hole.
                load_ranges();
                reported_unread.clear();  // what the batch counted was rolled back with it
                stored_bound.clear();
                {
                    std::lock_guard lock(state_mutex);
                    for (auto& [name, s] : servers) {
                        auto it = persisted_ranges.find(s.sid);
                        s.ranges = it == persisted_ranges.end() ? std::vector<IdRange>{} : it->second;
                    }
                }
                logger.error("store: a batch of writes could not be committed",
                             {{"writes", work.size()}, {"code", f.code}, {"error", f.text}});
                if (options.on_event) options.on_event({StoreEvent::Kind::write_failed, {}, {}, f.text});
            }
        }
        for (auto& f : batch.flushes()) f->set_value();
        if (last) break;
    }
    // Orderly end: fold the log into the database so that the next start reads one file.
    writer_db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace norvane::store
