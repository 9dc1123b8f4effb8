/*
 * Drives a real window from a test through Qt's own event handling. Lookups start at the window's
 * content item and walk down the visual tree comparing objectName; clicks on named items, property
 * reads and rectangles build on that search, and pixel reads build on a grabbed image. Clicking
 * and grabbing settle the event loop themselves, while lookups, property and rectangle reads take
 * the tree as it stands, so after another kind of change settle or wait_until comes first. The
 * application object has to exist before the window does.
 */
#include "support/window_hooks.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>

#include "ui/main_window_qt.hpp"

namespace norvane::window_hooks {

namespace {

// Depth first, parent before children. A true from `visit` skips that item's children but not its
// siblings, so a search that wants to end early has to keep returning true.
void walk(QQuickItem* item, const std::function<bool(QQuickItem*)>& visit) {
    if (!item || visit(item)) return;
    for (QQuickItem* child : item->childItems()) walk(child, visit);
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

void init_offscreen_application() {
    if (QCoreApplication::instance()) return;
    // The platform plugin is chosen while QApplication is constructed, so the environment has to
    // be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString runtime = QDir::temp().filePath(QStringLiteral("norvane-ui-test-runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // The software renderer needs no GPU and draws the palette colours exactly.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // QApplication keeps referring to argc and argv for its whole life, hence statics instead of
    // locals.
    static int argc = 1;
    static char arg0[] = "norvane-ui-test";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
}

QQuickWindow& quick_window(const MainWindow& window) {
    return *window.impl().window;
}

void settle() {
    // Deferred deletes and polish passes can post further work: a few rounds reach a fixed point.
    for (int i = 0; i < 4; ++i) {
        // processEvents leaves deferred deletes pending when no outer event loop is running, so
        // they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QQuickItem* find_item(const MainWindow& window, std::string_view object_name) {
    const QString name = qs(object_name);
    QQuickItem* found = nullptr;
    walk(quick_window(window).contentItem(), [&](QQuickItem* item) {
        // Ends the rest of the walk quickly: each remaining sibling is turned away without a look
        // at its children.
        if (found) return true;
        if (item->objectName() == name) found = item;
        return found != nullptr;
    });
    return found;
}

std::vector<QQuickItem*> items_with_prefix(const MainWindow& window, std::string_view prefix) {
    const QString start = qs(prefix);
    std::vector<QQuickItem*> found;
    walk(quick_window(window).contentItem(), [&](QQuickItem* item) {
        if (item->objectName().startsWith(start)) found.push_back(item);
        return false;
    });
    return found;
}

bool click_object(const MainWindow& window, std::string_view object_name) {
    QQuickItem* item = find_item(window, object_name);
    if (!item || !item->isVisible()) return false;
    click_at(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    return true;
}

void click_at(const MainWindow& window, QPointF position) {
    QTest::mouseClick(&quick_window(window), Qt::LeftButton, Qt::NoModifier, position.toPoint());
    settle();
}

QVariant object_property(const MainWindow& window, std::string_view object_name, const char* property) {
    QObject* object = find_item(window, object_name);
    const QStringList path = QString::fromLatin1(property).split(QLatin1Char('.'));
    // Follows all parts but the last as objects: "border.width" takes the `border` object in one
    // round and leaves `width` to be read below; a plain "width" skips the loop.
    for (int i = 0; object && i + 1 < path.size(); ++i) {
        object = object->property(path[i].toLatin1().constData()).value<QObject*>();
    }
    return object ? object->property(path.back().toLatin1().constData()) : QVariant();
}

QRectF item_rect(const MainWindow& window, std::string_view object_name) {
    QQuickItem* item = find_item(window, object_name);
    if (!item) return {};
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QImage grab(const MainWindow& window) {
    settle();
    QImage image = quick_window(window).grabWindow();
    const qreal dpr = image.devicePixelRatio();
    // At a ratio of 2 a grab of 1600x1200 becomes 800x600, so callers can index it with logical
    // coordinates.
    if (dpr != 1.0) {
        image = image.scaled(qRound(image.width() / dpr), qRound(image.height() / dpr));
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

std::uint32_t pixel(const QImage& image, int x, int y) {
    return static_cast<std::uint32_t>(image.pixel(x, y)) & 0xFFFFFFu;
}

std::uint32_t pixel(const MainWindow& window, int x, int y) {
    return pixel(grab(window), x, y);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

}  // namespace norvane::window_hooks
