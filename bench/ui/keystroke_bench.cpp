// One keystroke in the search field with 10,000 rows loaded, as the core serves it: the query
// folded, every row tested against the three filters, the visible rows handed to the real
// window's list in one reset, the sidebar's counts, and the frame drawn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/finding.hpp"
#include "support/window_hooks.hpp"

namespace {

using namespace norvane;

std::vector<feed::MessageRow> rows(int n) {
    std::vector<feed::MessageRow> out;
    const char* titles[] = {"Build succeeded", "磁盘空间不足", "Nightly backup done",
                            "签到成功",        "DAG finished", "Deploy"};
    for (int i = 0; i < n; ++i) {
        feed::MessageRow r;
        r.id = n - i;
        r.app_id = 1 + i % 4;
        r.app_name = "App " + std::to_string(r.app_id);
        r.title = titles[i % 6];
        r.body = "Run " + std::to_string(i) + " finished after 3m 12s on runner-" + std::to_string(i % 17);
        r.excerpt = r.body;
        r.priority_class = static_cast<feed::PriorityClass>(i % 4);
        out.push_back(std::move(r));
    }
    return out;
}

void keystroke(benchmark::State& state, const char* const* typed, int steps) {
    window_hooks::init_offscreen_application();
    auto window = ui::MainWindow::create().value();
    auto ctx = std::make_shared<app::AppContext>();
    ctx->window = window->weak();
    window->set_messages(ctx->rows.visible_messages);
    for (int a = 1; a <= 4; ++a) ctx->session.app_names[a] = {a, "App " + std::to_string(a), "", 0};
    app::replace_feed(*ctx, rows(10'000));
    (void)window->show();
    window_hooks::settle();
    int i = 0;
    for (auto _ : state) {
        app::search_changed(*ctx, typed[i++ % steps]);
        window_hooks::settle();
    }
    state.counters["visible"] = static_cast<double>(ctx->rows.visible_messages->size());
}

const char* const kLatin[] = {"b", "ba", "bac", "back", "bac", "ba", "b", ""};
const char* const kChinese[] = {"磁", "磁盘", "磁", ""};

void BM_keystroke_latin(benchmark::State& s) {
    keystroke(s, kLatin, 8);
}
void BM_keystroke_chinese(benchmark::State& s) {
    keystroke(s, kChinese, 4);
}
BENCHMARK(BM_keystroke_latin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_keystroke_chinese)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
