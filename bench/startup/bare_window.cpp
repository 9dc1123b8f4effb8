// The yardstick for Norvane's start-up, memory and redraws: the least a Qt Quick program does to
// put a window with a line of Chinese text on the screen (so the CJK font is found and loaded, as
// Norvane's window needs it), started and measured the same way as Norvane.
//   --timer-ms N     a repeating timer of N ms that does nothing: the floor for a program that
//                    wakes that often, as norvane's drain did
//   --count-ms N     a count in the window, raised and redrawn every N ms: the floor for a window
//                    that redraws a changing figure
//   --stream HOST PORT TOKEN
//                    a bare WebSocket reader of HOST:PORT/stream on its own thread; each frame read
//                    raises the count on the UI thread (one posted event), and the window redraws
//                    it: the floor for a pushed message reaching the screen
//   --qml FILE       the window FILE describes instead of the line of text: with norvane's flat
//                    copy of its own first frame (NORVANE_SCENE_COPY), the floor of the design
//                    itself, without the program behind it; the count moves its list's rows
//   --widgets        (in bare_quick_window_widgets, linked with Qt Widgets) a QApplication instead
//                    of a QGuiApplication: what the widgets module costs a program at start
// bare_quick_window_curl is linked with libcurl and calls curl_global_init before the window, as a
// program that loads curl's whole dependency tree at start does.
#ifdef BARE_WITH_WIDGETS
#include <QApplication>
#endif
#ifdef BARE_WITH_CURL
#include <curl/curl.h>
#endif
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTimer>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

class Counter : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY count_changed)

public:
    int count() const { return count_; }
    void raise() {
        ++count_;
        emit count_changed();
    }

signals:
    void count_changed();

private:
    int count_ = 0;
};

// Reads frames until the connection ends; each one raises the count on the UI thread.
void read_stream(std::string host, std::string port, std::string token, Counter* counter) {
    namespace net = boost::asio;
    namespace websocket = boost::beast::websocket;
    try {
        net::io_context ioc;
        websocket::stream<net::ip::tcp::socket> ws(ioc);
        net::ip::tcp::resolver resolver(ioc);
        net::connect(ws.next_layer(), resolver.resolve(host, port));
        ws.next_layer().set_option(net::ip::tcp::no_delay(true));
        ws.handshake(host + ":" + port, "/stream?token=" + token);
        std::fprintf(stderr, "bare: stream connected\n");
        boost::beast::flat_buffer buffer;
        for (;;) {
            buffer.clear();
            ws.read(buffer);
            QMetaObject::invokeMethod(
                counter, [counter] { counter->raise(); }, Qt::QueuedConnection);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bare: stream ended: %s\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    [[maybe_unused]] bool widgets = false;
    int timer_ms = 0, count_ms = 0;
    const char* stream[3] = {nullptr, nullptr, nullptr};
    const char* qml = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timer-ms") == 0 && i + 1 < argc)
            timer_ms = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--count-ms") == 0 && i + 1 < argc)
            count_ms = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--qml") == 0 && i + 1 < argc)
            qml = argv[++i];
        else if (std::strcmp(argv[i], "--stream") == 0 && i + 3 < argc) {
            for (auto& s : stream) s = argv[++i];
        } else if (std::strcmp(argv[i], "--widgets") == 0)
            widgets = true;
    }
#ifdef BARE_WITH_CURL
    curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
    std::unique_ptr<QGuiApplication> app;
#ifdef BARE_WITH_WIDGETS
    if (widgets) app = std::make_unique<QApplication>(argc, argv);
#endif
    if (!app) app = std::make_unique<QGuiApplication>(argc, argv);
    Counter counter;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("counter", &counter);
    if (qml)
        engine.load(QUrl::fromLocalFile(QString::fromLocal8Bit(qml)));
    else
        engine.loadData(R"(
import QtQuick
import QtQuick.Window

Window {
    title: "bare-quick-window"
    width: 960
    height: 680
    visible: true
    color: "#1F2024"
    Text { x: 24; y: 24; text: "Gotify 推送通知 · 消息 " + counter.count; color: "#E6E6E6"; font.pixelSize: 18 }
}
)");
    if (engine.rootObjects().isEmpty()) return 1;
    QTimer timer;
    if (timer_ms > 0) {
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(timer_ms);
    } else if (count_ms > 0) {
        QObject::connect(&timer, &QTimer::timeout, &counter, &Counter::raise);
        timer.start(count_ms);
    }
    if (stream[0]) std::thread(read_stream, stream[0], stream[1], stream[2], &counter).detach();
    return app->exec();
}

#include "bare_window.moc"
