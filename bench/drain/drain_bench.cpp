// 1. Latency: messages sent one at a time at irregular intervals; for each, the time from the
//    server queueing its frame to the row being in visible_messages (the drain tick that appended
//    it). The 100 ms timer bounds it; p50, p99 and max show how close to that bound it stays.
// 2. Burst: N messages sent as fast as the server can; all must arrive in order; the longest drain
//    tick and the rows per second ingested into the window's list, for the drain's row limit per
//    tick (0: unbounded; otherwise also at most 10 ms per tick).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "app/context.hpp"
#include "app/drain.hpp"
#include "gotify/websocket.hpp"
#include "support/ws_server.hpp"
#include "ui/main_window.hpp"
#include "ui/repeating_timer.hpp"
#include "support/window_hooks.hpp"

using namespace norvane;
using Clock = std::chrono::steady_clock;

namespace {

std::string frame(int id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"appid":7,"message":"Disk /volume1 at 95%","title":"磁盘空间不足","priority":5,)"
           R"("date":"2026-12-20T06:02:11.870234112+01:00"})"
           "\n";
}

struct Harness {
    test::WsServer server;
    std::shared_ptr<ui::MainWindow> window;
    app::AppContext ctx;
    std::optional<gotify::RowReceiver> rx;
    std::atomic<bool> stop{false};
    std::thread worker;
    std::shared_ptr<test::WsConnection> conn;
    double longest_tick_ms = 0;
    std::vector<std::pair<int, Clock::time_point>> appended;  // id, tick end

    Harness() {
        auto w = ui::MainWindow::create();
        if (!w) {
            std::fprintf(stderr, "window: %s\n", w.error().c_str());
            std::exit(1);
        }
        window = std::move(w.value());
        ctx.window = window->weak();
        window->set_messages(ctx.rows.visible_messages);
        window->show();
        auto [tx, r] = gotify::row_channel();
        rx.emplace(std::move(r));
        gotify::StreamHooks hooks;
        hooks.sleep = [](std::chrono::seconds) {};
        hooks.keep_running = [this] { return !stop; };
        worker = std::thread([tx = std::move(tx), url = server.base_url(), hooks]() mutable {
            gotify::stream_worker(std::move(tx), url, "token", {}, hooks);
        });
        conn = server.connection(0);
    }
    ~Harness() {
        stop = true;
        server.drop_all();
        worker.join();
    }

    // As the program's timer does: a tick stopped by its limits goes on once the event loop had its turn.
    bool continues = false;
    void tick() {
        const std::size_t before = ctx.rows.visible_messages->size();
        const auto start = Clock::now();
        const bool more = app::drain_events(ctx, *rx);
        if (more && !continues) {
            continues = true;
            QTimer::singleShot(0, [this] {
                continues = false;
                tick();
            });
        }
        const auto end = Clock::now();
        longest_tick_ms = std::max(longest_tick_ms, std::chrono::duration<double, std::milli>(end - start).count());
        // New rows are on top, the newest first: read them back in arrival order.
        const std::size_t added = ctx.rows.visible_messages->size() - before;
        for (std::size_t i = added; i-- > 0;) appended.emplace_back(ctx.rows.visible_messages->at(i).id, end);
    }

    // Runs the event loop with the 100 ms drain timer until `done` holds or the limit passes.
    template <class Done>
    bool run_until(Done done, std::chrono::seconds limit) {
        ui::RepeatingTimer timer(std::chrono::milliseconds(100), [this] { tick(); });
        const auto deadline = Clock::now() + limit;
        while (!done() && Clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void BM_FrameToVisibleRow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Harness h;
        std::map<int, Clock::time_point> sent;
        std::mutex sent_mutex;
        std::thread sender([&] {
            std::mt19937 rng(7);
            std::uniform_int_distribution<int> gap_ms(1, 13);
            for (int id = 1; id <= count; ++id) {
                {
                    std::lock_guard lock(sent_mutex);
                    sent[id] = Clock::now();
                }
                h.conn->send_text(frame(id));
                std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms(rng)));
            }
        });
        const bool all =
            h.run_until([&] { return static_cast<int>(h.appended.size()) >= count; }, std::chrono::seconds(120));
        sender.join();
        if (!all) {
            state.SkipWithError("rows were lost");
            return;
        }
        std::vector<double> ms;
        for (const auto& [id, at] : h.appended) {
            std::lock_guard lock(sent_mutex);
            ms.push_back(std::chrono::duration<double, std::milli>(at - sent[id]).count());
        }
        state.SetIterationTime(percentile(ms, 0.5) / 1000.0);
        state.counters["p50_ms"] = percentile(ms, 0.5);
        state.counters["p99_ms"] = percentile(ms, 0.99);
        state.counters["max_ms"] = percentile(ms, 1.0);
    }
}

void BM_BurstIntoTheWindow(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const auto row_limit = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        Harness h;
        if (row_limit == 0) {
            h.ctx.limits.rows = static_cast<std::size_t>(-1);
            h.ctx.limits.time = std::chrono::hours(1);
        } else {
            h.ctx.limits.rows = row_limit;
        }
        const auto start = Clock::now();
        for (int id = 1; id <= burst; ++id) h.conn->send_text(frame(id));
        const bool all =
            h.run_until([&] { return static_cast<int>(h.appended.size()) >= burst; }, std::chrono::seconds(120));
        bool in_order = all;
        for (std::size_t i = 0; i < h.appended.size(); ++i)
            in_order = in_order && h.appended[i].first == static_cast<int>(i) + 1;
        if (!in_order) {
            state.SkipWithError("rows lost or out of order");
            return;
        }
        const double secs = std::chrono::duration<double>(h.appended.back().second - start).count();
        state.SetIterationTime(secs);
        state.counters["rows_per_s"] = static_cast<double>(burst) / secs;
        state.counters["longest_tick_ms"] = h.longest_tick_ms;
    }
}

}  // namespace

BENCHMARK(BM_FrameToVisibleRow)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstIntoTheWindow)
    ->Args({10000, 0})
    ->Args({10000, 500})
    ->Args({10000, 200})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    window_hooks::init_offscreen_application();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
