import QtQuick

// One of the three appearance choices; the chosen one is tinted and framed in the accent.
Rectangle {
    id: option
    property string name
    property string description
    property bool selected: false
    signal clicked()

    width: 160
    height: 64
    radius: Theme.radius
    color: option.selected ? Theme.option_selected : Theme.option
    border.width: option.selected ? 2 : 1
    border.color: option.selected ? Theme.selection : Theme.control_border

    Accessible.role: Accessible.RadioButton
    Accessible.focusable: true
    Accessible.name: option.name
    Accessible.description: option.description
    Accessible.checkable: true
    Accessible.checked: option.selected
    Accessible.onPressAction: option.clicked()

    Column {
        x: 12
        y: 12
        spacing: 2
        Text {
            width: 136
            text: option.name
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.option_text
        }
        Text {
            width: 136
            text: option.description
            font.pixelSize: 11
            color: Theme.option_text_muted
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: option.clicked()
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: option.clicked()
    Keys.onEnterPressed: option.clicked()
    Keys.onSpacePressed: option.clicked()
    FocusRing { corner: option.radius }
}
