// Whole-process figures of norvane on a private Xvfb desktop (with tray and notification daemon),
// next to a bare Qt Quick window started the same way in the same run:
//   startup_vs_bare   start to first frame, norvane / bare (ratios), on the demonstration feed and
//                     with a 50-message catch-up; private memory (Private_Dirty) idle on the
//                     demonstration feed over the bare window's; both also against the bare window
//                     showing norvane's flat copy of its first frame (NORVANE_SCENE_COPY), the
//                     floor of the design itself
//   idle_cpu          CPU share over an idle period, norvane live on a stream / bare window, and
//                     the bare window woken by a 100 ms timer
//   burst             a burst of messages pushed at once onto a feed showing its first page -> the
//                     window settled on the last one; the private memory it added, what is kept
//                     once the tray's reconnect has refetched the newest page, and the longest the
//                     window went without a frame while the burst landed (from its first row
//                     taken to the frame that shows its last)
//   burst_without_store  the same burst with the message history off, its floor
//   megabyte_message  private memory the running program adds for one pushed message of 1 MB
//                     shown in the list, and for eleven
// and, each over --runs paired runs (medians) next to its floor started in the same run:
//   push_to_frame     fake_gotify push -> the row on the screen (p50, p95), and the same for a bare
//                     window that reads the same stream with a bare WebSocket reader
//   idle_wakeups      wake-ups per second of the UI thread with the stream open and quiet, and of
//                     the bare window's
//   sustained_load    CPU at a steady 20 messages a second, against the bare window redrawing a
//                     count 10 times a second and against the copy of the first frame (above)
//                     moving its list a row 10 times a second; frames per second
//   clear_all         清空全部 on 50,000 rows, from the keyboard: the longest the window went
//                     without a frame from the confirmation to the frame that shows the rows gone,
//                     and the private memory kept against the memory before the rows
//   scroll_4k         2,000 rows scrolled by the wheel in a 3840x2160 window: fps, longest gap, CPU
//   startup_costs     the bare window linked with Qt Widgets (with and without a QApplication) and
//                     with libcurl, against the bare window: first frame and private memory
// Options (besides Google Benchmark's): --startup-runs=N (5) --idle-seconds=N (60)
// --latency-samples=N (30) --burst=N (10000) --runs=N (5) --quiet-seconds=N (10)
// --load-seconds=N (20) --clear-rows=N (50000). NORVANE_BENCH_PROGRAM=FILE measures another build of
// norvane against the same floors.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    int runs = 5;            // paired runs of the load figures
    int quiet_seconds = 10;  // idle wake-ups
    int load_seconds = 20;   // sustained 20 messages/s
    int clear_rows = 50000;  // 清空全部
} options;

// The program measured: the one of this build tree, or NORVANE_BENCH_PROGRAM (another build's,
// kept to compare a change against the same floors on the same machine).
const char* norvane_program() {
    const char* other = std::getenv("NORVANE_BENCH_PROGRAM");
    return other && *other ? other : NORVANE_BIN;
}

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
// A screen other than the default, and the window size saved from the last run.
struct Screen {
    std::string xvfb = "1280x800x24";
    int window_width = 0;  // 0: the program's default
    int window_height = 0;
};

Session start_live(const std::string& name, int stored, test::Clock::time_point* t0 = nullptr,
                   Shown* first_frame = nullptr, const std::map<std::string, std::string>& extra_env = {},
                   const Screen& screen = {}) {
    Session s;
    s.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    s.desktop = must(Desktop::start({true, true, screen.xvfb, s.sandbox->file("desktop")}), "desktop");
    if (screen.window_width > 0) {
        Sandbox::write_text(s.sandbox->state_path(),
                            state_json(screen.window_width, screen.window_height, "dark", 0).dump(2));
    }
    s.fake = must(FakeGotify::start(FAKE_GOTIFY_BIN, token, s.sandbox->file("fake_gotify.log")), "fake_gotify");
    must(s.fake->add_application(1, "Bench"), "application");
    for (int id = 1; id <= stored; ++id) must(s.fake->add_message({id, 1, "stored", "body", 5}), "message");
    Sandbox::write_text(s.sandbox->config_path(),
                        config_with_server(s.fake->base_url(), token, {{"close_to_tray", false}}).dump(2));
    const auto start = test::Clock::now();
    s.norvane = must(NorvaneRun::start(norvane_program(), *s.sandbox, *s.desktop, "norvane", extra_env), "norvane");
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
    s.norvane = must(NorvaneRun::start(norvane_program(), *s.sandbox, *s.desktop, "norvane"), "norvane");
    *first_frame = wait_first_frame(s.desktop->x11(), s.norvane->process(), window_title, L::card_bg, start);
    return s;
}

