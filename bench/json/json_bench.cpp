// Parse time per megabyte of objects with 10,000 to 1,000,000 keys (flat when the duplicate-key
// check is linear), and the resident memory a hostile REST answer at the body bound costs: its
// peak while it is read and parsed, and what is left once it has been dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "gotify/api.hpp"
#include "json/strict.hpp"
#ifdef NORVANE_BENCH_HTTP
#include "support/http_server.hpp"
#endif

namespace {

namespace json = norvane::json;
namespace gotify = norvane::gotify;

std::string object_of_keys(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i % 100);
    return s + "}";
}

void BM_ParseObjectKeys(benchmark::State& state) {
    const std::string text = object_of_keys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = json::parse(text);
        if (!doc) state.SkipWithError(doc.error().c_str());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    // Seconds per megabyte of text: flat across the sizes when the key check is linear.
    state.counters["s_per_MB"] =
        benchmark::Counter(static_cast<double>(text.size()) / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["doc_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseObjectKeys)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The densest document there is: bytes of tape per byte of text.
void BM_ParseFlatArray(benchmark::State& state) {
    std::string text = "[0";
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += ",0";
    text += "]";
    std::size_t footprint = 0;
    for (auto _ : state) {
        auto doc = json::parse(text);
        footprint = doc ? doc->footprint() : 0;
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["tape_bytes_per_text_byte"] = static_cast<double>(footprint) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseFlatArray)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_HTTP

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A server in a child process, so that its copy of the body is not counted here.
class ServerProcess {
public:
    explicit ServerProcess(std::string body) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            norvane::test::HttpServer server;
            server.route("/message?limit=50", norvane::test::Response::json(200, std::move(body)));
            const auto port = server.port();
            (void)!write(fds[1], &port, sizeof port);
            close(fds[1]);
            pause();
            _exit(0);
        }
        close(fds[1]);
        (void)!read(fds[0], &port_, sizeof port_);
        close(fds[0]);
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// Three hostile answers to the message request: the densest JSON at the bound, an object of
// distinct keys at the bound, and a body past the bound.
void BM_HostileAnswerMemory(benchmark::State& state) {
    const std::size_t bound = gotify::max_body_bytes;
    std::string body;
    switch (state.range(0)) {
        case 0:
            body = "[0";
            while (body.size() + 3 <= bound) body += ",0";
            body += "]";
            break;
        case 1: {
            body = "{";
            for (int i = 0; body.size() + 24 < bound; ++i) body += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
            body += "}";
            break;
        }
        default: body.assign(3 * bound, ' '); break;
    }
    const double body_bytes = static_cast<double>(std::min(body.size(), bound));
    ServerProcess server(std::move(body));
    body = std::string();
    double peak_ratio = 0, left_mb = 0;
    std::string error;
    for (auto _ : state) {
        auto client = gotify::GotifyClient::create(server.base_url(), "token");
        const long before = status_kb("VmRSS");
        reset_peak();
        {
            auto msgs = client->messages(std::nullopt, 50);
            if (!msgs) error = msgs.error().substr(0, 60);
        }
        const long peak = status_kb("VmHWM");
        const long after = status_kb("VmRSS");
        peak_ratio = std::max(peak_ratio, static_cast<double>(peak - before) * 1024.0 / body_bytes);
        left_mb = std::max(left_mb, static_cast<double>(after - before) / 1024.0);
    }
    state.counters["peak_over_body"] = peak_ratio;
    state.counters["left_MB"] = left_mb;
    state.counters["body_MB"] = body_bytes / (1 << 20);
    state.SetLabel(error);
}
BENCHMARK(BM_HostileAnswerMemory)
    ->ArgName("dense_keys_oversize")
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
