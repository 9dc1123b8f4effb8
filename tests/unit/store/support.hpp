#pragma once
// What the store tests share: messages to store, a server's message list paged the way the
// server pages it, and a store opened in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace norvane::store::testing {

inline gotify::GotifyMessage message(std::int64_t id, std::string title = {}, std::string body = {},
                                     std::int64_t appid = 1, std::int32_t priority = 5,
                                     std::string date = "2026-12-01T10:00:00Z") {
    gotify::GotifyMessage m;
    m.id = id;
    m.appid = appid;
    m.title = title.empty() ? "Message #" + std::to_string(id) : std::move(title);
    m.message = body.empty() ? "Body of " + std::to_string(id) : std::move(body);
    m.priority = priority;
    m.date = std::move(date);
    return m;
}

// A server's messages and its paging: newest first, `since` excludes that id and above, the
// last page says so.
class ServerModel {
public:
    void add(gotify::GotifyMessage m) { msgs_[m.id] = std::move(m); }
    void add_range(std::int64_t from, std::int64_t to, const std::string& date = "2026-12-01T10:00:00Z") {
        for (auto id = from; id <= to; ++id) add(message(id, {}, {}, 1, 5, date));
    }
    void erase(std::int64_t id) { msgs_.erase(id); }
    void clear() { msgs_.clear(); }

    FetchedPage page(std::optional<std::int64_t> since, std::size_t limit) const {
        FetchedPage p;
        p.since = since;
        auto it = since ? msgs_.lower_bound(*since) : msgs_.end();
        while (it != msgs_.begin() && p.messages.size() < limit) {
            --it;
            p.messages.push_back(it->second);
        }
        p.last = it == msgs_.begin();
        return p;
    }

private:
    std::map<std::int64_t, gotify::GotifyMessage> msgs_;
};

// The gap fill as the program runs it: the newest page, then the highest hole until none is
// left (or `max_pages` pages, to stop in the middle). Returns the pages fetched.
inline int fill_gaps(MessageStore& store, const std::string& server, const ServerModel& model, std::size_t limit,
                     int max_pages = 1000) {
    int pages = 0;
    // On a reset the fill starts again at the newest page.
    for (bool top = true; pages < max_pages;) {
        std::optional<std::int64_t> since;
        if (!top) {
            auto holes = store.holes(server);
            if (holes.empty()) break;
            since = holes.front().since();
        }
        top = store.record_page(server, model.page(since, limit)).reset;
        ++pages;
    }
    return pages;
}

// Older pages below everything held, as scrolling down fetches them, to the server's end.
inline void fetch_history(MessageStore& store, const std::string& server, const ServerModel& model, std::size_t limit) {
    for (;;) {
        auto ranges = store.held_ranges(server);
        if (ranges.empty() || ranges.front().low == 0) return;
        store.record_page(server, model.page(ranges.front().low, limit));
    }
}

// Events as the writer delivers them.
struct EventLog {
    std::mutex mutex;
    std::vector<StoreEvent> events;
    EventSink sink() {
        return [this](const StoreEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
    }
    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }
    std::vector<StoreEvent> of(StoreEvent::Kind kind) {
        std::lock_guard lock(mutex);
        std::vector<StoreEvent> out;
        for (const auto& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

inline std::vector<std::int64_t> ids_of(const std::vector<StoredMessage>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id());
    return out;
}

inline std::vector<std::int64_t> id_sequence(std::int64_t from, std::int64_t down_to) {
    std::vector<std::int64_t> out;
    for (auto id = from; id >= down_to; --id) out.push_back(id);
    return out;
}

inline StoreOptions keeping(std::int64_t keep) {
    StoreOptions o;
    o.keep = keep;
    return o;
}

inline SearchRequest text_query(std::string text, std::size_t limit = 50) {
    SearchRequest r;
    r.text = std::move(text);
    r.limit = limit;
    return r;
}

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path db_path() const { return dir_.path() / "messages.sqlite3"; }

    std::unique_ptr<MessageStore> open_store(StoreOptions options = {}) {
        if (!options.on_event) options.on_event = events_.sink();
        auto opened = MessageStore::open(db_path(), std::move(options));
        EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        return opened.ok() ? std::move(opened).value() : nullptr;
    }

    test::TempDir dir_{"norvane-store-"};
    EventLog events_;
};

}  // namespace norvane::store::testing
