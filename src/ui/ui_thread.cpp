#include "ui/ui_thread.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace norvane::ui {

void post_to_ui_thread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    // Queued on the application object, which lives on the UI thread: runs from its event loop.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

}  // namespace norvane::ui
