// The window's flat copy: loaded on its own it draws the frame the window drew, and its list's
// rows move a row down with the loading window's count.
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QTemporaryDir>

#include <memory>

#include "ui/scene_copy.hpp"
#include "window_fixture.hpp"

namespace norvane::ui {
namespace {

namespace t = norvane::window_hooks;

// The share of pixels whose colour differs between two images of the same size.
double share_differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (t::pixel(a, x, y) != t::pixel(b, x, y)) ++differing;
    return static_cast<double>(differing) / (static_cast<double>(a.width()) * a.height());
}

struct LoadedCopy {
    QQmlEngine engine;
    QQmlPropertyMap counter;
    std::unique_ptr<QQuickWindow> window;

    QImage grab() {
        t::settle();
        return window->grabWindow().convertToFormat(QImage::Format_RGB32);
    }
};

std::unique_ptr<LoadedCopy> load_copy(const QString& path) {
    auto copy = std::make_unique<LoadedCopy>();
    copy->counter.insert(QStringLiteral("count"), 0);
    copy->engine.rootContext()->setContextProperty(QStringLiteral("counter"), &copy->counter);
    QQmlComponent component(&copy->engine, QUrl::fromLocalFile(path));
    copy->window.reset(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_TRUE(copy->window) << component.errorString().toStdString();
    return copy;
}

TEST_F(WindowTest, SceneCopyDrawsTheFrameTheWindowDrewInBothThemes) {
    // A server's text goes into the copy as a script string: quotes, backslashes and line and
    // paragraph separators among it.
    std::vector<feed::MessageRow> rows = feed::mock_feed();
    rows.insert(rows.begin(),
                make_row("引号 \" 反斜杠 \\ 分隔\u2028符", "正文\u2029第二段", "测试", feed::PriorityClass::normal));
    model->reset(share_rows(std::move(rows)));
    for (ThemeMode theme : {ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(theme == ThemeMode::dark ? "dark" : "light");
        window->set_theme(theme);
        const QImage shown = t::grab(*window);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("first-frame.qml"));
        QQuickWindow& w = t::quick_window(*window);
        const Status written = write_scene_copy(w, *qmlEngine(&w), path);
        ASSERT_TRUE(written) << written.error();

        auto copy = load_copy(path);
        ASSERT_TRUE(copy->window);
        const QImage drawn = copy->grab();
        ASSERT_EQ(drawn.size(), shown.size());
        // The same cards, texts and fonts at the same places; the list's scroll bar, which is not
        // a picture of the frame's content, may be all that differs.
        EXPECT_LT(share_differing(shown, drawn), 0.005);

        // An odd count moves the rows a row down: the list is drawn anew, the sidebar is not.
        copy->counter.insert(QStringLiteral("count"), 1);
        const QImage moved = copy->grab();
        EXPECT_GT(share_differing(drawn, moved), 0.05);
        EXPECT_EQ(share_differing(drawn.copy(0, 0, 200, drawn.height()), moved.copy(0, 0, 200, moved.height())), 0.0);
    }
}

}  // namespace
}  // namespace norvane::ui
