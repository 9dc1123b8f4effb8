import QtQuick

// Modal question over the whole window: a click on the backdrop or 取消 cancels, the red button
// confirms. The keyboard starts on 取消, so an Enter pressed in passing deletes nothing.
Item {
    id: dialog
    objectName: "confirm_dialog"
    required property string title
    required property string text
    required property string confirm_text
    signal confirmed()
    signal cancelled()

    Component.onCompleted: cancel_button.forceActiveFocus()

    Rectangle {
        objectName: "confirm_backdrop"
        anchors.fill: parent
        color: Theme.backdrop
        opacity: Theme.backdrop_opacity

        MouseArea {
            anchors.fill: parent
            onClicked: dialog.cancelled()
        }
    }

    Rectangle {
        objectName: "confirm_box"
        x: Math.round((dialog.width - width) / 2)
        y: Math.round((dialog.height - height) / 2)
        width: 380
        height: content.height + 48
        radius: 12
        color: Theme.dialog
        border.width: 1
        border.color: Theme.dialog_border

        Accessible.role: Accessible.Dialog
        Accessible.focusable: false
        Accessible.name: dialog.title

        // The box itself takes clicks, so they do not reach the backdrop.
        MouseArea { anchors.fill: parent }

        Column {
            id: content
            x: 24
            y: 24
            width: 332
            spacing: 12

            Text {
                width: 332
                text: dialog.title
                font.pixelSize: 16
                font.weight: Font.Bold
                color: Theme.dialog_title
            }
            Text {
                objectName: "confirm_text"
                width: 332
                text: dialog.text
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.dialog_text
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                spacing: 8
                layoutDirection: Qt.RightToLeft
                width: 332
                PushButton {
                    objectName: "confirm_button"
                    width: 96
                    text: dialog.confirm_text
                    filled: true
                    color: Theme.danger_fill
                    label_color: Theme.on_danger
                    label_weight: Font.DemiBold
                    onClicked: dialog.confirmed()
                }
                PushButton {
                    id: cancel_button
                    objectName: "cancel_button"
                    width: 96
                    text: qsTr("取消")
                    onClicked: dialog.cancelled()
                }
            }
        }
    }
}
