import QtQuick

// One of the three appearance choices. Fixed dark colours in both themes.
Rectangle {
    id: option
    property string name
    property string description
    property bool selected: false
    signal clicked()

    width: 160
    height: 64
    radius: 8
    color: "#28292D"
    border.width: option.selected ? 2 : 1
    border.color: option.selected ? "#4EA1FF" : "#3A3B40"

    Accessible.role: Accessible.RadioButton
    Accessible.focusable: false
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
            color: "#E6E6E6"
        }
        Text {
            width: 136
            text: option.description
            font.pixelSize: 11
            color: "#6A6A6A"
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: option.clicked()
    }
}
