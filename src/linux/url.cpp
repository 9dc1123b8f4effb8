#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "log/log.hpp"
#include "shell/url.hpp"

extern char** environ;

namespace norvane::shell {
namespace {
constexpr log::Logger logger{"norvane::linux::url"};
}

Status open_url(std::string_view url) {
    if (auto checked = check_openable_url(url, logger.target()); !checked) return checked;

    // NORVANE_URL_OPENER names a program to start instead of xdg-open (the tests use it).
    const char* override_opener = std::getenv("NORVANE_URL_OPENER");
    std::string opener = override_opener && *override_opener ? override_opener : "xdg-open";
    std::string argument(url);  // as received, the one argument; no shell sees it
    char* argv[] = {opener.data(), argument.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        logger.warn("url: starting the opener failed", {{"opener", opener}, {"error", std::string(std::strerror(rc))}});
        return Err("url: " + opener + ": " + std::strerror(rc));
    }
    // xdg-open may wait for the browser; the UI thread does not. A reaper collects its exit status.
    std::thread([pid, opener] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            logger.warn("url: the opener reported a failure",
                        {{"opener", opener}, {"code", WIFEXITED(status) ? WEXITSTATUS(status) : -1}});
    }).detach();
    return ok_status();
}

}  // namespace norvane::shell
