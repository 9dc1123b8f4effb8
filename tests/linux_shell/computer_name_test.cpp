#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "shell/computer_name.hpp"

using namespace norvane;

namespace {

// computer_name() in a child that has a host name of its own (a new user and UTS namespace, where it
// may set any bytes as its name): "ok:<name>" or "err:<error>", or "unshare" when the kernel refuses.
std::string name_under(const std::string& host) {
    int out[2];
    if (pipe(out) != 0) return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string answer;
        if (unshare(CLONE_NEWUSER | CLONE_NEWUTS) != 0 || sethostname(host.data(), host.size()) != 0) {
            answer = "unshare";
        } else {
            auto name = shell::computer_name();
            answer = name ? "ok:" + *name : "err:" + name.error();
        }
        (void)!write(out[1], answer.data(), answer.size());
        _exit(0);
    }
    close(out[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return answer;
}

}  // namespace

TEST(ComputerName, IsTheHostNameCheckedAsText) {
    if (name_under("probe") == "unshare") GTEST_SKIP() << "no user namespaces here";
    const std::pair<std::string, std::string> cases[] = {
        {"build-01", "ok:build-01"},
        {"张三的电脑", "ok:张三的电脑"},
        {std::string(64, 'n'), "ok:" + std::string(64, 'n')},     // the longest name Linux allows, whole
        {"caf\xE9", "err:the computer name is not valid UTF-8"},  // Latin-1, not UTF-8
        {"", "err:the computer has no name (gethostname is empty)"},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(name_under(host), expected) << host;
}
