// Which platform plugin Qt will try, in Qt's own order (QT_QPA_PLATFORM, else the session type,
// else xcb), and whether its display answers. libxcb is opened at run time: the xcb plugin needs it
// anyway, and without it the plugin cannot load either.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform_check.hpp"

namespace norvane::ui {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Mirrors QGuiApplicationPrivate::createPlatformIntegration of Qt 6.
std::vector<std::string> candidate_platforms() {
    std::string names = env("QT_QPA_PLATFORM");
    if (names.empty()) {
        names = "xcb";
        const std::string session = env("XDG_SESSION_TYPE");
        const bool gnome = lower(env("XDG_CURRENT_DESKTOP")).find("gnome") != std::string::npos ||
                           lower(env("XDG_SESSION_DESKTOP")).find("gnome") != std::string::npos;
        if (session == "wayland" && !gnome) names = "wayland";
    }
    std::vector<std::string> out;
    std::string_view rest = names;
    while (!rest.empty()) {
        auto semicolon = rest.find(';');
        std::string_view name = rest.substr(0, semicolon);
        rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
        name = name.substr(0, name.find(':'));  // "name:option=value"
        if (!name.empty()) out.emplace_back(name);
    }
    return out;
}

void* held_x_connection = nullptr;
void (*release_x_connection)(void*) = nullptr;

std::string x_server_problem() {
    if (env("DISPLAY").empty()) return "no X display ($DISPLAY is not set)";
    void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb) return "libxcb.so.1 cannot be loaded";
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    end_ui_platform_check();
    auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
    auto has_error = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
    std::string problem;
    if (!connect || !has_error || !disconnect) {
        problem = "libxcb.so.1 lacks xcb_connect";
    } else {
        void* c = connect(nullptr, nullptr);
        if (has_error(c) != 0) {
            problem = "cannot connect to the X display \"" + env("DISPLAY") + "\"";
            disconnect(c);
        } else {
            // Held until Qt has its own connection: an X server whose last client leaves resets, and a
            // connection made during the reset fails, which Qt would answer with an abort.
            held_x_connection = c;
            release_x_connection = disconnect;
        }
    }
    // Kept loaded: the xcb plugin is about to open the same library.
    return problem;
}

std::string wayland_problem() {
    std::string name = env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return "no Wayland display ($XDG_RUNTIME_DIR is not set)";
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return "Wayland socket path too long";
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "cannot create a socket";
    const bool reached = connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1)) == 0;
    close(fd);
    return reached ? std::string() : "cannot connect to the Wayland display " + path;
}

}  // namespace

Status check_ui_platform() {
    std::string reasons;
    for (const auto& name : candidate_platforms()) {
        std::string problem;
        if (name == "xcb") {
            problem = x_server_problem();
        } else if (name.rfind("wayland", 0) == 0) {
            problem = wayland_problem();
        } else {
            return ok_status();  // offscreen, minimal, vnc, eglfs, linuxfb: no display server to reach
        }
        if (problem.empty()) return ok_status();
        if (!reasons.empty()) reasons += "; ";
        reasons += "platform " + name + ": " + problem;
    }
    if (reasons.empty()) reasons = "QT_QPA_PLATFORM names no platform";
    return Err("no usable Qt platform plugin: " + reasons);
}

void end_ui_platform_check() {
    if (held_x_connection && release_x_connection) release_x_connection(held_x_connection);
    held_x_connection = nullptr;
}

}  // namespace norvane::ui
