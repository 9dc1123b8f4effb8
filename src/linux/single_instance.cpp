// The gate is a per-user local socket: a lock file and a Unix socket in a folder that only the user
// can write: $XDG_RUNTIME_DIR, or without a private one ${TMPDIR:-/tmp}/norvane-<uid>, made 0700. Never
// an abstract socket name: any local user could bind that first and turn every start of ours into a
// "second instance". Both files are harmless once the process is gone (the lock goes with it), so a
// crashed instance leaves no marker behind. Runs before any Qt object exists.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

constexpr log::Logger logger{"norvane::linux::single_instance"};
// The second start waits this long for the running instance's UI thread to answer.
constexpr int answer_wait_ms = 30000;

struct Endpoint {
    sockaddr_un address{};
    socklen_t length = 0;
    std::string socket_path;
    std::string lock_path;
};

struct Gate {
    int lock_fd = -1;
    int listen_fd = -1;
    QPointer<QSocketNotifier> notifier;  // goes with the application that owns it
};
Gate gate;  // held for the life of the process

// A folder is private when it is a real folder (not a link) of this user that nobody else can enter.
bool private_folder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::optional<Endpoint> endpoint_in(const std::string& dir) {
    Endpoint e;
    e.socket_path = dir + "/norvane.sock";
    e.lock_path = dir + "/norvane.lock";
    if (e.socket_path.size() >= sizeof(e.address.sun_path)) return std::nullopt;
    e.address.sun_family = AF_UNIX;
    std::memcpy(e.address.sun_path, e.socket_path.c_str(), e.socket_path.size() + 1);
    e.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + e.socket_path.size() + 1);
    return e;
}

// The fallback folder, made on first use. One that exists but is not private (someone else made it,
// or it is open to others) is not used.
std::optional<std::string> fallback_folder(const char* base) {
    if (!base || base[0] != '/') return std::nullopt;
    std::string dir = std::string(base) + "/norvane-" + std::to_string(getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!private_folder(dir)) return std::nullopt;
    return dir;
}

// Where the gate lives, or none when there is no private folder at all.
std::optional<Endpoint> gate_endpoint() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && private_folder(runtime))
        if (auto e = endpoint_in(runtime)) return e;
    const char* tmp = std::getenv("TMPDIR");
    if (auto dir = fallback_folder(tmp && tmp[0] == '/' ? tmp : "/tmp")) return endpoint_in(*dir);
    return std::nullopt;
}

int new_socket() {
    return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void warn_errno(const char* message, int error) {
    logger.warn(message, {{"error", std::string(std::strerror(error))}});
}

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

int open_lock(const Endpoint& e) {
    return open(e.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool acquire_in(const Endpoint& e, int fd) {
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
        // The folder keeps other users out; the peer check holds even if its mode is changed later.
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
    auto e = gate_endpoint();
    int lock_fd = e ? open_lock(*e) : -1;
    if (lock_fd < 0) {
        // Without a private place there is no safe gate: run rather than refuse to start.
        logger.warn("single_instance: no private folder for the gate; running without it");
        return true;
    }
    return acquire_in(*e, lock_fd);
}

void activate_existing() {
    auto e = gate_endpoint();
    int fd = e ? connect_to(*e) : -1;
    if (fd < 0) {
        logger.warn(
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
        logger.warn("activate_existing: the running instance did not answer");
    close(fd);
}

void serve_activation(std::function<void()> on_activate) {
    if (gate.listen_fd < 0) return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        logger.warn("single_instance: activation not served, no Qt application yet");
        return;
    }
    delete gate.notifier.data();
    gate.notifier = new QSocketNotifier(gate.listen_fd, QSocketNotifier::Read, app);
    QObject::connect(gate.notifier, &QSocketNotifier::activated, app,
                     [on_activate = std::move(on_activate)] { answer_pending(on_activate); });
}

}  // namespace norvane::shell
