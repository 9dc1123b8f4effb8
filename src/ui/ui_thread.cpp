#include "ui/ui_thread.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

namespace norvane::ui {

void post_to_ui_thread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    // Queued on the application object, which lives on the UI thread: runs from its event loop.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void run_on_ui_thread_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    QTimer::singleShot(delay, app, std::move(fn));
}

}  // namespace norvane::ui
