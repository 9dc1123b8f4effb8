// The yardstick for Norvane's start-up and memory: the least a Qt Quick program does to put a
// window with one line of text on the screen, started and measured the same way as Norvane.
// `--timer-ms N` adds a repeating timer of N ms that does nothing: the floor for a program that
// wakes that often, as norvane's drain does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Window

Window {
    title: "bare-quick-window"
    width: 960
    height: 680
    visible: true
    color: "#1F2024"
    Text { x: 24; y: 24; text: "Gotify"; color: "#E6E6E6"; font.pixelSize: 18 }
}
)");
    if (engine.rootObjects().isEmpty()) return 1;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    if (argc == 3 && std::strcmp(argv[1], "--timer-ms") == 0) timer.start(std::atoi(argv[2]));
    return app.exec();
}
