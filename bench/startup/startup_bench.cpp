// Whole-process figures of norvane on a private Xvfb desktop (with tray and notification daemon),
// next to a bare Qt Quick window started the same way in the same run:
//   startup_vs_bare   start to first frame, norvane / bare (ratios), on the demonstration feed and
//                     with a 50-message catch-up; private memory (Private_Dirty) idle on the
//                     demonstration feed over the bare window's
//   idle_cpu          CPU share over an idle period, norvane live on a stream / bare window, and
//                     the bare window woken by a 100 ms timer
//   message_latency   fake_gotify push -> the window redrawn with the new row
//   burst             a burst of messages pushed at once onto a feed showing its first page -> the
//                     window settled on the last one; the private memory it added, what is kept
//                     once the tray's reconnect has refetched the newest page, and the longest gap
//                     between two painted frames meanwhile
//   megabyte_message  private memory the running program adds for one pushed message of 1 MB
//                     shown in the list, and for eleven
// Options (besides Google Benchmark's): --startup-runs=N (5) --idle-seconds=N (60)
// --latency-samples=N (30) --burst=N (10000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/desktop.hpp"
#include "e2e/fake_server.hpp"
#include "e2e/layout.hpp"
#include "e2e/norvane_run.hpp"
#include "e2e/sandbox.hpp"
#include "store/store.hpp"

