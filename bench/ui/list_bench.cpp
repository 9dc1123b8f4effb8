// The message list with a feed of 10,000 rows on the real window (offscreen, software renderer):
// rows appended one by one as the drain does, each followed by the event processing that draws
// it; the whole content replaced at once as a filter change does (with and without the
// applications' cached pictures on the cards); and the resident memory of the window with those
// rows against the empty window.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "feed/feed.hpp"
#include "gotify/rows.hpp"
#include "ui/main_window.hpp"
#include "support/window_hooks.hpp"

namespace {

using namespace norvane;
constexpr int rows_in_feed = 10'000;

double resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::vector<feed::SharedRow> feed_rows() {
    const auto mock = feed::mock_feed();
    std::vector<feed::SharedRow> rows;
    rows.reserve(rows_in_feed);
    for (int i = 0; i < rows_in_feed; ++i) {
        feed::MessageRow row = mock[static_cast<std::size_t>(i) % mock.size()];
        row.id = i + 1;
        rows.push_back(ui::share_row(std::move(row)));
    }
    return rows;
}

struct Shown {
    std::shared_ptr<ui::MainWindow> window;
    std::shared_ptr<ui::RowModel> model = ui::make_row_model();
    Shown() {
        window = *ui::MainWindow::create();
        window->set_messages(model);
        window->show();
        window_hooks::grab(*window);  // first frame: scene graph and fonts are set up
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
        window_hooks::grab(*shown.window);
        state.counters["append_us"] = spent.count() / rows_in_feed;
        state.counters["rss_empty_kib"] = empty_kib;
        state.counters["rss_10000_kib"] = resident_kib();
        state.counters["rss_growth_kib"] = resident_kib() - empty_kib;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_append_one_by_one)->Iterations(1)->Unit(benchmark::kMillisecond);

// Argument 1: every application has a cached picture (a 64 px PNG, as the cache holds them).
void BM_reset_to_10000(benchmark::State& state) {
    Shown shown;
    const auto rows = feed_rows();
    QTemporaryDir pictures;
    if (state.range(0)) {
        std::map<std::int64_t, std::filesystem::path> files;
        for (const auto& row : rows) {
            if (files.contains(row->app_id)) continue;
            QImage drawn(64, 64, QImage::Format_ARGB32);
            drawn.fill(QColor::fromHsv(static_cast<int>(row->app_id * 47 % 360), 160, 200));
            const QString file = pictures.filePath(QString("%1.png").arg(row->app_id));
            drawn.save(file, "PNG");
            files[row->app_id] = file.toStdString();
        }
        shown.model->set_app_icons(files);
    }
    for (auto _ : state) {
        state.PauseTiming();
        shown.model->reset({});
        window_hooks::settle();
        auto copy = rows;
        state.ResumeTiming();
        // The reset and the frame that shows its first cards.
        shown.model->reset(std::move(copy));
        window_hooks::grab(*shown.window);
    }
}
BENCHMARK(BM_reset_to_10000)->ArgName("pictures")->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

double private_dirty_kib() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Private_Dirty:", 0) == 0) return std::stod(line.substr(14));
    return 0;
}

// What one message of 1 MB costs once it is a row in both lists (all and visible, one copy
// shared by both as the drain puts it there) and its card has been drawn: private memory before and after. Argument 1:
// the message has no title, so the card's first line falls back to the body.
void BM_one_megabyte_message(benchmark::State& state) {
    Shown shown;
    auto all = ui::make_row_model();
    gotify::GotifyMessage msg;
    msg.id = 1;
    msg.appid = 1;
    msg.title = state.range(0) ? "" : "Nightly log";
    msg.priority = 5;
    msg.date = "2026-12-20T06:02:11Z";
    for (int line = 0; msg.message.size() < (1u << 20); ++line)
        msg.message += "line " + std::to_string(line) + ": backup of /volume1 to /volume2, 142 GB transferred\n";
    msg.message.resize(1u << 20);
    for (auto _ : state) {
        state.PauseTiming();
        shown.model->reset({});
        all->reset({});
        window_hooks::grab(*shown.window);
        const double before = private_dirty_kib();
        state.ResumeTiming();
        {
            const feed::SharedRow row = ui::share_row(gotify::message_row(msg, {}));
            all->append(row);
            shown.model->append(row);
        }
        window_hooks::grab(*shown.window);
        state.PauseTiming();
        state.counters["private_dirty_added_MB"] = (private_dirty_kib() - before) / 1024.0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_one_megabyte_message)->ArgName("untitled")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    window_hooks::init_offscreen_application();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