// norvane without a configured server (the demonstration feed), with its first frame on the screen.
Session start_demo(const std::string& name, Shown* first_frame,
                   const std::map<std::string, std::string>& extra_env = {}) {
    Session s;
    s.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    s.desktop = desktop_for(*s.sandbox);
    const auto start = Clock::now();
    s.norvane = must(NorvaneRun::start(norvane_program(), *s.sandbox, *s.desktop, "norvane", extra_env), "norvane");
    *first_frame = wait_first_frame(s.desktop->x11(), s.norvane->process(), window_title, L::card_bg, start);
    return s;
}

struct Bare {
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<test::Process> process;
};

enum class Renderer { software, qt_default };

struct BareOptions {
    Renderer renderer = Renderer::software;
    std::vector<std::string> args = {};
    const char* executable = BARE_WINDOW_BIN;
    std::map<std::string, std::string> env = {};
    std::string screen = "1280x800x24";
    std::string title = bare_title;
    norvane::e2e::Rgb corner = L::dark_bg;  // the colour of its first frame at (4, 4)
};

// The bare window, by default on the raster renderer that norvane draws with (its floor); on Qt
// Quick's default renderer (OpenGL, llvmpipe without a GPU) as a second yardstick.
Bare start_bare(const std::string& name, Shown* first_frame = nullptr, BareOptions o = {}) {
    Bare b;
    b.sandbox = std::make_unique<Sandbox>(BENCH_WORK, name);
    b.desktop = must(Desktop::start({true, true, o.screen, b.sandbox->file("desktop")}), "desktop");
    auto env = b.sandbox->norvane_env();
    for (const auto& [k, v] : b.desktop->env_overrides()) env[k] = v;
    if (o.renderer == Renderer::software) env["QT_QUICK_BACKEND"] = "software";
    for (const auto& [k, v] : o.env) env[k] = v;
    const auto start = test::Clock::now();
    auto args = o.args;
    args.insert(args.begin(), o.executable);
    b.process = must(test::Process::start({args, test::environment_with(env), b.sandbox->root().string(),
                                           b.sandbox->file("bare.log").string()}),
                     "bare window");
    const Shown shown = wait_first_frame(b.desktop->x11(), *b.process, o.title, o.corner, start);
    if (first_frame) *first_frame = shown;
    return b;
}

// The design's own floor: norvane's flat copy of its first frame on the demonstration feed (the
// same rectangles, texts and fonts at the same places, nothing behind them), written once per
// benchmark program and shown by the bare window.
const std::string& scene_copy() {
    static const std::string path = [] {
        const auto file = std::filesystem::path(BENCH_WORK) / "scene-copy" / "first-frame.qml";
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        Shown shown;
        Session s = start_demo("scene-copy-maker", &shown, {{"NORVANE_SCENE_COPY", file.string()}});
        if (!s.norvane->process().wait_for_line("ui: scene copy written", wait_long))
            throw std::runtime_error("no scene copy written:\n" + s.norvane->process().all_output());
        return file.string();
    }();
    return path;
}