namespace {

using namespace norvane::e2e;
using namespace std::chrono_literals;
namespace test = norvane::test;
using test::Clock;
using test::poll_until;
using test::Process;
using test::usage_of;
namespace L = norvane::e2e::layout;

constexpr const char* token = "bench-client-token";
constexpr test::Millis wait_long = 60s;
constexpr const char* bare_title = "bare-quick-window";

struct Options {
    int startup_runs = 5;
    int idle_seconds = 60;
    int latency_samples = 30;
    int burst = 10000;
} options;

double ms_since(test::Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(test::Clock::now() - start).count();
}

template <class T>
T must(norvane::Result<T> r, const char* what) {
    if (!r) throw std::runtime_error(std::string(what) + ": " + r.error());
    return std::move(*r);
}

std::unique_ptr<Desktop> desktop_for(const Sandbox& sandbox) {
    return must(Desktop::start({true, true, "1280x800x24", sandbox.file("desktop")}), "desktop");
}

// Start to the window mapped, and to its first frame: the pixel at (4, 4) shows the colour the
// program paints there (before its first frame the window shows the black root beneath it).
struct Shown {
    double mapped_ms = 0;
    double painted_ms = 0;
};

Shown wait_first_frame(X11& x, test::Process& p, const std::string& title, norvane::e2e::Rgb colour,
                       test::Clock::time_point t0) {
    std::optional<unsigned long> window;
    Shown shown;
    const bool painted = test::poll_until(
        [&] {
            if (!window) {
                for (unsigned long w : x.find_windows(title, true)) {
                    if (x.window_pid(w) == p.pid()) window = w;
                }
                if (window) shown.mapped_ms = ms_since(t0);
            }
            auto px = window ? x.pixel(*window, 4, 4) : std::nullopt;
            return (px && close_to(*px, colour)) || !p.running();
        },
        wait_long, 1ms);
    if (!painted || !p.running()) throw std::runtime_error(title + ": no first frame\n" + p.all_output());
    shown.painted_ms = ms_since(t0);
    return shown;
}

struct Session {
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<FakeGotify> fake;
    std::unique_ptr<NorvaneRun> norvane;
};

// norvane live against fake_gotify holding `stored` messages, with its first frame on the screen.
Session start_live(const std::string& name, int stored, test::Clock::time_point* t0 = nullptr,
                   Shown* first_frame = nullptr, const std::map<std::string, std::string>& extra_env = {}) {
    Session s;
    s.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    s.desktop = desktop_for(*s.sandbox);
    s.fake = must(FakeGotify::start(FAKE_GOTIFY_BIN, token, s.sandbox->file("fake_gotify.log")), "fake_gotify");
    must(s.fake->add_application(1, "Bench"), "application");
    for (int id = 1; id <= stored; ++id) must(s.fake->add_message({id, 1, "stored", "body", 5}), "message");
    Sandbox::write_text(s.sandbox->config_path(),
                        config_with_server(s.fake->base_url(), token, {{"close_to_tray", false}}).dump(2));
    const auto start = test::Clock::now();
    s.norvane = must(NorvaneRun::start(NORVANE_BIN, *s.sandbox, *s.desktop, "norvane", extra_env), "norvane");
    const Shown shown = wait_first_frame(s.desktop->x11(), s.norvane->process(), window_title, L::card_bg, start);
    if (t0) *t0 = start;
    if (first_frame) *first_frame = shown;
    if (!s.norvane->process().wait_for_line("websocket: connected", wait_long)) {
        throw std::runtime_error("norvane did not connect:\n" + s.norvane->process().all_output());
    }
    return s;
}

// norvane whose server cannot be reached and whose history holds `stored` messages of it: the
// first frame shows the stored ones.
Session start_stored(const std::string& name, int stored, Shown* first_frame) {
    Session s;
    s.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    s.desktop = desktop_for(*s.sandbox);
    // Port 9 (discard) refuses at once: nothing of the network is waited for.
    Sandbox::write_text(s.sandbox->config_path(),
                        config_with_server("http://127.0.0.1:9", token, {{"close_to_tray", false}}).dump(2));
    {
        const auto file = s.sandbox->config_path().parent_path() / norvane::store::database_name;
        std::filesystem::remove(file);
        auto st = must(norvane::store::MessageStore::open(file), "store");
        st->put_applications("local", {{1, "Bench", "", "", ""}});
        norvane::store::FetchedPage page;
        page.last = true;
        page.read = true;
        for (int id = stored; id >= 1; --id) {
            norvane::gotify::GotifyMessage m;
            m.id = id;
            m.appid = 1;
            m.title = "stored " + std::to_string(id);
            m.message = "a stored message body of a typical length, " + std::to_string(id);
            m.priority = 5;
            m.date = "2026-12-19T20:00:00Z";
            page.messages.push_back(std::move(m));
        }
        st->record_page("local", page);
        st->stop();
    }
    const auto start = Clock::now();
    s.norvane = must(NorvaneRun::start(NORVANE_BIN, *s.sandbox, *s.desktop, "norvane"), "norvane");
    *first_frame = wait_first_frame(s.desktop->x11(), s.norvane->process(), window_title, L::card_bg, start);
    return s;
}

// norvane without a configured server (the demonstration feed), with its first frame on the screen.
Session start_demo(const std::string& name, Shown* first_frame) {
    Session s;
    s.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    s.desktop = desktop_for(*s.sandbox);
    const auto start = Clock::now();
    s.norvane = must(NorvaneRun::start(NORVANE_BIN, *s.sandbox, *s.desktop, "norvane"), "norvane");
    *first_frame = wait_first_frame(s.desktop->x11(), s.norvane->process(), window_title, L::card_bg, start);
    return s;
}

struct Bare {
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<test::Process> process;
};

// The bare window on Qt Quick's default renderer, or (`software`) on the raster renderer that
// norvane draws with, as a second yardstick.
Bare start_bare(const std::string& name, Shown* first_frame = nullptr, bool software = false,
                std::vector<std::string> args = {}) {
    Bare b;
    b.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    b.desktop = desktop_for(*b.sandbox);
    auto env = b.sandbox->norvane_env();
    for (const auto& [k, v] : b.desktop->env_overrides()) env[k] = v;
    if (software) env["QT_QUICK_BACKEND"] = "software";
    const auto start = test::Clock::now();
    args.insert(args.begin(), BARE_WINDOW_BIN);
    b.process = must(test::Process::start({args, test::environment_with(env), b.sandbox->root().string(),
                                           b.sandbox->file("bare.log").string()}),
                     "bare window");
    const Shown shown = wait_first_frame(b.desktop->x11(), *b.process, bare_title, L::dark_bg, start);
    if (first_frame) *first_frame = shown;
    return b;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double rss_mib(pid_t pid) {
    auto u = test::usage_of(pid);
    return u ? static_cast<double>(u->rss_kib) / 1024.0 : 0;
}

double private_mib_of(pid_t pid) {
    auto u = usage_of(pid);
    if (!u) throw std::runtime_error("process " + std::to_string(pid) + " gone before its memory was read");
    return static_cast<double>(u->private_dirty_kib) / 1024.0;
}

void startup_vs_bare(benchmark::State& state) {
    struct Figures {
        std::vector<double> mapped, painted, private_mib, rss;
        void add(const Shown& shown, pid_t pid) {
            mapped.push_back(shown.mapped_ms);
            painted.push_back(shown.painted_ms);
            private_mib.push_back(private_mib_of(pid));
            rss.push_back(rss_mib(pid));
        }
    };
    Figures bare, bare_software, demo;
    std::vector<double> live_ms, stored_ms;
    int run = 0;
    for (auto _ : state) {
        // Alternating, each on a fresh desktop, so none profits from another's warm caches more.
        // Memory is read after a second, once start-up work has settled.
        const std::string n = std::to_string(run);
        {
            Shown shown;
            Bare b = start_bare("startup-bare-" + n, &shown);
            std::this_thread::sleep_for(1s);
            bare.add(shown, b.process->pid());
        }
        {
            Shown shown;
            Bare b = start_bare("startup-bare-software-" + n, &shown, true);
            std::this_thread::sleep_for(1s);
            bare_software.add(shown, b.process->pid());
        }
        {
            Shown shown;
            Session s = start_demo("startup-demo-" + n, &shown);
            std::this_thread::sleep_for(1s);
            demo.add(shown, s.norvane->process().pid());
        }
        {
            Shown shown;
            Session s = start_live("startup-live-" + n, 50, nullptr, &shown);
            live_ms.push_back(shown.painted_ms);
        }
        {
            Shown shown;
            Session s = start_stored("startup-stored-" + n, 10'000, &shown);
            stored_ms.push_back(shown.painted_ms);
        }
        state.SetIterationTime(demo.painted.back() / 1000.0);
        ++run;
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double d = median(demo.painted), l = median(live_ms), b = median(bare.painted);
    const double bs = median(bare_software.painted);
    state.counters["demo_ms"] = d;
    state.counters["catchup_ms"] = l;
    state.counters["bare_ms"] = b;
    state.counters["bare_software_ms"] = bs;
    state.counters["demo_ratio"] = ratio(d, b);
    state.counters["catchup_ratio"] = ratio(l, b);
    state.counters["stored_ms"] = median(stored_ms);
    state.counters["stored_ratio"] = ratio(median(stored_ms), b);
    state.counters["demo_ratio_software"] = ratio(d, bs);
    state.counters["demo_mapped_ms"] = median(demo.mapped);
    state.counters["bare_mapped_ms"] = median(bare.mapped);
    state.counters["mapped_ratio"] = ratio(median(demo.mapped), median(bare.mapped));
    state.counters["demo_private_MiB"] = median(demo.private_mib);
    state.counters["bare_private_MiB"] = median(bare.private_mib);
    state.counters["bare_software_private_MiB"] = median(bare_software.private_mib);
    state.counters["private_over_bare_MiB"] = median(demo.private_mib) - median(bare.private_mib);
    state.counters["private_over_bare_software_MiB"] = median(demo.private_mib) - median(bare_software.private_mib);
    state.counters["demo_rss_MiB"] = median(demo.rss);
    state.counters["bare_rss_MiB"] = median(bare.rss);
}

void idle_cpu(benchmark::State& state) {
    for (auto _ : state) {
        Session s = start_live("idle-norvane", 50);
        Bare b = start_bare("idle-bare");
        // The same window woken every 100 ms, as norvane's drain timer wakes it.
        Bare timed = start_bare("idle-bare-timer", nullptr, false, {"--timer-ms", "100"});
        std::this_thread::sleep_for(3s);  // past start-up work on all three
        const pid_t pids[] = {s.norvane->process().pid(), b.process->pid(), timed.process->pid()};
        std::optional<test::ProcessUsage> before[3], after[3];
        for (int i = 0; i < 3; ++i) before[i] = test::usage_of(pids[i]);
        const auto t0 = test::Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
        for (int i = 0; i < 3; ++i) after[i] = test::usage_of(pids[i]);
        const double wall = ms_since(t0) / 1000.0;
        state.SetIterationTime(wall);
        for (int i = 0; i < 3; ++i)
            if (!before[i] || !after[i]) throw std::runtime_error("a process ended while idle");
        // The threads' own run time: a tenth of a percent over a minute is a few clock ticks.
        const auto pct = [&](int i) {
            return 100.0 * (after[i]->thread_cpu_seconds - before[i]->thread_cpu_seconds) / wall;
        };
        const auto& n1 = after[0];
        state.counters["norvane_cpu_pct"] = pct(0);
        state.counters["bare_cpu_pct"] = pct(1);
        state.counters["bare_timer_cpu_pct"] = pct(2);
        state.counters["idle_s"] = wall;
        state.counters["norvane_rss_MiB"] = static_cast<double>(n1->rss_kib) / 1024.0;
    }
}

// The page header (count and status) and the top of the list: a new row always changes the count.
std::optional<std::uint64_t> header_hash(NorvaneRun& run) {
    auto w = run.window();
    if (!w) return std::nullopt;
    return run.desktop().x11().region_hash(*w, L::sidebar_width, 0, 960 - L::sidebar_width, 120);
}

void message_latency(benchmark::State& state) {
    Session s = start_live("latency", 5);
    std::vector<double> samples;
    long long id = 1000;
    for (auto _ : state) {
        const auto before = header_hash(*s.norvane);
        const auto t0 = test::Clock::now();
        must(s.fake->push({++id, 1, "latency", "probe", 5}), "push");
        const bool shown = test::poll_until([&] { return header_hash(*s.norvane) != before; }, wait_long, 1ms);
        if (!shown) throw std::runtime_error("a pushed message never showed");
        const double ms = ms_since(t0);
        samples.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // Apart, so every sample measures one message rather than a batch within one drain tick.
        std::this_thread::sleep_for(150ms);
    }
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["max_ms"] = percentile(samples, 1.0);
}

// Qt's render loop logs every frame it renders; the process-relative time stamp of each line is
// when that frame was done. Seconds since the process started, in the order rendered.
std::vector<double> frame_times(const Process& p) {
    std::vector<double> times;
    // The threaded render loop logs "frame rendered", the software one "Frame rendered".
    for (const std::string& line : p.matching("rame rendered")) {
        const auto at = line.find("qtframe ");
        if (at != std::string::npos) times.push_back(std::atof(line.c_str() + at + 8));
    }
    return times;
}

void burst(benchmark::State& state) {
    const std::map<std::string, std::string> frame_log = {
        {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
        {"QT_MESSAGE_PATTERN", "qtframe %{time process} %{message}"},
    };
    for (auto _ : state) {
        Clock::time_point started;
        // A full first page before the burst, as the refetch after it shows one: what is kept then
        // is the burst's, not the cards of a page the window did not show before.
        constexpr int stored = 50;
        Session s = start_live("burst", stored, &started, nullptr, frame_log);
        NorvaneRun& app = *s.norvane;
        const pid_t pid = app.process().pid();
        std::this_thread::sleep_for(2s);  // past start-up work
        const double private_before = private_mib_of(pid);
        const long long last_id = stored + options.burst;  // the server numbers them on from the stored ones
        const auto t0 = test::Clock::now();
        must(s.fake->burst(options.burst, 1), "burst");
        const double pushed_ms = ms_since(t0);
        // Done when the header stops changing: the count shown is then the last one drawn.
        auto last = header_hash(app);
        auto last_change = test::Clock::now();
        test::poll_until(
            [&] {
                auto now = header_hash(app);
                if (now != last) {
                    last = now;
                    last_change = test::Clock::now();
                }
                return test::Clock::now() - last_change > 3s;
            },
            600s, 5ms);
        const double shown_ms = std::chrono::duration<double, std::milli>(last_change - t0).count();
        state.SetIterationTime(shown_ms / 1000.0);
        const double rss = rss_mib(pid);
        const double private_after = private_mib_of(pid);

        // Frames rendered from the push to the last change on the screen, on the process's clock.
        const double from_s = std::chrono::duration<double>(t0 - started).count();
        const double to_s = std::chrono::duration<double>(last_change - started).count() + 0.05;
        double longest_gap_ms = 0;
        int frames = 0;
        std::optional<double> previous;
        for (double t : frame_times(app.process())) {
            if (t < from_s || t > to_s) continue;
            ++frames;
            if (previous) longest_gap_ms = std::max(longest_gap_ms, (t - *previous) * 1000.0);
            previous = t;
        }

        // The tray's reconnect refetches the newest page: the burst's rows are gone from the lists.
        const auto asked = app.process().matching("drain: restart_requested set").size();
        must(app.pick_tray_entry(2), "tray reconnect");
        if (!poll_until([&] { return app.process().matching("drain: restart_requested set").size() > asked; },
                        wait_long, 10ms)) {
            throw std::runtime_error("the tray's reconnect never reached the drain:\n" + app.process().all_output());
        }
        std::this_thread::sleep_for(3s);  // the refetch lands and the list settles
        const double private_refetched = private_mib_of(pid);

        // Nothing lost: the state saved at close holds the last id.
        must(app.request_close(X11_CLOSE_BIN), "close");
        app.process().wait_exit(wait_long);
        auto saved = Sandbox::read_json(s.sandbox->state_path());
        const long long saved_id = saved ? (*saved)["last_message_id"].get<long long>() : -1;
        if (saved_id != last_id) {
            throw std::runtime_error("burst: last_message_id " + std::to_string(saved_id) + ", wanted " +
                                     std::to_string(last_id));
        }
        state.counters["messages"] = static_cast<double>(options.burst);
        state.counters["push_ms"] = pushed_ms;
        state.counters["shown_ms"] = shown_ms;
        state.counters["msgs_per_s"] = shown_ms > 0 ? options.burst / (shown_ms / 1000.0) : 0;
        state.counters["rss_MiB"] = rss;
        state.counters["private_added_MiB"] = private_after - private_before;
        state.counters["private_kept_MiB"] = private_refetched - private_before;
        state.counters["frames"] = frames;
        state.counters["longest_frame_gap_ms"] = longest_gap_ms;
        if (frames < 2) throw std::runtime_error("burst: no frames logged by the render loop");
    }
}

// The process's private dirty memory (heap, stacks, written pages) in MiB: what a message can add.
double private_dirty_mib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Private_Dirty:", 0) == 0) return std::stod(line.substr(14)) / 1024.0;
    }
    throw std::runtime_error("no Private_Dirty for pid " + std::to_string(pid));
}

// A body of 1 MB as a long log or report would be: lines of words.
std::string megabyte_body(long long id) {
    std::string body;
    const std::string line = "line of a long report " + std::to_string(id) + " with some words in it\n";
    while (body.size() + line.size() <= 1'000'000) body += line;
    body.resize(1'000'000, 'x');
    return body;
}

void megabyte_message(benchmark::State& state) {
    for (auto _ : state) {
        Session s = start_live("megabyte", 5);
        const pid_t pid = s.norvane->process().pid();
        long long id = 100;
        // Shown, then settled: the card drawn and the drain's buffers given back.
        auto push_shown = [&](int count) {
            for (int i = 0; i < count; ++i) {
                const auto before = header_hash(*s.norvane);
                must(s.fake->push({++id, 1, "big " + std::to_string(id), megabyte_body(id), 5}), "push");
                if (!poll_until([&] { return header_hash(*s.norvane) != before; }, wait_long, 5ms))
                    throw std::runtime_error("a 1 MB message never showed");
            }
            std::this_thread::sleep_for(3s);
        };
        std::this_thread::sleep_for(3s);
        const double base = private_dirty_mib(pid);
        const auto t0 = Clock::now();
        push_shown(1);
        const double one = private_dirty_mib(pid);
        push_shown(10);
        const double eleven = private_dirty_mib(pid);
        state.SetIterationTime(ms_since(t0) / 1000.0);
        state.counters["base_private_MiB"] = base;
        state.counters["one_added_MiB"] = one - base;
        state.counters["eleven_added_MiB"] = eleven - base;
        // Without what the first one costs once (buffers grown, caches filled).
        state.counters["each_after_first_MiB"] = (eleven - one) / 10.0;
    }
}

// A failed step ends that benchmark with its reason and lets the others run.
template <void (*Body)(benchmark::State&)>
void guarded(benchmark::State& state) {
    try {
        Body(state);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        while (state.KeepRunning()) {}
    }
}

// Our options are taken out of argv before Google Benchmark reads the rest.
void take_options(int& argc, char** argv) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        const auto value = [&](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=' ? argv[i] + n + 1 : nullptr;
        };
        if (auto v = value("--startup-runs"))
            options.startup_runs = std::atoi(v);
        else if (auto v2 = value("--idle-seconds"))
            options.idle_seconds = std::atoi(v2);
        else if (auto v3 = value("--latency-samples"))
            options.latency_samples = std::atoi(v3);
        else if (auto v4 = value("--burst"))
            options.burst = std::atoi(v4);
        else
            argv[out++] = argv[i];
    }
    argc = out;
}

}  // namespace

int main(int argc, char** argv) {
    take_options(argc, argv);
    benchmark::RegisterBenchmark("startup_vs_bare", guarded<startup_vs_bare>)
        ->Iterations(options.startup_runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("idle_cpu", guarded<idle_cpu>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("message_latency", guarded<message_latency>)
        ->Iterations(options.latency_samples)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("burst", guarded<burst>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("megabyte_message", guarded<megabyte_message>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
