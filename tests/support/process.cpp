/*
 * Starts a child with fork and execve in a process group of its own and gathers its stdout and
 * stderr through two pipes. A reader thread splits the bytes into lines, appends them under a
 * mutex and signals the condition variable that the line waits sleep on. Exit is found by polling
 * instead, and the leader stays a zombie until the destructor, so signals to the group keep their
 * target. Beside the class, one function reads memory and CPU figures from /proc, and another runs
 * a program to its end.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace norvane::test {

// `done` is tried at least once, even with a zero timeout, and once more after the last sleep, so
// a wait can overrun `timeout` by about one `interval` plus the time `done` takes.
bool poll_until(const std::function<bool()>& done, Millis timeout, Millis interval) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
}

std::map<std::string, std::string> environment_with(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    for (const auto& [k, v] : overrides) {
        if (v.empty())
            env.erase(k);
        else
            env[k] = v;
    }
    return env;
}

namespace {

// A name with a slash is used as it is; otherwise the PATH of the child's environment is searched,
// not the caller's. An empty entry means the current directory: "/a::/b" tries /a/x, ./x and /b/x
// for x. With no match the bare name comes back.
std::string resolve_program(const std::string& name, const std::map<std::string, std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    const auto path = env.find("PATH");
    std::stringstream dirs(path == env.end() ? std::string("/usr/bin:/bin") : path->second);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Result<std::unique_ptr<Process>> Process::start(ProcessOptions options) {
    if (options.argv.empty()) return Err("no program given");
    // A child that is gone must turn a write to its stdin into an error, not end this process.
    static const bool sigpipe_ignored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipe_ignored;
    const std::string program = resolve_program(options.argv[0], options.env);
    if (::access(program.c_str(), X_OK) != 0) return Err("not executable: " + program);

    // Everything the child needs is built before fork: only async-signal-safe calls follow it.
    std::vector<char*> argv;
    for (auto& a : options.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    // envp will point into these strings, so the vector is filled completely first: a later
    // push_back could move them and leave the pointers dangling.
    std::vector<std::string> env_entries;
    for (const auto& [k, v] : options.env) env_entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        return Err(std::string("pipe: ") + std::strerror(errno));
    }
    // Without `stdin_pipe` in[1] stays -1, so stdin_fd_ is -1 too and write_stdin() fails.
    if (options.stdin_pipe ? ::pipe2(in, O_CLOEXEC) != 0 : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        return Err(std::string("stdin: ") + std::strerror(errno));
    }

    // Parent and child both call setpgid, so the group exists whichever of them runs first and a
    // kill on -pid can reach it.
    const pid_t pid = ::fork();
    if (pid < 0) return Err(std::string("fork: ") + std::strerror(errno));
    // The copies dup2 makes on 0, 1 and 2 lack the close-on-exec flag and survive execve, while
    // the original pipe ends close with it.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A child that cannot start its program shows up as an exit code: 126 when the directory
        // change fails, 127 when execve does.
        if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);

    std::unique_ptr<Process> p(new Process());
    p->pid_ = pid;
    p->name_ = options.argv[0];
    p->stdin_fd_ = in[1];
    if (!options.transcript.empty()) p->transcript_ = std::fopen(options.transcript.c_str(), "w");
    // The child already runs here, so a failure destroys `p`, whose destructor ends and reaps it.
    // The pipe must exist before the reader starts, since read_loop() polls its read end.
    if (::pipe2(p->wake_, O_CLOEXEC) != 0) return Err(std::string("pipe: ") + std::strerror(errno));
    p->reader_ = std::thread([raw = p.get(), o = out[0], e = err[0]] { raw->read_loop(o, e); });
    return p;
}

void Process::read_loop(int out_fd, int err_fd) {
    // Text after the last newline of each stream, kept between reads: "ab" followed by "c\n" gives
    // the one line "abc".
    std::string partial[2];
    int fds[2] = {out_fd, err_fd};
    char buf[8192];
    while (fds[0] >= 0 || fds[1] >= 0) {
        // poll skips negative descriptors, so a stream that has ended keeps its slot without
        // waking the loop; the third slot is the destructor's wake-up.
        pollfd pfd[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(pfd, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pfd[2].revents) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(pfd[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i], buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                close_fd(fds[i]);
                if (!partial[i].empty()) partial[i] += '\n';
            } else {
                partial[i].append(buf, static_cast<std::size_t>(n));
            }
            std::vector<OutputLine> complete;
            std::size_t nl;
            while ((nl = partial[i].find('\n')) != std::string::npos) {
                complete.push_back({i == 1, partial[i].substr(0, nl)});
                partial[i].erase(0, nl + 1);
            }
            if (complete.empty()) continue;
            std::lock_guard lock(mutex_);
            for (auto& line : complete) {
                if (transcript_) {
                    std::fprintf(transcript_, "%s%s\n", line.is_stderr ? "[stderr] " : "", line.text.c_str());
                    std::fflush(transcript_);
                }
                lines_.push_back(std::move(line));
            }
            changed_.notify_all();
        }
    }
    close_fd(fds[0]);
    close_fd(fds[1]);
    std::lock_guard lock(mutex_);
    output_closed_ = true;
    changed_.notify_all();
}

// The order matters: the group is killed before waitpid frees its id, and the reader is joined
// before the wake pipe and the transcript it uses are closed.
Process::~Process() {
    stop(2s);
    // Anything the program left behind in its group goes too; the unreaped leader keeps the id reserved.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    if (reader_.joinable()) {
        // Output may stay open in a grandchild that left the group: the reader is woken, not awaited.
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 1s, [this] { return output_closed_; });
        }
        const char wake = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &wake, 1);
        reader_.join();
    }
    close_stdin();
    close_fd(wake_[0]);
    close_fd(wake_[1]);
    if (transcript_) std::fclose(transcript_);
}

// A pipe may take only part of the text, so the rest is retried. After false, some of the text may
// already have gone through.
bool Process::write_stdin(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(stdin_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Process::close_stdin() {
    close_fd(stdin_fd_);
}

std::optional<int> Process::exit_code() {
    std::lock_guard lock(mutex_);
    reap_locked();
    return exit_code_;
}

// The caller must hold mutex_. The status is read and cached but the child is not reaped; that is
// left to the destructor's waitpid.
void Process::reap_locked() {
    if (exit_code_) return;
    siginfo_t info{};
    // WNOWAIT leaves the zombie, so the group id cannot be reused before the destructor.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    // With WNOHANG, waitid succeeds and leaves si_pid 0 while the child still runs.
    if (info.si_pid != pid_) return;
    // exit(3) gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137.
    exit_code_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

std::optional<int> Process::wait_exit(Millis timeout) {
    std::optional<int> code;
    poll_until([&] { return (code = exit_code()).has_value(); }, timeout, 10ms);
    return code;
}

// Looks at the leader alone: once that has exited nothing is signalled here, and group members it
// left behind wait for the destructor's SIGKILL.
void Process::stop(Millis grace) {
    if (!running()) return;
    ::kill(-pid_, SIGTERM);
    if (wait_exit(grace)) return;
    kill_now();
}

void Process::kill_now() {
    ::kill(-pid_, SIGKILL);
    wait_exit(5s);
}

std::vector<OutputLine> Process::lines(std::size_t from) const {
    std::lock_guard lock(mutex_);
    if (from >= lines_.size()) return {};
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

std::size_t Process::line_count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::string Process::all_output() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& l : lines_) text += (l.is_stderr ? "[stderr] " : "") + l.text + "\n";
    return text;
}

std::optional<std::size_t> Process::wait_for_line(std::string_view needle, Millis timeout, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::size_t next = from;
    std::optional<std::size_t> found;
    changed_.wait_for(lock, timeout, [&] {
        for (; next < lines_.size(); ++next) {
            if (lines_[next].text.find(needle) != std::string::npos) {
                found = next;
                return true;
            }
        }
        // Tested after the scan, so a match in the final batch is still found; otherwise the wait
        // ends with `found` empty.
        return output_closed_;
    });
    return found;
}

bool Process::wait_for_lines(std::size_t count, Millis timeout) {
    std::unique_lock lock(mutex_);
    // The count is compared again since closed output also ends the wait: 3 lines where 5 were
    // wanted then give false.
    return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count || output_closed_; }) &&
           lines_.size() >= count;
}

std::vector<std::string> Process::matching(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        if (l.text.find(needle) != std::string::npos) out.push_back(l.text);
    }
    return out;
}

std::optional<ProcessUsage> usage_of(pid_t pid) {
    ProcessUsage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return std::nullopt;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) usage.rss_kib = std::stol(line.substr(6));
        if (line.rfind("VmHWM:", 0) == 0) usage.peak_rss_kib = std::stol(line.substr(6));
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    while (std::getline(rollup, line)) {
        if (line.rfind("Private_Dirty:", 0) == 0) usage.private_dirty_kib = std::stol(line.substr(14));
    }
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields are counted after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips ") " so that reading starts at field 3, the state; fields 14 and 15 are user and
    // system time in ticks.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long ticks[2] = {0, 0};
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) ticks[0] = std::stol(field);
        if (i == 15) ticks[1] = std::stol(field);
    }
    usage.cpu_seconds = static_cast<double>(ticks[0] + ticks[1]) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The scheduler's own count, in nanoseconds, of the threads that exist now.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long ns = 0;
        if (schedstat >> ns) usage.thread_cpu_seconds += static_cast<double>(ns) / 1e9;
    }
    return usage;
}

int run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& overrides,
                std::string* stderr_text, Millis timeout) {
    auto started = Process::start({.argv = argv, .env = environment_with(overrides)});
    if (!started) return -1;
    auto& process = **started;
    const auto code = process.wait_exit(timeout);
    // On timeout the return destroys `started`, which ends the child; stderr_text is left
    // untouched.
    if (!code) return -1;
    if (stderr_text) {
        // The exit is seen before the last output may have been read: wait for the pipes to close.
        process.wait_for_lines(static_cast<std::size_t>(-1), 5s);
        stderr_text->clear();
        for (const auto& line : process.lines())
            if (line.is_stderr) *stderr_text += line.text + "\n";
    }
    return *code;
}

}  // namespace norvane::test
