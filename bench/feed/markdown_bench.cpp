// The safe form of a markdown body is made when its detail pane opens, the plain excerpt when its
// row is built: a report as the real server's senders write it, one of 64 KiB, and the bodies a
// careless or hostile sender can send (markdown_cases.hpp). `form_kb` is what the window gets to
// lay out, `as_plain` says the body went to the pane as plain text because of its size.
#include <benchmark/benchmark.h>

#include <string>

#include "feed/markdown.hpp"
#include "markdown_cases.hpp"

namespace {

using norvane::bench::report;

std::string large() {
    return norvane::bench::repeated(report(), 64 * 1024);
}

void safe_form(benchmark::State& state, const std::string& body) {
    norvane::feed::PaneBody made;
    for (auto _ : state) {
        made = norvane::feed::pane_body(body, true);
        benchmark::DoNotOptimize(made);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
    state.counters["form_kb"] = static_cast<double>(made.markdown.size()) / 1024;
    state.counters["as_plain"] = made.plain_because_of_size ? 1 : 0;
}

void plain_text(benchmark::State& state, const std::string& body) {
    for (auto _ : state) benchmark::DoNotOptimize(norvane::feed::markdown_plain_text(body));
    state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("safe_form/large_64k", safe_form, large())->Unit(benchmark::kMicrosecond);
    for (auto& [name, body] : norvane::bench::hostile_bodies())
        benchmark::RegisterBenchmark(("safe_form/" + name).c_str(), safe_form, body)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("plain_text/large_64k", plain_text, large())->Unit(benchmark::kMicrosecond);
    // The card's excerpt of every landing markdown row is read on the UI thread.
    for (auto& [name, body] : norvane::bench::hostile_bodies())
        benchmark::RegisterBenchmark(("plain_text/" + name).c_str(), plain_text, body)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
