#pragma once
// Child processes for the tests and benchmarks: started in their own process group
// with a chosen environment, their output read line by line as it comes, and every wait bounded.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.hpp"

namespace norvane::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// Calls `done` every `interval` until it returns true or `timeout` has passed; true when it did.
bool poll_until(const std::function<bool()>& done, Millis timeout, Millis interval = 20ms);

// The current environment with `overrides` applied; an override with an empty value removes the name.
std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& overrides);

struct ProcessOptions {
    std::vector<std::string> argv{};
    std::map<std::string, std::string> env{};  // the whole environment of the child
    std::string working_dir{};                 // empty: the caller's
    std::string transcript{};                  // file that receives every output line as read; empty: none
    bool stdin_pipe = false;                   // false: stdin is /dev/null
};

struct OutputLine {
    bool is_stderr = false;
    std::string text;
};

class Process {
public:
    static Result<std::unique_ptr<Process>> start(ProcessOptions options);
    ~Process();  // ends the process group if it still runs

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Only with `stdin_pipe`; closing stdin tells the child that no more input comes.
    bool write_stdin(std::string_view text);
    void close_stdin();
    const std::string& name() const { return name_; }

    // Exit code, or 128 + signal number after a signal; empty while it runs.
    std::optional<int> exit_code();
    std::optional<int> wait_exit(Millis timeout);
    bool running() { return !exit_code().has_value(); }

    // SIGTERM to the group, then SIGKILL when it has not ended within `grace`.
    void stop(Millis grace = 3s);
    void kill_now();

    // Output lines (stdout and stderr interleaved as read), from index `from` on.
    std::vector<OutputLine> lines(std::size_t from = 0) const;
    std::size_t line_count() const;
    std::string all_output() const;

    // Waits for a line at index >= from that contains `needle` (on either stream); returns its index.
    std::optional<std::size_t> wait_for_line(std::string_view needle, Millis timeout, std::size_t from = 0);
    // Waits until at least `count` lines were read, or the output has ended.
    bool wait_for_lines(std::size_t count, Millis timeout);
    // Every line containing `needle`.
    std::vector<std::string> matching(std::string_view needle) const;

private:
    Process() = default;
    void read_loop(int out_fd, int err_fd);
    void reap_locked();

    pid_t pid_ = -1;
    std::string name_;
    int wake_[2] = {-1, -1};
    int stdin_fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<OutputLine> lines_;
    bool output_closed_ = false;
    std::optional<int> exit_code_;
    std::FILE* transcript_ = nullptr;
};

// RSS and its high-water mark in KiB, the pages only this process wrote (Private_Dirty of
// smaps_rollup: mapped files and libraries shared with others do not count), and user + system CPU
// time, from /proc.
struct ProcessUsage {
    long rss_kib = 0;
    long peak_rss_kib = 0;
    long private_dirty_kib = 0;
    double cpu_seconds = 0;         // user and system time, in clock ticks (10 ms) as the kernel reports it
    double thread_cpu_seconds = 0;  // run time of the threads alive now, to the nanosecond
};
std::optional<ProcessUsage> usage_of(pid_t pid);

// Runs a program to its end (at most `timeout`) with the current environment changed by
// `overrides`; returns its exit code, or -1 when it could not start or did not end. Its standard
// error, when asked for, comes back line by line in `stderr_text`.
int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& overrides = {},
                std::string* stderr_text = nullptr, Millis timeout = 60s);

}  // namespace norvane::test
