#pragma once
// Hooks for tests that drive the real window: find items by objectName, click them, read their
// properties and sample the rendered pixels. Only for tests (the test-support library); exposes
// Qt types.
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/main_window.hpp"

namespace norvane::window_hooks {

using ui::MainWindow;

// Prepares the process for a window on the offscreen platform with the software renderer:
// environment, a private XDG_RUNTIME_DIR, then the application object. Call once, first.
void init_offscreen_application();

QQuickWindow& quick_window(const MainWindow& window);

// Lets bindings, loaders, layout and rendering catch up with the last changes.
void settle();

// Runs the event loop (work posted to the UI thread included) until `done` holds or `limit`
// passes; the last value of `done`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15));

// The first item, in visual-tree order, with this objectName; nullptr when there is none.
QQuickItem* find_item(const MainWindow& window, std::string_view object_name);
// Every item whose objectName starts with `prefix`, in visual-tree order.
std::vector<QQuickItem*> items_with_prefix(const MainWindow& window, std::string_view prefix);

// A left click at the centre of the named item; false when it does not exist or is hidden.
bool click_object(const MainWindow& window, std::string_view object_name);
// A left click at a window position in logical pixels.
void click_at(const MainWindow& window, QPointF position);

// A property of the named item, or of a grouped property ("border.width"); invalid when the
// item does not exist.
QVariant object_property(const MainWindow& window, std::string_view object_name, const char* property);
// The item's rectangle in window coordinates (logical pixels); empty when it does not exist.
QRectF item_rect(const MainWindow& window, std::string_view object_name);

// The rendered window at logical size.
QImage grab(const MainWindow& window);
// 0xRRGGBB of a pixel of an image from grab(), at logical coordinates.
std::uint32_t pixel(const QImage& image, int x, int y);
std::uint32_t pixel(const MainWindow& window, int x, int y);

}  // namespace norvane::window_hooks
