#pragma once
// The desktop's font configuration read on a thread of its own while the toolkit connects to the
// display, so that the first text the window lays out does not wait for it. On Linux that is
// fontconfig's configuration and caches (several milliseconds of parsing, which Qt would
// otherwise do on the UI thread when the window's first text asks for a font); Windows has
// nothing to read ahead.

namespace norvane::ui {

class FontWarmup {
public:
    FontWarmup();   // starts reading
    ~FontWarmup();  // waits until it is read: Qt then finds the configuration loaded
    FontWarmup(const FontWarmup&) = delete;
    FontWarmup& operator=(const FontWarmup&) = delete;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace norvane::ui
