// What the platform layer adds to a start and to each URL read: the display check that runs before Qt
// creates its application (one X connection opened and closed), and the URL parser.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/url.hpp"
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
    pid_t pid = -1;
    std::string display;
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], 3);
            // -noreset: the check's connection is this server's only client, and each iteration closes it.
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        if (n > 0) display = ":" + std::string(buffer, static_cast<std::size_t>(n - (buffer[n - 1] == '\n')));
    }
    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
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
