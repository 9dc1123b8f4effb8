// A card clicked on the real window (offscreen, software renderer) for each hostile markdown
// body, through the core as a click goes: the body made safe and bounded, the pane made, and its
// frame drawn. The time runs from the click to the drawn frame; the private memory is the
// process's after the pane showed the body (Private_Dirty of /proc/self/smaps_rollup).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "../feed/markdown_cases.hpp"
#include "app/context.hpp"
#include "app/finding.hpp"
#include "app/handlers.hpp"
#include "support/window_hooks.hpp"

namespace {

using namespace norvane;

double private_mib() {
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    long kib = 0;
    while (in >> key) {
        if (key == "Private_Dirty:") {
            in >> kib;
            break;
        }
        in.ignore(1 << 20, '\n');
    }
    return static_cast<double>(kib) / 1024.0;
}

struct Shown {
    std::shared_ptr<ui::MainWindow> window;
    std::shared_ptr<app::AppContext> ctx = std::make_shared<app::AppContext>();
    Shown() {
        window_hooks::init_offscreen_application();
        window = ui::MainWindow::create().value();
        ctx->window = window->weak();
        window->set_messages(ctx->rows.visible_messages);
        window->set_switch("load_remote_images", true);
        window->resize(1280, 800);
        (void)window->show();
        window_hooks::grab(*window);
    }
};

Shown& shown() {
    static Shown* s = new Shown;
    return *s;
}

void click_card(benchmark::State& state, const std::string& body) {
    Shown& s = shown();
    feed::MessageRow row;
    row.id = 1;
    row.app_id = 1;
    row.app_name = "CI";
    row.title = "hostile";
    row.body = body;
    row.markdown = true;
    app::replace_feed(*s.ctx, {row});
    window_hooks::settle();
    for (auto _ : state) {
        app::card_clicked(*s.ctx, 1);
        window_hooks::grab(*s.window);
        state.PauseTiming();
        state.counters["private_mib"] = private_mib();
        state.counters["pieces"] = static_cast<double>(s.window->detail_chunk_count());
        state.counters["as_plain"] = s.window->detail_plain_because_of_size() ? 1 : 0;
        app::detail_closed(*s.ctx);
        window_hooks::settle();
        state.ResumeTiming();
    }
    state.counters["input_kb"] = static_cast<double>(body.size()) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
    for (auto& [name, body] : bench::hostile_bodies())
        benchmark::RegisterBenchmark(("click/" + name).c_str(), click_card, body)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
