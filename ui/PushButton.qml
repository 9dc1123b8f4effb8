import QtQuick

// The window's one button: a rounded box with a centred label. Each use picks its size and
// colours; a click raises `clicked`.
Rectangle {
    id: button
    property string text
    property color label_color: Theme.button_text
    property int label_size: 12
    property int label_weight: Font.Normal
    // What a screen reader says, when the label alone does not tell which thing it acts on.
    property string accessible_name: button.text
    signal clicked()

    height: 32
    radius: Theme.button_radius
    color: Theme.button
    border.width: 0
    border.color: Theme.button_border

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.name: button.accessible_name
    Accessible.onPressAction: button.clicked()

    Text {
        anchors.centerIn: parent
        text: button.text
        font.pixelSize: button.label_size
        font.weight: button.label_weight
        color: button.label_color
    }

    MouseArea {
        anchors.fill: parent
        onClicked: button.clicked()
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()
    Keys.onSpacePressed: button.clicked()
    FocusRing { corner: button.radius }
}
