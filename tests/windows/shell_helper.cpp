// A second process for the Win32 shell tests. Modes:
//   gate      exit 0 when this process passes the single-instance gate, 1 when it does not
//   activate  activate_existing; exit 2 when it logged that no tray helper window was found, else 0
//   startup   set_start_with_windows(true); exit 0 on success, 1 on failure
#include <cstring>
#include <string>

#include "log/log.hpp"
#include "shell/single_instance.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    std::string mode = argv[1];
    bool not_found = false;
    norvane::log::install_capture(*norvane::log::parse_filter("debug"), [&](const std::string& line) {
        if (line.find("tray helper window not found") != std::string::npos) not_found = true;
    });
    if (mode == "gate") return norvane::shell::acquire_single_instance() ? 0 : 1;
    if (mode == "activate") {
        norvane::shell::activate_existing();
        return not_found ? 2 : 0;
    }
    if (mode == "startup") return norvane::shell::set_start_with_windows(true) ? 0 : 1;
    return 64;
}
