import QtQuick

// A group caption in the sidebar and on the settings page.
Text {
    width: Theme.sidebar_inner_width
    height: 20
    color: Theme.section_label_default
    font.pixelSize: 11
    font.weight: Font.Bold
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
}
