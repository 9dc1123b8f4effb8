import QtQuick

// A settings row with a caption and a switch. Only the switch takes clicks (and the keyboard); a
// flip asks for the opposite state through `toggled`, and the owner decides what `checked` shows.
Rectangle {
    id: row
    property string text
    property bool checked: false
    property bool clickable: true
    property alias switch_name: track.objectName
    signal toggled(bool value)

    height: 44
    radius: Theme.radius
    color: Theme.row
    border.width: 1
    border.color: Theme.row_border

    function flip() {
        if (row.clickable)
            row.toggled(!row.checked)
    }

    Text {
        x: 16
        height: row.height
        verticalAlignment: Text.AlignVCenter
        text: row.text
        font.pixelSize: 13
        color: Theme.row_text
    }

    Rectangle {
        id: track
        x: row.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 20
        radius: 10
        color: row.checked ? Theme.switch_on : Theme.switch_off
        border.width: 0
        // A row that cannot be flipped is not a stop for Tab.
        activeFocusOnTab: row.clickable
        Keys.onSpacePressed: row.flip()
        Keys.onReturnPressed: row.flip()
        Keys.onEnterPressed: row.flip()

        Accessible.role: Accessible.CheckBox
        Accessible.focusable: row.clickable
        Accessible.name: row.text
        Accessible.checkable: true
        Accessible.checked: row.checked
        Accessible.onToggleAction: row.flip()
        Accessible.onPressAction: row.flip()

        Rectangle {
            objectName: "knob"
            x: row.checked ? 18 : 2
            y: 2
            width: 16
            height: 16
            radius: 8
            color: Theme.knob
        }

        MouseArea {
            anchors.fill: parent
            onClicked: row.flip()
        }

        FocusRing { anchors.margins: -3; corner: 13 }
    }
}
