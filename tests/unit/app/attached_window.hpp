#pragma once
// The real window on the offscreen platform, showing a context's visible list: what the app tests
// that look at the window start from.
#include <gtest/gtest.h>

#include <memory>

#include "app/context.hpp"
#include "support/window_hooks.hpp"
#include "ui/main_window.hpp"

namespace norvane::app::testing {

// Null (and a failure recorded) when the window cannot be made.
inline std::shared_ptr<ui::MainWindow> attached_window(AppContext& ctx) {
    window_hooks::init_offscreen_application();
    auto w = ui::MainWindow::create();
    EXPECT_TRUE(w.ok()) << (w.ok() ? std::string() : w.error());
    if (!w.ok()) return nullptr;
    std::shared_ptr<ui::MainWindow> window = std::move(w.value());
    ctx.window = window->weak();
    window->set_messages(ctx.rows.visible_messages);
    return window;
}

}  // namespace norvane::app::testing
