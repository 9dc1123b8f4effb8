import QtQuick

// The window's one button: a rounded box with an outline and a centred label. Each use picks
// its size; `filled` buttons (the accent's or a destructive confirmation's) take their fill as
// outline and their label's colour for the focus ring. A click raises `clicked`.
Rectangle {
    id: button
    property string text
    property color label_color: Theme.button_text
    property int label_size: 12
    property int label_weight: Font.Normal
    // A solid button in `color`, which stands out from the surface on its own.
    property bool filled: false
    // What a screen reader says, when the label alone does not tell which thing it acts on.
    property string accessible_name: button.text
    signal clicked()

    height: 32
    radius: Theme.button_radius
    color: Theme.button
    border.width: 1
    border.color: button.filled ? button.color : Theme.button_border

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.name: button.accessible_name
    Accessible.onPressAction: button.clicked()

    Text {
        objectName: "button_label"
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
    FocusRing {
        corner: button.radius
        inset: button.filled ? 3 : 0
        ring_color: button.filled ? button.label_color : Theme.focus_ring
    }
}