// The bare window showing that copy, with `args` after it.
BareOptions copy_of_first_frame(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--qml", scene_copy()});
    return {.args = std::move(args), .title = "norvane-scene-copy", .corner = L::card_bg};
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
    Figures bare, bare_software, copy, demo;
    std::vector<double> live_ms, stored_ms;
    int run = 0;
    for (auto _ : state) {
        // Alternating, each on a fresh desktop, so none profits from another's warm caches more.
        // Memory is read after a second, once start-up work has settled.
        const std::string n = std::to_string(run);
        {
            Shown shown;
            Bare b = start_bare("startup-bare-gl-" + n, &shown, {.renderer = Renderer::qt_default});
            std::this_thread::sleep_for(1s);
            bare.add(shown, b.process->pid());
        }
        {
            Shown shown;
            Bare b = start_bare("startup-bare-software-" + n, &shown);
            std::this_thread::sleep_for(1s);
            bare_software.add(shown, b.process->pid());
        }
        {
            Shown shown;
            Bare b = start_bare("startup-copy-" + n, &shown, copy_of_first_frame());
            std::this_thread::sleep_for(1s);
            copy.add(shown, b.process->pid());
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
    // The floor is the bare window on norvane's own renderer (software); the same window on Qt
    // Quick's default renderer is kept as a second figure ("_gl").
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double d = median(demo.painted), l = median(live_ms), b = median(bare_software.painted);
    const double bg = median(bare.painted);
    state.counters["demo_ms"] = d;
    state.counters["catchup_ms"] = l;
    state.counters["bare_ms"] = b;
    state.counters["bare_gl_ms"] = bg;
    state.counters["demo_ratio"] = ratio(d, b);
    state.counters["catchup_ratio"] = ratio(l, b);
    state.counters["demo_ratio_gl"] = ratio(d, bg);
    state.counters["stored_ms"] = median(stored_ms);
    state.counters["stored_ratio"] = ratio(median(stored_ms), b);
    state.counters["demo_mapped_ms"] = median(demo.mapped);
    state.counters["bare_mapped_ms"] = median(bare_software.mapped);
    state.counters["mapped_ratio"] = ratio(median(demo.mapped), median(bare_software.mapped));
    state.counters["demo_private_MiB"] = median(demo.private_mib);
    state.counters["bare_private_MiB"] = median(bare_software.private_mib);
    state.counters["bare_gl_private_MiB"] = median(bare.private_mib);
    state.counters["private_over_bare_MiB"] = median(demo.private_mib) - median(bare_software.private_mib);
    state.counters["private_over_bare_gl_MiB"] = median(demo.private_mib) - median(bare.private_mib);
    // Against the flat copy of the same first frame: what the program costs beyond its design.
    state.counters["copy_ms"] = median(copy.painted);
    state.counters["demo_over_copy_ratio"] = ratio(d, median(copy.painted));
    state.counters["copy_private_MiB"] = median(copy.private_mib);
    state.counters["private_over_copy_MiB"] = median(demo.private_mib) - median(copy.private_mib);
    state.counters["demo_rss_MiB"] = median(demo.rss);
    state.counters["bare_rss_MiB"] = median(bare_software.rss);
}

void idle_cpu(benchmark::State& state) {
    for (auto _ : state) {
        Session s = start_live("idle-norvane", 50);
        Bare b = start_bare("idle-bare");
        // The same window woken every 100 ms, as norvane's drain timer wakes it.
        Bare timed = start_bare("idle-bare-timer", nullptr, {.args = {"--timer-ms", "100"}});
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

// `without_store`: the same burst with the history off (NORVANE_HISTORY=off), the floor of what
// writing every message to it costs.
struct FrameStats {
    int frames = 0;
    double longest_gap_ms = 0;
};
FrameStats frames_between(const Process& p, double from_s, double to_s);
double longest_gap_until(const Process& p, const std::string& start, const std::string& done, std::size_t from);

void burst_run(benchmark::State& state, bool without_store) {
    std::map<std::string, std::string> frame_log = {
        {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
        {"QT_MESSAGE_PATTERN", "qtframe %{time process} %{time HH:mm:ss.zzz} %{message}"},
        {"TZ", "UTC"},
    };
    if (without_store) frame_log["NORVANE_HISTORY"] = "off";
    for (auto _ : state) {
        Clock::time_point started;
        // A full first page before the burst, as the refetch after it shows one: what is kept then
        // is the burst's, not the cards of a page the window did not show before.
        constexpr int stored = 50;
        Session s = start_live(without_store ? "burst-bare" : "burst", stored, &started, nullptr, frame_log);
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
        const int frames = frames_between(app.process(), from_s, to_s).frames;
        // How long the window went without a frame while the burst landed: from its first row
        // taken to the frame that shows its last one (after that it may rest with nothing to paint).
        const double longest_gap_ms =
            longest_gap_until(app.process(), "drain: message received id=" + std::to_string(stored + 1),
                              "drain: message received id=" + std::to_string(last_id), 0);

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

void burst(benchmark::State& state) {
    burst_run(state, false);
}
void burst_without_store(benchmark::State& state) {
    burst_run(state, true);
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

// ---- The window under load, each figure next to its floor in the same run ----

// Each rendered frame logged with the process's clock and the wall clock (UTC, as norvane's own
// log lines are stamped), so a frame can be put next to a line of norvane's log.
const std::map<std::string, std::string> frame_log = {
    {"QT_LOGGING_RULES", "qt.scenegraph.time.renderloop.debug=true"},
    {"QT_MESSAGE_PATTERN", "qtframe %{time process} %{time HH:mm:ss.zzz} %{message}"},
    {"TZ", "UTC"},
};

// Seconds since midnight (UTC) of "HH:MM:SS.fff".
double seconds_of_day(const std::string& text, std::size_t at) {
    if (at + 8 > text.size()) return -1;
    return std::atoi(text.c_str() + at) * 3600.0 + std::atoi(text.c_str() + at + 3) * 60.0 +
           std::atof(text.c_str() + at + 6);
}

// The wall time (seconds since midnight UTC) of each frame the render loop logged.
std::vector<double> frame_wall_times(const Process& p) {
    std::vector<double> times;
    for (const std::string& line : p.matching("rame rendered")) {
        const auto at = line.find("qtframe ");
        if (at == std::string::npos) continue;
        const auto wall = line.find(':', at);
        if (wall != std::string::npos && wall >= 2) times.push_back(seconds_of_day(line, wall - 2));
    }
    return times;
}

// The wall time of norvane's first log line (stamped "YYYY-MM-DDTHH:MM:SS.ffffffZ") containing
// `needle`, from line `from` on.
std::optional<double> log_wall_time(const Process& p, std::string_view needle, std::size_t from) {
    for (const auto& line : p.lines(from)) {
        if (line.text.find(needle) == std::string::npos) continue;
        const auto t = line.text.find('T');
        if (t != std::string::npos) return seconds_of_day(line.text, t + 1);
    }
    return std::nullopt;
}

// The frames a process rendered between two moments of its own clock (seconds since it started).
FrameStats frames_between(const Process& p, double from_s, double to_s) {
    FrameStats f;
    std::optional<double> previous;
    for (double t : frame_times(p)) {
        if (t < from_s || t > to_s) continue;
        ++f.frames;
        if (previous) f.longest_gap_ms = std::max(f.longest_gap_ms, (t - *previous) * 1000.0);
        previous = t;
    }
    return f;
}

double seconds_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Waits until the header of norvane's window has not changed for `quiet`: the list has settled.
// The moment of the last change.
Clock::time_point wait_settled(NorvaneRun& app, test::Millis quiet, test::Millis timeout = 600s) {
    auto last = header_hash(app);
    auto last_change = Clock::now();
    test::poll_until(
        [&] {
            auto now = header_hash(app);
            if (now != last) {
                last = now;
                last_change = Clock::now();
            }
            return Clock::now() - last_change > quiet;
        },
        timeout, 5ms);
    return last_change;
}

// The UI thread's voluntary context switches (each one a sleep ended by a wake-up). The UI
// thread is the main thread, whose id is the process id.
long ui_thread_wakeups(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    throw std::runtime_error("no voluntary_ctxt_switches for pid " + std::to_string(pid));
}

double thread_cpu_s(pid_t pid) {
    auto u = usage_of(pid);
    if (!u) throw std::runtime_error("process " + std::to_string(pid) + " gone");
    return u->thread_cpu_seconds;
}

// The top of a window: norvane's page header shows the count, the bare window its count line.
std::optional<std::uint64_t> top_hash(X11& x, unsigned long window, int x0) {
    return x.region_hash(window, x0, 0, 960 - x0, 120);
}

unsigned long window_of(X11& x, const std::string& title, pid_t pid) {
    for (unsigned long w : x.find_windows(title, true))
        if (x.window_pid(w) == pid) return w;
    throw std::runtime_error(title + ": no window");
}

std::string port_of(const std::string& base_url) {
    return base_url.substr(base_url.rfind(':') + 1);
}

// Push -> the row on the screen, in norvane and in the bare window reading the same stream: one
// push reaches both (both are on fake_gotify's stream), and both screens are polled every
// millisecond until both changed.
void push_to_frame(benchmark::State& state) {
    std::vector<double> n50, n95, b50, b95, nmax;
    int run = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(run++);
        Session s = start_live("push-" + n, 5);
        Bare b = start_bare("push-bare-" + n, nullptr,
                            {.args = {"--stream", "127.0.0.1", port_of(s.fake->base_url()), token}});
        if (!b.process->wait_for_line("bare: stream connected", wait_long))
            throw std::runtime_error("bare reader did not connect:\n" + b.process->all_output());
        X11& nx = s.desktop->x11();
        X11& bx = b.desktop->x11();
        const unsigned long nw = window_of(nx, window_title, s.norvane->process().pid());
        const unsigned long bw = window_of(bx, bare_title, b.process->pid());
        std::this_thread::sleep_for(2s);
        std::vector<double> ns, bs;
        long long id = 1000 + run * 1000;
        for (int i = 0; i < options.latency_samples; ++i) {
            const auto nb = top_hash(nx, nw, L::sidebar_width), bb = top_hash(bx, bw, 0);
            const auto t0 = Clock::now();
            must(s.fake->push({++id, 1, "latency", "probe", 5}), "push");
            std::optional<double> nt, bt;
            test::poll_until(
                [&] {
                    if (!nt && top_hash(nx, nw, L::sidebar_width) != nb) nt = ms_since(t0);
                    if (!bt && top_hash(bx, bw, 0) != bb) bt = ms_since(t0);
                    return nt && bt;
                },
                wait_long, 0ms);
            if (!nt || !bt) throw std::runtime_error("a pushed message never showed");
            ns.push_back(*nt);
            bs.push_back(*bt);
            // Apart, so each sample is one message rather than several drained together.
            std::this_thread::sleep_for(250ms);
        }
        n50.push_back(percentile(ns, 0.5));
        n95.push_back(percentile(ns, 0.95));
        nmax.push_back(percentile(ns, 1.0));
        b50.push_back(percentile(bs, 0.5));
        b95.push_back(percentile(bs, 0.95));
        state.SetIterationTime(n50.back() / 1000.0);
    }
    state.counters["p50_ms"] = median(n50);
    state.counters["p95_ms"] = median(n95);
    state.counters["max_ms"] = median(nmax);
    state.counters["bare_p50_ms"] = median(b50);
    state.counters["bare_p95_ms"] = median(b95);
}

// Wake-ups of the UI thread over a quiet period: norvane with its stream open and nothing
// arriving, next to the bare window (software renderer) doing nothing.
void idle_wakeups(benchmark::State& state) {
    std::vector<double> nr, br;
    int run = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(run++);
        Session s = start_live("wake-" + n, 50);
        Bare b = start_bare("wake-bare-" + n);
        std::this_thread::sleep_for(3s);  // past start-up work and the tray's set-up
        const pid_t np = s.norvane->process().pid(), bp = b.process->pid();
        const long n0 = ui_thread_wakeups(np), b0 = ui_thread_wakeups(bp);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(options.quiet_seconds));
        const long n1 = ui_thread_wakeups(np), b1 = ui_thread_wakeups(bp);
        const double wall = ms_since(t0) / 1000.0;
        nr.push_back(static_cast<double>(n1 - n0) / wall);
        br.push_back(static_cast<double>(b1 - b0) / wall);
        state.SetIterationTime(wall);
    }
    state.counters["ui_wakeups_per_s"] = median(nr);
    state.counters["bare_wakeups_per_s"] = median(br);
}

// CPU while messages arrive at a steady 20 a second, next to the bare window redrawing a count 10
// times a second; and the frames each painted meanwhile.
void sustained_load(benchmark::State& state) {
    std::vector<double> ncpu, bcpu, ccpu, nfps, bfps;
    int run = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(run++);
        Clock::time_point n_started;
        Session s = start_live("load-" + n, 50, &n_started, nullptr, frame_log);
        const auto b_started = Clock::now();
        Bare b = start_bare("load-bare-" + n, nullptr, {.args = {"--count-ms", "100"}, .env = frame_log});
        // The copy of the first frame with its list moved a row down and back 10 times a second:
        // the design's own cost of repainting the list as often.
        Bare c = start_bare("load-copy-" + n, nullptr, copy_of_first_frame({"--count-ms", "100"}));
        std::this_thread::sleep_for(3s);
        const pid_t np = s.norvane->process().pid(), bp = b.process->pid(), cp = c.process->pid();
        const double nc0 = thread_cpu_s(np), bc0 = thread_cpu_s(bp), cc0 = thread_cpu_s(cp);
        const auto t0 = Clock::now();
        long long id = 1000;
        const int messages = options.load_seconds * 20;
        for (int i = 0; i < messages; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50 * i));
            must(s.fake->push({++id, 1, "load " + std::to_string(id), "a message of a steady stream", 5}), "push");
        }
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(50 * messages));
        const auto t1 = Clock::now();
        const double nc1 = thread_cpu_s(np), bc1 = thread_cpu_s(bp), cc1 = thread_cpu_s(cp);
        const double wall = seconds_between(t0, t1);
        ncpu.push_back(100.0 * (nc1 - nc0) / wall);
        bcpu.push_back(100.0 * (bc1 - bc0) / wall);
        ccpu.push_back(100.0 * (cc1 - cc0) / wall);
        nfps.push_back(
            frames_between(s.norvane->process(), seconds_between(n_started, t0), seconds_between(n_started, t1))
                .frames /
            wall);
        bfps.push_back(
            frames_between(*b.process, seconds_between(b_started, t0), seconds_between(b_started, t1)).frames / wall);
        state.SetIterationTime(wall);
    }
    const double nc = median(ncpu), bc = median(bcpu);
    state.counters["cpu_pct"] = nc;
    state.counters["bare_cpu_pct"] = bc;
    state.counters["cpu_ratio"] = bc > 0 ? nc / bc : 0;
    state.counters["copy_cpu_pct"] = median(ccpu);
    state.counters["cpu_over_copy_ratio"] = median(ccpu) > 0 ? nc / median(ccpu) : 0;
    state.counters["frames_per_s"] = median(nfps);
    state.counters["bare_frames_per_s"] = median(bfps);
}

// The longest wait for a frame while the window does one piece of work: from norvane's log line
// containing `start` (from line `from` on) to the first frame painted after the line containing
// `done`, which marks the work as done; a rest with nothing to paint after it does not count.
double longest_gap_until(const Process& p, const std::string& start, const std::string& done, std::size_t from) {
    const auto begin = log_wall_time(p, start, from);
    const auto end = log_wall_time(p, done, from);
    if (!begin || !end) throw std::runtime_error(start + " / " + done + ": not logged");
    double longest = 0, previous = *begin;
    for (double t : frame_wall_times(p)) {
        if (t < *begin) continue;
        longest = std::max(longest, (t - previous) * 1000.0);
        previous = t;
        if (t >= *end) return longest;
    }
    throw std::runtime_error(done + ": no frame after it");
}

// 清空全部 on a feed of many rows, driven from the keyboard as a user would: Tab to the button,
// Space, then Shift+Tab from 取消 to 删除 and Space. How long the window froze (the longest gap
// between painted frames from the confirmation to the first frame after the rows left the lists) and the private
// memory kept afterwards against the memory before the rows came; next to its floor, as many
// rows dropped by one model reset (the tray's reconnect refetching the newest page).
void clear_all(benchmark::State& state) {
    std::vector<double> gap, kept, added, reset_gap, reset_kept;
    int run = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(run++);
        constexpr int stored = 50;
        Session s = start_live("clear-" + n, stored, nullptr, nullptr, frame_log);
        NorvaneRun& app = *s.norvane;
        const pid_t pid = app.process().pid();
        std::this_thread::sleep_for(2s);
        const double before = private_mib_of(pid);
        must(s.fake->burst(options.clear_rows - stored, 1), "burst");
        wait_settled(app, 3s);
        const double loaded = private_mib_of(pid);

        const unsigned long w = window_of(s.desktop->x11(), window_title, pid);
        must(s.desktop->focus(w), "focus");
        // Through the sidebar, the search field and 全部标为已读 (the burst left rows unread).
        must(s.desktop->key("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space"), "keys to 清空全部");
        std::this_thread::sleep_for(500ms);  // the confirmation drawn
        const std::size_t asked = app.process().line_count();
        must(s.desktop->key("shift+Tab space"), "keys to 删除");
        if (!app.process().wait_for_line("delete: all messages removed", wait_long, asked))
            throw std::runtime_error("清空全部 was not carried out:\n" + app.process().all_output());
        wait_settled(app, 2s);
        const double after = private_mib_of(pid);
        // From the confirmation (logged by the UI thread as it sends the delete) to each frame
        // after it: the first gap is the wait for the window to answer at all.
        const double longest =
            longest_gap_until(app.process(), "delete: all messages loaded=", "delete: all messages removed", asked);
        gap.push_back(longest);
        kept.push_back(after - before);
        added.push_back(loaded - before);
        state.SetIterationTime(longest / 1000.0);

        // The floor: as many rows again, dropped by one model reset, when the tray's reconnect
        // refetches the newest page; from the request (logged by the UI thread as it sends the
        // fetch) to each frame after it, and the memory kept against the memory before any rows.
        must(s.fake->burst(options.clear_rows, 1), "second burst");
        wait_settled(app, 3s);
        const std::size_t reconnect = app.process().line_count();
        must(app.pick_tray_entry(2), "tray reconnect");
        if (!app.process().wait_for_line("drain: restart_requested set", wait_long, reconnect))
            throw std::runtime_error("the tray's reconnect never reached the drain:\n" + app.process().all_output());
        wait_settled(app, 3s);
        reset_gap.push_back(longest_gap_until(app.process(), "drain: restart_requested set",
                                              "drain: restart → the newest page replaces the feed", reconnect));
        reset_kept.push_back(private_mib_of(pid) - before);
    }
    state.counters["rows"] = options.clear_rows;
    state.counters["longest_frame_gap_ms"] = median(gap);
    state.counters["private_added_MiB"] = median(added);
    state.counters["private_kept_MiB"] = median(kept);
    state.counters["reset_longest_frame_gap_ms"] = median(reset_gap);
    state.counters["reset_private_kept_MiB"] = median(reset_kept);
}

