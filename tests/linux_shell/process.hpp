#pragma once
// A child process for the Linux shell tests, with its standard output readable line by line.
#include <sys/types.h>

#include <string>
#include <vector>

namespace norvane::test {

class Child {
public:
    // Starts `argv[0]` (a path) with the current environment changed by `env`: "NAME=value" sets,
    // a bare "NAME" removes.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // The next line of output without its newline; empty once the output ends or after `wait_ms`.
    std::string read_line(int wait_ms = 20000);
    // Waits for the end and returns the exit code (128 + signal when killed).
    int wait();
    void kill_now();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    int status_ = -1;
};

// Runs a program to its end and returns its exit code; its standard error goes to `stderr_text`,
// its standard output nowhere.
int run_capturing_stderr(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         std::string& stderr_text);

// Runs a program to its end and returns its exit code.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace norvane::test
