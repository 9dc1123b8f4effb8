// One keystroke in the search field re-decides the visibility of every loaded row. With 10,000
// rows that pass must stay well inside one frame (16 ms). The rows mix ASCII, German, Russian and
// Chinese texts of realistic lengths; the queries are one that matches some rows, one in Chinese,
// one that matches nothing (every text folded and scanned in full) and one combined with both
// filters.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "feed/search.hpp"

using namespace norvane::feed;

namespace {

std::vector<MessageRow> rows(int count) {
    const char* const apps[] = {"Backups", "Home Monitor", "GitLab Runner", "青龙", "Überwachung"};
    const char* const titles[] = {"Disk almost full",    "磁盘空间不足", "Build FAILED on main",
                                  "Температура высокая", "签到成功",     "Nightly backup completed"};
    const char* const bodies[] = {
        "Filesystem /volume1 is at 95% (1.8 TB of 1.9 TB used). Consider removing old snapshots.",
        "## Report\n\n**bold**, _italic_, `code` and a [link](https://gotify.net).\n\n- item one\n- item two\n",
        "JD 任务 \"摇京豆\" 返回 -1: cookie 已过期，请重新登录后再试。任务将在明天早上八点重新运行。",
        "src/report/render.cpp:142: error: mismatched types 'std::string' and 'std::string_view' in call",
        "Ölstand im Tank niedrig: noch 12 % verfügbar, Nachfüllen empfohlen. Sensor Küche meldet 21,5 °C.",
    };
    std::vector<MessageRow> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        MessageRow r;
        r.id = i + 1;
        r.app_id = i % 5 + 1;
        r.app_name = apps[i % 5];
        r.title = std::string(titles[i % 6]) + " #" + std::to_string(i);
        r.body = bodies[(i / 3) % 5];
        r.priority_class = static_cast<PriorityClass>(i % 4);
        out.push_back(std::move(r));
    }
    return out;
}

void filter_pass(benchmark::State& state, const char* query, std::int32_t priority, std::optional<std::int32_t> app) {
    const auto all = rows(static_cast<int>(state.range(0)));
    std::vector<int> visible;
    visible.reserve(all.size());
    for (auto _ : state) {
        // What one keystroke costs: fold the new text once, then decide every row.
        const RowFilter filter{priority, app, SearchQuery(query)};
        visible.clear();
        for (int i = 0; i < static_cast<int>(all.size()); ++i)
            if (is_visible(all[i], filter)) visible.push_back(i);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = static_cast<double>(visible.size());
    state.counters["rows_per_s"] =
        benchmark::Counter(static_cast<double>(all.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(filter_pass, ascii_some, "disk", 0, std::nullopt)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_pass, chinese, "磁盘", 0, std::nullopt)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_pass, no_match, "zzqx", 0, std::nullopt)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_pass, cyrillic_upper, "ТЕМПЕРАТУРА", 0, std::nullopt)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_pass, with_filters, "backup", 2, 1)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(filter_pass, empty_query, "", 0, std::nullopt)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
