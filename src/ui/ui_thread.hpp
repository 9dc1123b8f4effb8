#pragma once
// Hands work to the UI thread: `fn` runs later from the event loop, in posting order. Safe to
// call from any thread; dropped when no application object exists.
#include <functional>

namespace norvane::ui {

void post_to_ui_thread(std::function<void()> fn);

}  // namespace norvane::ui
