/*
 * Builds a throwaway X11 desktop out of child processes and drives it with command-line tools.
 * start() brings the pieces up in dependency order: the X server yields the display number, the
 * session bus its address, and env_overrides() hands both to the tray, the notification daemon and
 * later the tools. Each piece is waited for until it can really be used, and a failure ends the
 * start with that process's output where there is some. Input and screenshots then go through
 * run_tool(), one short-lived process per action.
 */
#include "e2e/desktop.hpp"

#include <sstream>

namespace norvane::e2e {

using namespace std::chrono_literals;

namespace {

// Bounds each wait in start() separately, so a slow start as a whole may take longer than this.
constexpr test::Millis start_timeout = 20s;

}  // namespace

std::string Desktop::transcript(const std::string& name) const {
    if (options_.log_dir.empty()) return {};
    std::filesystem::create_directories(options_.log_dir);
    return (options_.log_dir / (name + ".log")).string();
}

Result<std::unique_ptr<Desktop>> Desktop::start(DesktopOptions options) {
    // The constructor is private, so std::make_unique cannot be used. Owning the object from here
    // on means every early return below runs the destructor on whatever was already started.
    std::unique_ptr<Desktop> d(new Desktop());
    d->options_ = std::move(options);

    // -displayfd 1: the server picks a free display and prints its number, so tests can run side by side.
    auto xvfb = test::Process::start(
        {{"Xvfb", "-displayfd", "1", "-screen", "0", d->options_.screen, "-nolisten", "tcp", "-noreset"},
         test::environment_with({}),
         "",
         d->transcript("xvfb")});
    if (!xvfb) return Err("Xvfb: " + xvfb.error());
    d->xvfb_ = std::move(*xvfb);
    // The number comes on stdout; warnings on stderr may come first.
    test::poll_until(
        [&] {
            // Each poll rereads the output: a stdout line "99" becomes display ":99". An Xvfb that
            // has exited also ends the wait, so a failed launch is reported without sitting out
            // the time limit.
            for (const auto& line : d->xvfb_->lines()) {
                if (!line.is_stderr && !line.text.empty()) d->display_ = ":" + line.text;
            }
            return !d->display_.empty() || !d->xvfb_->running();
        },
        start_timeout);
    if (d->display_.empty()) return Err("Xvfb printed no display number:\n" + d->xvfb_->all_output());
    test::poll_until([&] { return (d->x11_ = X11::open(d->display_)) != nullptr; }, start_timeout);
    if (!d->x11_) return Err("cannot open display " + d->display_);

    auto bus = test::Process::start({{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                                     test::environment_with({}),
                                     "",
                                     d->transcript("dbus")});
    if (!bus) return Err("dbus-daemon: " + bus.error());
    d->bus_ = std::move(*bus);
    // The index found is where lines() starts, so front() is the matching line, taken whole as the
    // address.
    if (auto i = d->bus_->wait_for_line("unix:", start_timeout)) {
        d->bus_address_ = d->bus_->lines(*i).front().text;
    } else {
        return Err("dbus-daemon printed no address:\n" + d->bus_->all_output());
    }

    // Computed only now because display_ and bus_address_ must both be set; taken earlier, the
    // tray and dunst would miss this desktop's bus.
    const auto env = test::environment_with(d->env_overrides());
    if (d->options_.tray) {
        auto tray = test::Process::start({{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                           "--height", "32", "--transparent", "false", "--SetDockType", "false"},
                                          env,
                                          "",
                                          d->transcript("trayer")});
        if (!tray) return Err("trayer: " + tray.error());
        d->tray_ = std::move(*tray);
        // A tray announces itself by owning this selection for screen 0. A running trayer is not
        // enough, since a program looking for a tray before that would find none.
        if (!test::poll_until([&] { return d->x11_->selection_owned("_NET_SYSTEM_TRAY_S0"); }, start_timeout)) {
            return Err("trayer did not take the system tray selection:\n" + d->tray_->all_output());
        }
    }
    if (d->options_.notifications) {
        auto daemon = test::Process::start({{"dunst"}, env, "", d->transcript("dunst")});
        if (!daemon) return Err("dunst: " + daemon.error());
        d->notifications_ = std::move(*daemon);
        // Asks the bus itself whether the notification name has an owner. A probe that cannot
        // start or gives no "boolean true" counts as not yet, and the next poll starts a new one.
        const bool owned = test::poll_until(
            [&] {
                auto probe = test::Process::start(
                    {{"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"},
                     env,
                     "",
                     ""});
                if (!probe) return false;
                (*probe)->wait_exit(5s);
                return (*probe)->all_output().find("boolean true") != std::string::npos;
            },
            start_timeout, 100ms);
        if (!owned) return Err("dunst did not take org.freedesktop.Notifications:\n" + d->notifications_->all_output());
    }
    return d;
}

// Also runs for a desktop that start() gave up on or that has parts switched off; reset() on an
// empty pointer does nothing.
Desktop::~Desktop() {
    // Clients first, the display last, so none of them dies of a lost connection mid-write.
    notifications_.reset();
    tray_.reset();
    bus_.reset();
    x11_.reset();
    xvfb_.reset();
}

std::map<std::string, std::string> Desktop::env_overrides() const {
    // The two empty values keep the surrounding session's Wayland display and X authority file
    // from reaching programs meant for this display.
    std::map<std::string, std::string> env{{"DISPLAY", display_}, {"WAYLAND_DISPLAY", ""}, {"XAUTHORITY", ""}};
    if (!bus_address_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    return env;
}

Status Desktop::run_tool(std::vector<std::string> argv) {
    // Copied first, because argv is moved away before the error message needs the name.
    const std::string name = argv.front();
    auto tool = test::Process::start({std::move(argv), test::environment_with(env_overrides()), "", ""});
    if (!tool) return Err(tool.error());
    const auto code = (*tool)->wait_exit(30s);
    // An empty optional also compares unequal to 0, so a time-out and a non-zero exit both land
    // here: exit code 1 reads "failed (1)", no code reads "failed (timed out)".
    if (code != 0) {
        return Err(name + " failed (" + (code ? std::to_string(*code) : "timed out") + "): " + (*tool)->all_output());
    }
    return ok_status();
}

Status Desktop::screenshot(const std::filesystem::path& png) {
    std::filesystem::create_directories(png.parent_path());
    return run_tool({"/usr/bin/import", "-display", display_, "-window", "root", png.string()});
}

Status Desktop::click(int x, int y, int button) {
    // No --sync: it waits for a motion that never comes when the pointer is already there. The
    // server handles the motion before the click anyway.
    return run_tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

Status Desktop::key(const std::string& keys) {
    std::vector<std::string> argv{"xdotool", "key", "--delay", "50"};
    std::istringstream names(keys);
    // Splits at whitespace, so "Up Return" becomes two arguments, pressed in that order.
    for (std::string name; names >> name;) argv.push_back(name);
    return run_tool(std::move(argv));
}

Status Desktop::focus(unsigned long window) {
    // --sync waits until the focus has changed, so that a type() or key() right after it reaches
    // this window.
    return run_tool({"xdotool", "windowfocus", "--sync", std::to_string(window)});
}

Status Desktop::type(const std::string& text) {
    // The text stays one argument, so its spaces are typed, unlike in key() where they separate
    // names.
    return run_tool({"xdotool", "type", "--delay", "30", text});
}

}  // namespace norvane::e2e
