// The gate is a per-user local socket: a lock file and a Unix socket in $XDG_RUNTIME_DIR (private to
// the user), or, without that folder, an abstract socket named after the user id. Both vanish with the
// process, so a crashed instance leaves no stale marker behind. Runs before any Qt object exists.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "shell/single_instance.hpp"

namespace norvane::shell {
namespace {

constexpr char target[] = "norvane::linux::single_instance";
// The second start waits this long for the running instance's UI thread to answer.
constexpr int answer_wait_ms = 30000;

struct Endpoint {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string socket_path;  // empty for the abstract name
    std::string lock_path;
};

struct Gate {
    int lock_fd = -1;
    int listen_fd = -1;
    QPointer<QSocketNotifier> notifier;  // goes with the application that owns it
};
Gate gate;  // held for the life of the process

std::optional<Endpoint> runtime_dir_endpoint() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return std::nullopt;
    Endpoint e;
    e.socket_path = std::string(dir) + "/norvane.sock";
    e.lock_path = std::string(dir) + "/norvane.lock";
    if (e.socket_path.size() >= sizeof(e.address.sun_path)) return std::nullopt;
    e.address.sun_family = AF_UNIX;
    std::memcpy(e.address.sun_path, e.socket_path.c_str(), e.socket_path.size() + 1);
    e.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + e.socket_path.size() + 1);
    return e;
}

Endpoint abstract_endpoint() {
    Endpoint e;
    std::string name = "norvane.single-instance." + std::to_string(getuid());
    e.address.sun_family = AF_UNIX;
    e.address.sun_path[0] = '\0';
    std::memcpy(e.address.sun_path + 1, name.data(), name.size());
    e.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return e;
}

int new_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

void warn_errno(const char* message, int error) {
    log::warn(target, message, {{"error", std::string(std::strerror(error))}});
}

// EADDRINUSE on the abstract name means another instance holds it.
int listen_on(const Endpoint& e, int* bind_error) {
    int fd = new_socket();
    if (fd < 0) {
        *bind_error = errno;
        return -1;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) != 0 || listen(fd, 16) != 0) {
        *bind_error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// The lock file decides between the two places: where it cannot be opened, the abstract name is used,
// by the gate and by activate_existing alike.
int open_lock(const Endpoint& e) { return open(e.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

bool acquire_in_runtime_dir(const Endpoint& e, int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        if (error != EWOULDBLOCK) warn_errno("single_instance: lock failed", error);
        return false;
    }
    gate.lock_fd = fd;
    // Holding the lock, any socket file left here belongs to an instance that is gone.
    unlink(e.socket_path.c_str());
    int bind_error = 0;
    gate.listen_fd = listen_on(e, &bind_error);
    if (gate.listen_fd < 0)
        warn_errno("single_instance: activation socket failed; later starts cannot reach this one", bind_error);
    return true;
}

// The endpoint in the runtime folder when its lock file can be opened (the descriptor is returned in
// `lock_fd`), otherwise none.
std::optional<Endpoint> usable_runtime_endpoint(int* lock_fd) {
    auto e = runtime_dir_endpoint();
    if (!e) return std::nullopt;
    *lock_fd = open_lock(*e);
    if (*lock_fd < 0) return std::nullopt;
    return e;
}

int connect_to(const Endpoint& e) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void answer_pending(const std::function<void()>& on_activate) {
    for (;;) {
        int client = accept4(gate.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return;  // EAGAIN: all served
        // An abstract name is reachable by every user of the machine: serve only our own.
        ucred peer{};
        socklen_t len = sizeof(peer);
        bool same_user = getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
        if (same_user) {
            if (on_activate) on_activate();
            const char done = '1';
            (void)send(client, &done, 1, MSG_NOSIGNAL);
        }
        close(client);
    }
}

}  // namespace

bool acquire_single_instance() {
    int lock_fd = -1;
    if (auto e = usable_runtime_endpoint(&lock_fd)) return acquire_in_runtime_dir(*e, lock_fd);
    int bind_error = 0;
    int fd = listen_on(abstract_endpoint(), &bind_error);
    if (fd >= 0) {
        gate.listen_fd = fd;
        return true;
    }
    if (bind_error != EADDRINUSE) warn_errno("single_instance: socket failed", bind_error);
    return false;
}

void activate_existing() {
    int lock_fd = -1;
    auto e = usable_runtime_endpoint(&lock_fd);
    if (lock_fd >= 0) close(lock_fd);
    int fd = connect_to(e ? *e : abstract_endpoint());
    if (fd < 0) {
        log::warn(target,
                  "activate_existing: running instance not reachable; existing instance may be mid-startup or in a "
                  "different session");
        return;
    }
    const char request = 'A';
    (void)send(fd, &request, 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char answer = 0;
    int ready;
    do {
        ready = poll(&p, 1, answer_wait_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1 || recv(fd, &answer, 1, 0) != 1)
        log::warn(target, "activate_existing: the running instance did not answer");
    close(fd);
}

void serve_activation(std::function<void()> on_activate) {
    if (gate.listen_fd < 0) return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        log::warn(target, "single_instance: activation not served, no Qt application yet");
        return;
    }
    delete gate.notifier.data();
    gate.notifier = new QSocketNotifier(gate.listen_fd, QSocketNotifier::Read, app);
    QObject::connect(gate.notifier, &QSocketNotifier::activated, app,
                     [on_activate = std::move(on_activate)] { answer_pending(on_activate); });
}

}  // namespace norvane::shell
