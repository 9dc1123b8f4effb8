import QtQuick

// One message. Fixed colours: the cards stay dark in the light theme as well. Every text taken
// from the message is plain text, since message content comes from the server unchecked.
Rectangle {
    id: card
    required property int index
    required property var row
    property bool selected: false
    readonly property bool has_link: card.row.has_link === true
    signal clicked()

    readonly property string line1: card.row.title ? card.row.title : (card.row.excerpt || "")
    readonly property string app_name: card.row.app_name || ""
    readonly property string body: card.row.excerpt || ""

    height: Theme.card_height
    radius: Theme.radius
    color: card.selected ? Theme.card_selected : Theme.card
    border.width: 1
    border.color: Theme.card_border

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.name: card.line1 + ", " + card.app_name
    Accessible.onPressAction: card.clicked()
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onSpacePressed: card.clicked()

    PriorityDot {
        objectName: "dot"
        x: 16
        y: 16
        priority_class: card.row.priority_class || 0
    }

    Item {
        x: 16 + 8 + 12
        y: 16
        width: right_column.x - 12 - x
        height: 44

        Column {
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                objectName: "line1"
                width: parent.width
                text: card.line1
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.card_text
            }
            Text {
                objectName: "line2"
                width: parent.width
                text: card.app_name + " · " + card.body
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.card_text_secondary
            }
        }
    }

    Column {
        id: right_column
        x: card.width - 16 - width
        y: 16
        width: Math.max(time.implicitWidth, arrow.implicitWidth)
        spacing: 2

        Text {
            id: time
            objectName: "time_ago"
            width: right_column.width
            horizontalAlignment: Text.AlignRight
            text: card.row.time_ago || ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.card_text_muted
        }
        Loader {
            id: arrow
            active: card.has_link
            width: right_column.width
            sourceComponent: Text {
                objectName: "link_mark"
                horizontalAlignment: Text.AlignRight
                text: "↗"
                font.pixelSize: 12
                color: Theme.card_link_mark
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: card.clicked()
    }

    FocusRing { corner: card.radius }
}
