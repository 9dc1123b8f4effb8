import QtQuick

// The exact local date and time of a card, shown under its time once the pointer has rested on
// it a moment (the card makes it only then).
Rectangle {
    id: tip
    property string words: ""

    objectName: "time_tip"
    visible: !delay.running
    width: tip_text.implicitWidth + 12
    height: tip_text.implicitHeight + 8
    radius: 4
    color: Theme.surface_alt
    border.width: 1
    border.color: Theme.border

    Timer {
        id: delay
        interval: 600
        running: true
    }
    Text {
        id: tip_text
        objectName: "time_tip_text"
        anchors.centerIn: parent
        text: tip.words
        textFormat: Text.PlainText
        font.pixelSize: 11
        color: Theme.text_primary
    }
}
