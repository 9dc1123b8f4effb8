pragma ComponentBehavior: Bound
import QtQuick

// The header with the row count and the status line, then the card list or the empty state.
Rectangle {
    id: page
    required property var messages
    required property int count
    required property int selected_index
    required property string status_text
    signal card_chosen(int index)
    signal send_test_notification()

    color: Theme.bg
    clip: true

    Column {
        id: header
        x: Theme.page_padding
        y: Theme.page_padding
        width: page.width - 2 * Theme.page_padding
        spacing: 4

        Text {
            objectName: "page_title"
            width: header.width
            text: page.count === 0 ? "消息" : "消息 · " + page.count
            font.pixelSize: 18
            font.weight: Font.Bold
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Text {
            objectName: "status_line"
            width: header.width
            text: page.status_text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.text_muted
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

    LoaderSlot {
        active: page.count > 0
        x: Theme.page_padding
        y: page.body_y
        width: page.width - 2 * Theme.page_padding
        // Cards run down to the window edge, which cuts off the last one.
        height: page.height - page.body_y
        sourceComponent: MessageList {
            model: page.messages
            current: page.selected_index
            onClicked: (index) => page.card_chosen(index)
        }
    }

    LoaderSlot {
        active: page.count === 0
        x: Theme.page_padding
        y: page.body_y
        width: page.width - 2 * Theme.page_padding
        height: Math.max(0, page.height - page.body_y - Theme.page_padding)
        sourceComponent: EmptyState {
            onSend_test_notification: page.send_test_notification()
        }
    }
}
