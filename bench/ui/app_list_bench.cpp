// Messages arriving one at a time on the real window (offscreen, software renderer) with 20,000
// applications on the server: each row goes through the drain as the stream delivers it, lands,
// updates the sidebar's counts, and the frame is drawn. The time per message is from the row's
// arrival to the drawn frame; "max_ms" is the longest one of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/context.hpp"
#include "app/drain.hpp"
#include "gotify/row_channel.hpp"
#include "support/window_hooks.hpp"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

feed::MessageRow message(std::int64_t id, std::int64_t app) {
    feed::MessageRow r;
    r.id = id;
    r.app_id = app;
    r.app_name = "App " + std::to_string(app);
    r.title = "Nightly backup done";
    r.body = "Run " + std::to_string(id) + " finished";
    r.excerpt = r.body;
    r.priority_class = feed::PriorityClass::normal;
    return r;
}

void BM_MessageAmongManyApplications(benchmark::State& state) {
    const auto applications = static_cast<std::int64_t>(state.range(0));
    window_hooks::init_offscreen_application();
    auto window = ui::MainWindow::create().value();
    app::AppContext ctx;
    ctx.window = window->weak();
    window->set_messages(ctx.rows.visible_messages);
    for (std::int64_t a = 1; a <= applications; ++a)
        ctx.session.app_names[a] = {a, "Application " + std::to_string(a), "", 0};
    std::vector<feed::MessageRow> loaded;
    for (std::int64_t id = 2000; id >= 1; --id) loaded.push_back(message(id, 1 + id % 200));
    app::replace_feed(ctx, std::move(loaded));
    window->resize(1280, 800);
    (void)window->show();
    window_hooks::grab(*window);

    auto [tx, rx] = gotify::row_channel();
    std::int64_t next = 2001;
    double longest = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Now one of the loaded applications, now one without a loaded message yet.
        tx.send(message(next, next % 2 == 0 ? 1 + next % 200 : 1 + next % applications));
        ++next;
        app::drain_events(ctx, rx);
        window_hooks::grab(*window);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["max_ms"] = longest;
    state.counters["applications"] = static_cast<double>(applications);
}

}  // namespace

BENCHMARK(BM_MessageAmongManyApplications)
    ->Arg(2'000)
    ->Arg(20'000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