// The list of 2,000 rows scrolled with the mouse wheel in a 3840x2160 window: frames painted per
// second while scrolling, the longest gap between two, and the CPU the program used meanwhile.
void scroll_4k(benchmark::State& state) {
    std::vector<double> fps, gap, cpu;
    int run = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(run++);
        Clock::time_point started;
        constexpr int stored = 50;
        Session s = start_live("scroll-" + n, stored, &started, nullptr, frame_log, {"3840x2160x24", 3840, 2160});
        NorvaneRun& app = *s.norvane;
        const pid_t pid = app.process().pid();
        must(s.fake->burst(2000 - stored, 1), "burst");
        wait_settled(app, 2s);
        const unsigned long w = window_of(s.desktop->x11(), window_title, pid);
        const auto g = s.desktop->x11().geometry(w);
        if (!g || g->width < 3000) throw std::runtime_error("the window is not 4K wide");
        must(s.desktop->focus(w), "focus");
        // Over the list, then 240 wheel notches 16 ms apart (about four seconds of scrolling).
        const int px = g->x + L::sidebar_width + 400, py = g->y + g->height / 2;
        const double c0 = thread_cpu_s(pid);
        const auto t0 = Clock::now();
        if (test::run_program({"xdotool", "mousemove", std::to_string(px), std::to_string(py), "click", "--repeat",
                               "240", "--delay", "16", "5"},
                              s.desktop->env_overrides()) != 0)
            throw std::runtime_error("xdotool could not scroll");
        const auto t1 = Clock::now();
        const double wall = seconds_between(t0, t1);
        const double c1 = thread_cpu_s(pid);
        const FrameStats f =
            frames_between(app.process(), seconds_between(started, t0) + 0.1, seconds_between(started, t1));
        fps.push_back(f.frames / (wall - 0.1));
        gap.push_back(f.longest_gap_ms);
        cpu.push_back(100.0 * (c1 - c0) / wall);
        state.SetIterationTime(wall);
    }
    state.counters["fps"] = median(fps);
    state.counters["longest_frame_gap_ms"] = median(gap);
    state.counters["cpu_pct"] = median(cpu);
}

