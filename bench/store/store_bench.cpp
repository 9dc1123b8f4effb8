// The message store's figures: full-text search over 100,000 stored messages to the first page,
// a 10,000-message burst written (what the caller spends, and when it is committed), the
// database's size per 10,000 typical messages and the private memory the store adds, and the
// start-up read of the newest 50 of 10,000.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "store/store.hpp"

using namespace norvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Private_Dirty of this process in KiB: the pages only it wrote.
long private_dirty_kib() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        // Each pass reads a line's first word and skips the rest, so the match is on the whole
        // label, colon included. If the file cannot be opened, the loop never runs and the result
        // is 0.
        if (key == "Private_Dirty:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return 0;
}

// The scratch directory for this process's databases. The process id in its name keeps concurrent
// runs apart, and clearing it first drops whatever an earlier process with the same id left
// behind.
class Folder {
public:
    Folder() : path_(fs::temp_directory_path() / ("norvane-store-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    fs::path file(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

Folder& folder() {
    // Built at first use and removed at normal exit, so files outlive a single benchmark and
    // filled() can reuse them.
    static Folder f;
    return f;
}

// Messages like the ones people get: notices in English, German, Russian and Chinese, a few
// lines long, some with a link.
gotify::GotifyMessage typical(std::int64_t id) {
    static const char* const titles[] = {"Disk almost full",    "磁盘空间不足", "Build FAILED on main",
                                         "Температура высокая", "签到成功",     "Nightly backup completed"};
    static const char* const bodies[] = {
        "Filesystem /volume1 is at 95% (1.8 TB of 1.9 TB used). Consider removing old snapshots.",
        "## Report\n\n**bold**, _italic_, `code` and a [link](https://gotify.net).\n\n- item one\n- item two\n",
        "JD 任务 \"摇京豆\" 返回 -1: cookie 已过期，请重新登录后再试。任务将在明天早上八点重新运行。",
        "src/report/render.cpp:142: error: mismatched types 'std::string' and 'std::string_view' in call",
        "Ölstand im Tank niedrig: noch 12 % verfügbar, Nachfüllen empfohlen. Sensor Küche meldet 21,5 °C.",
    };
    gotify::GotifyMessage m;
    m.id = id;
    m.appid = id % 5 + 1;
    m.title = std::string(titles[id % 6]) + " #" + std::to_string(id);
    // 7919 shares no factor with 100000, so ids 1 to 100,000 each get a different run number, and
    // neighbours lie far apart: 7919 for id 1, 15838 for id 2.
    m.message = std::string(bodies[(id / 3) % 5]) + " (run " + std::to_string(id * 7919 % 100000) + ")";
    m.priority = static_cast<std::int32_t>(id % 10);
    m.date = "2026-12-01T10:00:00Z";
    return m;
}

// Ends the process when the store cannot be opened, so callers use the result unchecked. abort()
// skips static destructors, which leaves the scratch directory in place.
std::unique_ptr<store::MessageStore> open(const fs::path& file, std::int64_t keep = store::keep_all) {
    store::StoreOptions options;
    options.keep = keep;
    auto s = store::MessageStore::open(file, options);
    if (!s.ok()) {
        std::fprintf(stderr, "%s\n", s.error().c_str());
        std::abort();
    }
    return std::move(s).value();
}

// A database holding `count` messages of one server, made once per name.
fs::path filled(const std::string& name, std::int64_t count) {
    const auto file = folder().file(name);
    // Only the name is checked, not the number of rows: a name must always go with the same count.
    if (fs::exists(file)) return file;
    auto s = open(file);
    // Ids 1 to 5 match the app ids that typical() hands out as id % 5 + 1.
    s->put_applications("home", {{1, "Backups", "", "", ""},
                                 {2, "Home Monitor", "", "", ""},
                                 {3, "GitLab Runner", "", "", ""},
                                 {4, "青龙", "", "", ""},
                                 {5, "Überwachung", "", "", ""}});
    for (std::int64_t id = 1; id <= count; ++id) s->add_live("home", typical(id));
    // Stopped here and destroyed on return, so the caller opens the file with no other store of
    // this process on it.
    s->stop();
    return file;
}

void store_search(benchmark::State& state, const char* text, std::optional<std::int64_t> app) {
    // Opening, and on the first call filling, happens before the loop and stays out of the timing.
    auto s = open(filled("search.sqlite3", 100'000));
    std::size_t hits = 0;
    for (auto _ : state) {
        store::SearchRequest request;
        request.text = text;
        request.app_id = app;
        auto page = s->search("home", request);
        hits = page.rows.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["first_page_rows"] = static_cast<double>(hits);
    state.counters["stored"] = static_cast<double>(s->message_count("home"));
}

void burst(benchmark::State& state) {
    double caller_ms = 0, longest_call_us = 0, p999_call_us = 0, committed_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = folder().file("burst.sqlite3");
        // The -wal and -shm files are SQLite's companions to the database; they go with it so that
        // each iteration starts from nothing and no old log meets a new file.
        fs::remove(file);
        fs::remove(file.string() + "-wal");
        fs::remove(file.string() + "-shm");
        auto s = open(file, store::default_keep);
        std::vector<gotify::GotifyMessage> msgs;
        for (std::int64_t id = 1; id <= 10'000; ++id) msgs.push_back(typical(id));
        state.ResumeTiming();
        const auto start = Clock::now();
        std::vector<double> calls;
        // Reserved up front so that growing this vector does not add to caller_ms.
        calls.reserve(msgs.size());
        for (auto& m : msgs) {
            const auto t0 = Clock::now();
            s->add_live("home", std::move(m));
            calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        const auto queued = Clock::now();
        s->flush();
        const auto done = Clock::now();
        caller_ms = std::chrono::duration<double, std::milli>(queued - start).count();
        committed_ms = std::chrono::duration<double, std::milli>(done - start).count();
        std::sort(calls.begin(), calls.end());
        longest_call_us = calls.back();
        // With 10,000 calls this is index 9990, leaving nine at or above it. Multiplying before
        // dividing matters, since 999 / 1000 is 0 in integers.
        p999_call_us = calls[calls.size() * 999 / 1000];
        // Manual timing reports this span, from the first call to the end of the flush; building
        // the messages falls outside it.
        state.SetIterationTime(std::chrono::duration<double>(done - start).count());
    }
    state.counters["caller_ms"] = caller_ms;
    // The longest single call is mostly the scheduler's doing on a busy machine; the 99.9th
    // percentile shows what the calls themselves cost.
    state.counters["longest_call_us"] = longest_call_us;
    state.counters["p999_call_us"] = p999_call_us;
    state.counters["committed_ms"] = committed_ms;
}

void size_and_memory(benchmark::State& state) {
    double mib_per_10k = 0, private_added = 0;
    for (auto _ : state) {
        const auto file = folder().file("size.sqlite3");
        fs::remove(file);
        const long before = private_dirty_kib();
        auto s = open(file, store::default_keep);
        for (std::int64_t id = 1; id <= 10'000; ++id) s->add_live("home", typical(id));
        s->flush();
        auto rows = s->newest("home", 50);
        benchmark::DoNotOptimize(rows);
        // Measured while the store is open and the 50 rows are still held, so both are in the
        // figure.
        private_added = (private_dirty_kib() - before) / 1024.0;
        // file_size sees the main file alone. Closing comes first because SQLite moves a
        // write-ahead log's remaining content into the database when its last connection closes.
        s->stop();
        s.reset();
        mib_per_10k = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    }
    state.counters["db_MiB_per_10k"] = mib_per_10k;
    state.counters["private_added_MiB"] = private_added;
}

void startup_read(benchmark::State& state) {
    const auto file = filled("startup.sqlite3", 10'000);
    double open_ms = 0, read_ms = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto s = open(file, store::default_keep);
        const auto t1 = Clock::now();
        auto rows = s->newest("home", 50);
        auto unread = s->unread_count("home");
        auto apps = s->applications("home");
        // Read before the store is destroyed, so closing is not timed. The second span covers the
        // unread count and the applications as well as the 50 rows.
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(unread);
        benchmark::DoNotOptimize(apps);
        open_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        read_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["open_ms"] = open_ms;
    state.counters["newest_50_ms"] = read_ms;
}

}  // namespace

// With nullopt the search is not narrowed to one app.
BENCHMARK_CAPTURE(store_search, latin, "disk", std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_search, chinese, "磁盘空间", std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_search, chinese_two, "京豆", std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_search, one_char, "盘", std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_search, no_hit, "zzqx", std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(store_search, one_char_no_hit, "龘", std::nullopt)->Unit(benchmark::kMillisecond);
// Eleven messages contain this text, run 4242 and runs 42420 to 42429; of these, 42423 and 42428
// belong to app 3.
BENCHMARK_CAPTURE(store_search, rare_with_app, "run 4242", 3)->Unit(benchmark::kMillisecond);
BENCHMARK(burst)->Name("store_burst")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(size_and_memory)->Name("store_size")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(startup_read)->Name("store_startup_read")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
