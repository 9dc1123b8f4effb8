#pragma once
// Hands work to the UI thread: `fn` runs later from the event loop, in posting order. Safe to
// call from any thread; dropped when no application object exists.
#include <chrono>
#include <functional>

namespace norvane::ui {

void post_to_ui_thread(std::function<void()> fn);

// Runs `fn` once on the UI thread after `delay`; call it on the UI thread.
void run_on_ui_thread_after(std::chrono::milliseconds delay, std::function<void()> fn);

}  // namespace norvane::ui
