// The message list with a feed of 10,000 rows on the real window (offscreen, software renderer):
// rows appended one by one as the drain does, each followed by the event processing that draws
// it; the whole content replaced at once as a filter change does; and the resident memory of
// the window with those rows against the empty window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "feed/feed.hpp"
#include "ui/main_window.hpp"
#include "ui/testing.hpp"

namespace {

using namespace norvane;
constexpr int rows_in_feed = 10'000;

double resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::vector<feed::MessageRow> feed_rows() {
    const auto mock = feed::mock_feed();
    std::vector<feed::MessageRow> rows;
    rows.reserve(rows_in_feed);
    for (int i = 0; i < rows_in_feed; ++i) {
        feed::MessageRow row = mock[static_cast<std::size_t>(i) % mock.size()];
        row.id = i + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

struct Shown {
    std::shared_ptr<ui::MainWindow> window;
    std::shared_ptr<ui::RowModel> model = ui::make_row_model();
    Shown() {
        window = *ui::MainWindow::create();
        window->set_messages(model);
        (void)window->show();
        ui::testing::grab(*window);  // first frame: scene graph and fonts are set up
    }
};

void BM_append_one_by_one(benchmark::State& state) {
    const auto rows = feed_rows();
    for (auto _ : state) {
        state.PauseTiming();
        Shown shown;
        const double empty_kib = resident_kib();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& row : rows) {
            shown.model->append(row);
            QCoreApplication::processEvents();
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        ui::testing::grab(*shown.window);
        state.counters["append_us"] = spent.count() / rows_in_feed;
        state.counters["rss_empty_kib"] = empty_kib;
        state.counters["rss_10000_kib"] = resident_kib();
        state.counters["rss_growth_kib"] = resident_kib() - empty_kib;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_append_one_by_one)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_reset_to_10000(benchmark::State& state) {
    Shown shown;
    const auto rows = feed_rows();
    for (auto _ : state) {
        state.PauseTiming();
        shown.model->reset({});
        ui::testing::settle();
        auto copy = rows;
        state.ResumeTiming();
        // The reset and the frame that shows its first cards.
        shown.model->reset(std::move(copy));
        ui::testing::grab(*shown.window);
    }
}
BENCHMARK(BM_reset_to_10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ui::testing::init_offscreen_application();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
