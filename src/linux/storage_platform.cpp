// Storage on Linux: POSIX calls, so that the folder and files get owner-only modes from the
// start and the flush is a real fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "storage/file_io.hpp"
#include "storage/platform.hpp"

namespace norvane::storage::platform {
namespace {

Err failure(std::string_view what, const std::filesystem::path& p, int error) {
    return Err(std::string(what) + " " + path_text(p) + ": " + std::strerror(error));
}

// XDG base directories must be absolute; anything else is to be ignored.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> base_dir() {
    if (const char* appdata = std::getenv("APPDATA")) return std::filesystem::path(appdata);
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) return xdg;
    if (auto home = absolute_env("HOME")) return *home / ".config";
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return cwd;
}

Status make_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure("creating folder", folder, errno);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return failure("creating folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) return failure("creating folder", folder, ENOTDIR);
    // The folder holds config.json and its client tokens: one made by hand with group or other
    // access is narrowed to the owner. A folder of another user is left as it is (chmod would fail).
    if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid() && ::chmod(folder.c_str(), st.st_mode & 07700) != 0)
        return failure("restricting access to", folder, errno);
    return ok_status();
}

Result<Contents> read_whole(const std::filesystem::path& file) {
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return Contents{};
        return failure("opening", file, errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        return failure("opening", file, error);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failure("reading", file, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Contents{Contents::Kind::refused, "not a regular file"};
    }
    const std::string too_large = "larger than " + std::to_string(max_file_bytes) + " bytes";
    if (static_cast<std::uintmax_t>(st.st_size) > max_file_bytes) {
        ::close(fd);
        return Contents{Contents::Kind::refused, too_large};
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return failure("reading", file, error);
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > max_file_bytes) {  // it grew while it was read
            ::close(fd);
            return Contents{Contents::Kind::refused, too_large};
        }
    }
    ::close(fd);
    return Contents{Contents::Kind::text, std::move(text)};
}

Status write_flushed(const std::filesystem::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return failure("creating", file, errno);
    // A file left over from an earlier save keeps its old mode through O_CREAT.
    if (::fchmod(fd, 0600) != 0) {
        int error = errno;
        ::close(fd);
        return failure("restricting access to", file, error);
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return failure("writing", file, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        return failure("flushing", file, error);
    }
    if (::close(fd) != 0) return failure("closing", file, errno);
    return ok_status();
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Err("renaming " + path_text(from) + " to " + path_text(to) + ": " + std::strerror(errno));
    return ok_status();
}

}  // namespace norvane::storage::platform
