// Start with the session: an XDG autostart entry. The same contract as the Windows Run value: writing
// twice succeeds, removing without the folder succeeds, removing a missing entry fails.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/utf8.hpp"
#include "log/log.hpp"
#include "shell/startup.hpp"

namespace norvane::shell {
namespace {

namespace fs = std::filesystem;
constexpr log::Logger logger{"norvane::linux::startup"};

std::optional<fs::path> autostart_dir() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return fs::path(config) / "autostart";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
    return std::nullopt;
}

// The running program's own file: the installed /usr/bin/norvane, or wherever this build was started from.
std::optional<std::string> executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    std::string text = exe.string();
    // A program replaced on disk while it runs (a package upgrade) reads as "<path> (deleted)": the
    // file now at that path is the same program, newer, and the one the session should start.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted) && !fs::exists(text, ec)) {
        text.resize(text.size() - deleted.size());
        if (!fs::is_regular_file(text, ec)) return std::nullopt;
    }
    // Only text survives the entry's format: valid UTF-8 and no control characters (a newline would
    // end the Exec line).
    if (!is_valid_utf8(text)) return std::nullopt;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    return text;
}

// Exec quoting of the Desktop Entry format: inside double quotes '"', '`', '$' and '\' take a backslash,
// then the string escape doubles every backslash; '%' starts a field code and is written "%%".
std::string exec_value(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\";
        else if (c == '%')
            quoted += "%%";
        else
            quoted += c;
    }
    return quoted + "\"";
}

Status write_entry() {
    auto dir = autostart_dir();
    if (!dir) return Err("startup: neither XDG_CONFIG_HOME nor HOME is set");
    auto exe = executable_path();
    if (!exe) return Err("startup: executable path unknown");
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) {
        logger.warn("startup: autostart folder cannot be created", {{"path", dir->string()}, {"error", ec.message()}});
        return Err("startup: autostart folder: " + ec.message());
    }
    fs::path file = *dir / "norvane.desktop";
    fs::path temp = *dir / ".norvane.desktop.tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Norvane\n"
               "Comment=Gotify notifications\n"
            << "Exec=" << exec_value(*exe) << "\n"
            << "Icon=norvane\n"
            << "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        out.close();
        if (!out) ec = std::make_error_code(std::errc::io_error);
    }
    if (!ec) fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp);
        logger.warn("startup: autostart entry not written", {{"path", file.string()}, {"error", ec.message()}});
        return Err("startup: autostart entry: " + ec.message());
    }
    logger.info("startup: autostart entry written", {{"path", *exe}, {"file", file.string()}});
    return ok_status();
}

Status remove_entry() {
    auto dir = autostart_dir();
    if (!dir) return Err("startup: neither XDG_CONFIG_HOME nor HOME is set");
    std::error_code ec;
    if (!fs::is_directory(*dir, ec)) return ok_status();  // no autostart folder, nothing to remove
    fs::path file = *dir / "norvane.desktop";
    if (!fs::remove(file, ec))
        return Err(ec ? "startup: autostart entry: " + ec.message() : "startup: no autostart entry to remove");
    return ok_status();
}

}  // namespace

Status set_start_with_windows(bool enable) {
    return enable ? write_entry() : remove_entry();
}

}  // namespace norvane::shell
