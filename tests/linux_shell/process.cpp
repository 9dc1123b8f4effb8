/*
 * Starts a program with its standard output on a pipe and hands that output out line by line. The
 * constructor spawns the process, read_line takes text from the pipe through a buffer, and wait
 * reaps the process once and remembers its code. The two free functions run a Child to its end and
 * return -1 when it could not be started.
 */
#include "linux_shell/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace norvane::test {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int pipe_fds[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy that dup2 makes on its
    // standard output does not carry the flag and stays open.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& extra : env) {
        auto eq = extra.find('=');
        // The "=" makes the match exact, so "HOME" does not drop "HOMEPAGE=x". A bare name has no
        // '=', and substr then takes all of it.
        std::string name = extra.substr(0, eq) + "=";
        std::erase_if(environment, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        if (eq != std::string::npos) environment.push_back(extra);
    }
    // These arrays point into the strings of argv and environment, so environment must not change
    // from here until the spawn.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or read would never report the end of the output.
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
}

Child::~Child() {
    if (pid_ > 0 && status_ < 0) {
        kill_now();
        wait();
    }
    if (out_ >= 0) close(out_);
}

std::string Child::read_line(int wait_ms) {
    for (;;) {
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{out_, POLLIN, 0};
        // The wait starts anew for each chunk; a timeout (0) and an error (-1) both end the call.
        if (poll(&p, 1, wait_ms) != 1) return {};
        char chunk[256];
        ssize_t n = ::read(out_, chunk, sizeof(chunk));
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int Child::wait() {
    if (status_ >= 0) return status_;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // A process killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

void Child::kill_now() {
    // Once the process is reaped its id may belong to another one, so no signal is sent then.
    if (pid_ > 0 && status_ < 0) ::kill(pid_, SIGKILL);
}

int run_capturing_stderr(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::string& stderr_text) {
    // A Child reads standard output: let /bin/sh point the program's standard error there instead.
    std::vector<std::string> wrapped{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null"};
    // After the script, sh takes argv[0] as $0 and the rest as $@. Its exec keeps the process, so
    // the exit code is the program's own.
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    Child child(wrapped, env);
    if (!child.started()) return -1;
    stderr_text.clear();
    // Read to the end of the output (an empty line counts as the end; these programs write none).
    for (std::string line; !(line = child.read_line()).empty();) stderr_text += line + "\n";
    return child.wait();
}

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Child child(argv, env);
    if (!child.started()) return -1;
    return child.wait();
}

}  // namespace norvane::test
