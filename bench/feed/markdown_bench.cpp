// The safe form of a markdown body is made when its detail pane opens, the plain excerpt when its
// row is built: a report as the real server's senders write it, and one of 64 KiB.
#include <benchmark/benchmark.h>

#include <string>

#include "feed/markdown.hpp"

namespace {

const std::string report =
    "## Report 58\n\n**bold**, _italic_, `code` and a [link](https://gotify.net). <b>raw</b>\n\n"
    "- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n![chart](https://example.org/c.png)\n";

std::string large() {
    std::string s;
    while (s.size() < 64 * 1024) s += report;
    return s;
}

void safe_form(benchmark::State& state, const std::string& body) {
    for (auto _ : state) benchmark::DoNotOptimize(norvane::feed::safe_markdown(body, false));
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
}

void plain_text(benchmark::State& state, const std::string& body) {
    for (auto _ : state) benchmark::DoNotOptimize(norvane::feed::markdown_plain_text(body));
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(safe_form, report, report)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(safe_form, large_64k, large())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plain_text, report, report)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(plain_text, large_64k, large())->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
