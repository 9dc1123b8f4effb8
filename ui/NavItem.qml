import QtQuick

// One navigation entry of the sidebar; the chosen one is tinted, with an accent bar.
Rectangle {
    id: item
    property string text
    property bool selected: false
    signal clicked()

    width: Theme.sidebar_inner_width
    height: 36
    radius: Theme.radius
    color: item.selected ? Theme.nav_selected : "transparent"
    // An entry is told by its text and, chosen, by its fill and bar: no outline.
    border.width: 0

    Accessible.role: Accessible.PageTab
    Accessible.focusable: true
    Accessible.name: item.text
    Accessible.selectable: true
    Accessible.selected: item.selected
    Accessible.onPressAction: item.clicked()

    Rectangle {
        objectName: "nav_bar"
        x: 4
        y: 8
        width: 3
        height: 20
        radius: 2
        color: Theme.nav_bar
        opacity: item.selected ? 1 : 0
    }

    Text {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        text: item.text
        font.pixelSize: 13
        font.weight: item.selected ? Font.DemiBold : Font.Normal
        color: item.selected ? Theme.nav_text_selected : Theme.nav_text
    }

    MouseArea {
        anchors.fill: parent
        onClicked: item.clicked()
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()
    Keys.onSpacePressed: item.clicked()
    FocusRing { corner: item.radius }
}
