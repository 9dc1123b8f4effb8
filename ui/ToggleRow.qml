import QtQuick

// A settings row with a caption and a switch. Only the switch takes clicks; the row keeps its
// own state and never writes the window property it started from.
Rectangle {
    id: row
    property string text
    property bool checked: false
    property bool clickable: true
    property alias switch_name: track.objectName
    signal toggled(bool value)

    height: 44
    radius: 8
    color: "#28292D"
    border.width: 1
    border.color: "#3A3B40"

    function flip() {
        if (!row.clickable)
            return
        row.checked = !row.checked
        row.toggled(row.checked)
    }

    Text {
        x: 16
        height: row.height
        verticalAlignment: Text.AlignVCenter
        text: row.text
        font.pixelSize: 13
        color: "#E6E6E6"
    }

    Rectangle {
        id: track
        x: row.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 20
        radius: 10
        color: row.checked ? "#4EA1FF" : "#6A6A6A"

        Accessible.role: Accessible.CheckBox
        Accessible.focusable: false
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
            color: "#FFFFFF"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: row.flip()
        }
    }
}
