import QtQuick

// A group caption in the sidebar and on the settings page.
Text {
    width: 192
    height: 20
    color: "#6A6A6A"
    font.pixelSize: 11
    font.weight: Font.Bold
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
}
