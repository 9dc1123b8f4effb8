import QtQuick

// The header with the row count and the status line, then the card list or the empty state.
Rectangle {
    id: page
    required property var app
    signal card_chosen(int index)

    color: page.app.bg
    clip: true

    readonly property int count: page.app.message_count

    Column {
        id: header
        x: 24
        y: 24
        width: page.width - 48
        spacing: 4

        Text {
            objectName: "page_title"
            width: header.width
            text: page.count === 0 ? "消息" : "消息 · " + page.count
            font.pixelSize: 18
            font.weight: Font.Bold
            color: page.app.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Text {
            objectName: "status_line"
            width: header.width
            text: page.app.status_text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: page.app.text_muted
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Item {
            width: header.width
            height: 12
        }
    }

    // One spacing of the header column lies between the spacer and what follows it.
    readonly property real body_y: header.y + header.height + header.spacing

    // The file's ids inside components: Qt 6.4's linter cannot see them, the engine can.
    // qmllint disable unqualified
    Loader {
        active: page.count > 0
        x: 24
        y: page.body_y
        width: page.width - 48
        // Cards run down to the window edge, which cuts off the last one.
        height: page.height - page.body_y
        sourceComponent: MessageList {
            model: page.app.messages
            current: page.app.selected_index
            onClicked: (index) => page.card_chosen(index)
        }
    }

    Loader {
        active: page.count === 0
        x: 24
        y: page.body_y
        width: page.width - 48
        height: Math.max(0, page.height - page.body_y - 24)
        sourceComponent: EmptyState {
            connecting: page.app.connecting
            onSend_test_notification: page.app.send_test_notification()
        }
    }
    // qmllint enable unqualified
}
