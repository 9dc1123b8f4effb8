// What the platform layer adds to a start and to each URL read: the display check that runs before Qt
// creates its application (one X connection opened and closed), and the URL parser.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/url.hpp"
#include "support/process.hpp"
#include "ui/platform_check.hpp"

namespace {

void BM_UrlParse(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        auto parsed = norvane::url::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK_CAPTURE(BM_UrlParse, ascii, "https://push.example.org:8443/gotify/stream?x=1");
BENCHMARK_CAPTURE(BM_UrlParse, ipv6, "http://[2001:db8::1]:8080/");
BENCHMARK_CAPTURE(BM_UrlParse, punycode, "https://例え.テスト/gotify");

// A private Xvfb, so the check connects to a real X server as it does at a start.
struct Xvfb {
    std::unique_ptr<norvane::test::Process> process;  // stopped with SIGTERM at the end
    std::string display;
    Xvfb() {
        // -noreset: the check's connection is this server's only client, and each iteration closes it.
        auto started = norvane::test::Process::start(
            {.argv = {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
             .env = norvane::test::environment_with({})});
        if (!started) return;
        process = std::move(*started);
        // Xvfb writes the display number on standard output once it accepts connections.
        for (std::size_t i = 0; i < 20 && process->wait_for_lines(i + 1, std::chrono::seconds(20)); ++i) {
            const auto line = process->lines(i).front();
            if (!line.is_stderr) {
                display = ":" + line.text;
                break;
            }
        }
    }
};

void BM_DisplayCheckXcb(benchmark::State& state) {
    Xvfb x;
    if (x.display.empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    for (auto _ : state) {
        auto ok = norvane::ui::check_ui_platform();
        if (!ok) state.SkipWithError(ok.error().c_str());
        norvane::ui::end_ui_platform_check();
    }
}
BENCHMARK(BM_DisplayCheckXcb)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
