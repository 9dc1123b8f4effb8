// The yardstick for Norvane's start-up and memory: the least a Qt Quick program does to put a
// window with one line of text on the screen, started and measured the same way as Norvane.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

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
    return app.exec();
}
