// Rows per second from a server sending 10,000 messages as fast as it can, through the stream
// worker into row_channel, against a bare Beast client that only reads the same frames; and the
// time from handing a frame to the server to its row being receivable, one message at a time; and
// the memory a frame at the size bound, and one past it, costs the whole process; and how often
// the worker's thread wakes, and the CPU it takes, while its connection is open and quiet.
#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gotify/row_channel.hpp"
#include "gotify/websocket.hpp"
#include "log/log.hpp"
#include "support/ws_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::test::WsConnection;
using norvane::test::WsServer;
namespace gotify = norvane::gotify;

constexpr int burst_size = 10000;

std::string message_json(int id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"appid":7,"message":"Disk /volume1 at 95%","title":"磁盘空间不足","priority":10,)"
           R"("date":"2026-12-20T06:02:11.870234112+01:00"})"
           "\n";
}

const std::vector<std::string>& burst_frames() {
    static const std::vector<std::string> frames = [] {
        std::vector<std::string> f;
        for (int i = 1; i <= burst_size; ++i) f.push_back(message_json(i));
        return f;
    }();
    return frames;
}

// The worker on its own thread, with no waits between connections, until asked to stop; it then
// returns once the connection it is on has ended.
class RunningWorker {
public:
    explicit RunningWorker(const std::string& base_url) {
        auto [tx, rx] = gotify::row_channel();
        rx_.emplace(std::move(rx));
        gotify::StreamHooks hooks;
        hooks.sleep = [](std::chrono::seconds) {};
        hooks.keep_running = [this] { return !stop_; };
        thread_ = std::thread([tx = std::move(tx), base_url, hooks]() mutable {
            gotify::stream_worker(std::move(tx), base_url, "token", {}, hooks);
        });
    }
    void stop_after_this_connection() { stop_ = true; }
    void join() { thread_.join(); }
    gotify::RowReceiver& rx() { return *rx_; }

private:
    std::atomic<bool> stop_{false};
    std::optional<gotify::RowReceiver> rx_;
    std::thread thread_;
};

// Starts the clock when the server begins sending the burst.
struct BurstServer {
    WsServer server;
    std::atomic<Clock::rep> started{0};
    BurstServer() {
        server.set_on_open([this](WsConnection& c) {
            started = Clock::now().time_since_epoch().count();
            for (const auto& f : burst_frames()) c.send_text(f);
        });
    }
    Clock::time_point start_time() const { return Clock::time_point(Clock::duration(started.load())); }
};

void BM_BurstThroughWorker(benchmark::State& state) {
    for (auto _ : state) {
        BurstServer burst;
        RunningWorker worker(burst.server.base_url());
        int expected = 1;
        bool in_order = true;
        // Taken as the window's drain takes them: whatever is queued, then a pause when nothing is
        // (1 ms here, against the drain's 100). A reader spinning on the queue would hold its lock
        // against the worker nearly all the time and measure that contention instead.
        while (expected <= burst_size) {
            if (auto row = worker.rx().try_recv()) {
                in_order = in_order && row->id == expected;
                ++expected;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - burst.start_time()).count());
        if (!in_order) state.SkipWithError("rows out of order");
        worker.stop_after_this_connection();
        burst.server.drop_all();
        worker.join();
        if (worker.rx().try_recv()) state.SkipWithError("more rows than messages");
    }
    state.SetItemsProcessed(state.iterations() * burst_size);
}

void BM_BurstBareBeastRead(benchmark::State& state) {
    namespace net = boost::asio;
    namespace websocket = boost::beast::websocket;
    for (auto _ : state) {
        BurstServer burst;
        net::io_context ioc;
        websocket::stream<net::ip::tcp::socket> ws(ioc);
        net::ip::tcp::resolver resolver(ioc);
        net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(burst.server.port())));
        ws.next_layer().set_option(net::ip::tcp::no_delay(true));
        ws.handshake("127.0.0.1:" + std::to_string(burst.server.port()), "/stream");
        boost::beast::flat_buffer buffer;
        for (int i = 0; i < burst_size; ++i) {
            buffer.clear();
            ws.read(buffer);
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - burst.start_time()).count());
    }
    state.SetItemsProcessed(state.iterations() * burst_size);
}

