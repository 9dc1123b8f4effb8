import QtQuick

// Opens the selected message's link (through the core's card handler).
Rectangle {
    id: button
    signal clicked()

    width: 320
    height: 32
    radius: 6

    Accessible.role: Accessible.Button
    Accessible.focusable: false
    Accessible.name: label.text
    Accessible.onPressAction: button.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: "打开链接 ↗"
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: "#FFFFFF"
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