// What a bare window pays at start for Qt Widgets (linked, and a QApplication made) and for
// libcurl's dependency tree (linked and initialised), against the bare window without either.
void startup_costs(benchmark::State& state) {
    struct Way {
        const char* name;
        const char* executable;
        std::vector<std::string> args;
        std::vector<double> painted, private_mib;
    };
    std::vector<Way> ways = {
        {"gui", BARE_WINDOW_BIN, {}, {}, {}},
        {"widgets_linked", BARE_WIDGETS_BIN, {}, {}, {}},
        {"qapplication", BARE_WIDGETS_BIN, {"--widgets"}, {}, {}},
        {"curl", BARE_CURL_BIN, {}, {}, {}},
    };
    int run = 0;
    for (auto _ : state) {
        // Each run starts with another one, so that none always has the machine the previous
        // desktop's teardown left it.
        for (std::size_t k = 0; k < ways.size(); ++k) {
            Way& way = ways[(k + static_cast<std::size_t>(run)) % ways.size()];
            Shown shown;
            Bare b = start_bare(std::string("cost-") + way.name + "-" + std::to_string(run), &shown,
                                {.args = way.args, .executable = way.executable});
            std::this_thread::sleep_for(1s);
            way.painted.push_back(shown.painted_ms);
            way.private_mib.push_back(private_mib_of(b.process->pid()));
        }
        state.SetIterationTime(ways[0].painted.back() / 1000.0);
        ++run;
    }
    const double base_ms = median(ways[0].painted), base_mib = median(ways[0].private_mib);
    state.counters["gui_ms"] = base_ms;
    state.counters["gui_private_MiB"] = base_mib;
    for (std::size_t i = 1; i < ways.size(); ++i) {
        state.counters[std::string(ways[i].name) + "_ms"] = median(ways[i].painted);
        state.counters[std::string(ways[i].name) + "_over_ms"] = median(ways[i].painted) - base_ms;
        state.counters[std::string(ways[i].name) + "_over_MiB"] = median(ways[i].private_mib) - base_mib;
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
        else if (auto v5 = value("--runs"))
            options.runs = std::atoi(v5);
        else if (auto v6 = value("--quiet-seconds"))
            options.quiet_seconds = std::atoi(v6);
        else if (auto v7 = value("--load-seconds"))
            options.load_seconds = std::atoi(v7);
        else if (auto v8 = value("--clear-rows"))
            options.clear_rows = std::atoi(v8);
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
    benchmark::RegisterBenchmark("burst", guarded<burst>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("burst_without_store", guarded<burst_without_store>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("megabyte_message", guarded<megabyte_message>)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const auto paired = [](const char* name, void (*body)(benchmark::State&)) {
        benchmark::RegisterBenchmark(name, body)
            ->Iterations(options.runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    paired("push_to_frame", guarded<push_to_frame>);
    paired("idle_wakeups", guarded<idle_wakeups>);
    paired("sustained_load", guarded<sustained_load>);
    paired("clear_all", guarded<clear_all>);
    paired("scroll_4k", guarded<scroll_4k>);
    paired("startup_costs", guarded<startup_costs>);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