// One message at a time: handed to the server, then waited for at the channel's receiving end.
void BM_OneMessageLatency(benchmark::State& state) {
    constexpr int messages = 1000;
    std::vector<double> micros;
    for (auto _ : state) {
        WsServer server;
        RunningWorker worker(server.base_url());
        auto conn = server.connection(0);
        if (!conn) {
            state.SkipWithError("no connection");
            break;
        }
        for (int i = 1; i <= messages; ++i) {
            const auto sent = Clock::now();
            conn->send_text(message_json(i));
            std::optional<norvane::feed::MessageRow> row;
            while (!(row = worker.rx().try_recv())) {}
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            if (row->id != i) state.SkipWithError("rows out of order");
        }
        worker.stop_after_this_connection();
        conn->drop();
        worker.join();
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
}

// A /proc/self/status figure in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// A valid message padded to exactly the bound, then a frame one byte longer (which ends the
// connection), then after the reconnect a small message. Peak and remaining resident memory are
// given over the resident memory before the worker started, as multiples of the bound and in
// MiB; the test server's side is included, the frames' source copies made beforehand are not.
void BM_FrameAtTheBound(benchmark::State& state) {
    constexpr std::size_t bound = gotify::STREAM_MESSAGE_LIMIT;
    double peak_x = 0, after_mib = 0;
    for (auto _ : state) {
        std::string at_bound = message_json(1);
        at_bound.insert(1, "\"pad\":\"\",");
        at_bound.insert(8, std::string(bound - at_bound.size(), 'p'));
        std::vector<std::string> frames{std::move(at_bound), std::string(bound + 1, 'x'), message_json(2)};
        WsServer server;
        std::atomic<int> opened{0};
        server.set_on_open([&](WsConnection& c) {
            if (++opened == 1) {
                c.send_text(std::move(frames[0]));
                c.send_text(std::move(frames[1]));
            } else {
                c.send_text(std::move(frames[2]));
            }
        });
        const long before = status_kib("VmRSS");
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        {
            RunningWorker worker(server.base_url());
            int rows = 0;
            while (rows < 2) rows += worker.rx().try_recv().has_value();
            worker.stop_after_this_connection();
            server.drop_all();
            worker.join();
        }
        const long peak = status_kib("VmHWM");
        const long after = status_kib("VmRSS");
        peak_x = std::max(peak_x, static_cast<double>(peak - before) * 1024 / bound);
        after_mib = std::max(after_mib, static_cast<double>(after - before) / 1024);
    }
    state.counters["peak_x_bound"] = peak_x;
    state.counters["after_MiB"] = after_mib;
}

// The first and third fields of /proc/self/task/TID/schedstat: CPU time (ns) and the number of
// times the thread was put on a CPU, which for a thread that sleeps between events is its wake-ups.
struct ThreadRun {
    double cpu_ns = 0;
    double runs = 0;
};
ThreadRun thread_run(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    ThreadRun r;
    double waited = 0;
    in >> r.cpu_ns >> waited >> r.runs;
    return r;
}

// The worker as the program runs it (with a control block and its real waits) on a connection
// that carries nothing for 10 s; the server does not ping either, so every wake-up is the
// worker's own.
void BM_IdleConnection(benchmark::State& state) {
    constexpr auto idle = std::chrono::seconds(10);
    double wakeups = 0, cpu_us = 0;
    for (auto _ : state) {
        WsServer server;
        auto control = std::make_shared<gotify::StreamControl>();
        auto [tx, rx] = gotify::row_channel();
        std::promise<long> tid;
        auto worker_tid = tid.get_future();
        std::thread worker([tx = std::move(tx), url = server.base_url(), control, tid = std::move(tid)]() mutable {
            tid.set_value(static_cast<long>(syscall(SYS_gettid)));
            gotify::stream_worker(std::move(tx), url, "token", {}, {}, control);
        });
        const long id = worker_tid.get();
        if (!server.connection(0)) {
            state.SkipWithError("no connection");
            control->request_stop();
            worker.join();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past the opening's own events
        const auto before = thread_run(id);
        std::this_thread::sleep_for(idle);
        const auto after = thread_run(id);
        control->request_stop();
        worker.join();
        const double seconds = std::chrono::duration<double>(idle).count();
        wakeups = std::max(wakeups, (after.runs - before.runs) / seconds);
        cpu_us = std::max(cpu_us, (after.cpu_ns - before.cpu_ns) / 1000 / seconds);
    }
    state.counters["worker_wakeups_per_s"] = wakeups;
    state.counters["worker_cpu_us_per_s"] = cpu_us;
}

BENCHMARK(BM_BurstThroughWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BurstBareBeastRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneMessageLatency)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FrameAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IdleConnection)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
