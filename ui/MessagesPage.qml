pragma ComponentBehavior: Bound
import QtQuick

// The header with the row count and the status line, then the card list or the empty state.
Rectangle {
    id: page
    required property var messages
    required property int count
    // The selected message's id (-1: none).
    required property double selected_id
    required property string status_text
    required property string older_state
    // Before the server's first answer: the empty list says it is connecting.
    required property bool connecting
    // The feed is the configured server's own (not the demonstration, not yet nothing), and
    // whether its newest messages could not be fetched.
    required property bool server_feed
    required property bool fetch_failed
    required property string search_text
    required property int total_count
    required property bool deleting
    // The clock the cards' times are read against (FeedState.now).
    required property double now
    // What came of the empty list's 发送测试通知 (ConnectionState.test_notification_note).
    required property string test_notification_note
    required property bool compact
    // About how many messages the history knows are missing below the last card, and whether
    // they are on their way; the active server's unread messages.
    property double missing: 0
    property bool missing_loading: false
    property int unread_count: 0
    signal card_chosen(double id)
    signal link_requested(double id)
    signal search_edited(string text)
    signal clear_all_chosen()
    signal copy_requested(double id)
    signal send_test_notification()
    signal older_requested()
    signal retry()
    signal open_settings()
    // The server refuses the token: 重新登录 beside the status line (the empty list offers its own).
    property bool token_rejected: false
    signal sign_in_again()
    signal missing_requested()
    signal rows_shown(int first, int last)
    signal mark_all_read_chosen()

    color: Theme.bg
    clip: true
    // A narrow page (a small window with the detail pane open) gives its margins to the cards.
    readonly property int padding: page.width < 360 ? 12 : Theme.page_padding

    Column {
        id: header
        x: page.padding
        y: page.padding
        width: page.width - 2 * page.padding
        spacing: 4

        Text {
            objectName: "page_title"
            width: header.width
            text: page.count === 0 ? qsTr("消息") : qsTr("消息 · %1").arg(page.count)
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
            // A refused certificate's line names two fingerprints: it wraps rather than running
            // past the window's edge.
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.text_muted
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        PushButton {
            objectName: "status_sign_in_again"
            visible: page.token_rejected && page.count > 0
            Accessible.ignored: !visible
            width: 88
            text: qsTr("重新登录")
            onClicked: page.sign_in_again()
        }
        Item {
            width: header.width
            height: 4
        }
        Row {
            width: header.width
            spacing: 8
            SearchField {
                id: search
                width: header.width - (clear_all.visible ? clear_all.width + 8 : 0)
                       - (mark_all_read.visible ? mark_all_read.width + 8 : 0)
                text: page.search_text
                onEdited: (text) => page.search_edited(text)
            }
            PushButton {
                id: mark_all_read
                objectName: "mark_all_read_button"
                width: 104
                text: qsTr("全部标为已读")
                visible: page.unread_count > 0 && page.server_feed
                Accessible.ignored: !visible
                onClicked: page.mark_all_read_chosen()
            }
            PushButton {
                id: clear_all
                objectName: "clear_all_button"
                width: 88
                text: page.deleting ? qsTr("正在删除…") : qsTr("清空全部")
                label_color: Theme.danger_text
                // Nothing to clear without rows, and the demonstration is on no server.
                visible: page.total_count > 0 && page.server_feed
                Accessible.ignored: !visible
                onClicked: if (!page.deleting) page.clear_all_chosen()
            }
        }
        Item {
            width: header.width
            height: 8
        }
    }

    readonly property bool search_has_focus: search.input_focus
    function focus_search() {
        search.focus_input()
    }

    // Puts the keyboard on the list's current card, after the detail pane closed under it.
    function focus_list() {
        if (list_slot.item)
            list_slot.item.forceActiveFocus()
    }

    // One spacing of the header column lies between the spacer and what follows it.
    readonly property real body_y: header.y + header.height + header.spacing

    LoaderSlot {
        id: list_slot
        active: page.count > 0
        x: page.padding
        y: page.body_y
        width: page.width - 2 * page.padding
        // Cards run down to the window edge and scroll under the header.
        height: page.height - page.body_y
        sourceComponent: MessageList {
            focus: true
            model: page.messages
            current: page.selected_id
            now: page.now
            compact: page.compact
            older_state: page.older_state
            missing: page.missing
            missing_loading: page.missing_loading
            onMissing_requested: page.missing_requested()
            onRows_shown: (first, last) => page.rows_shown(first, last)
            onClicked: (id) => page.card_chosen(id)
            onLink_requested: (id) => page.link_requested(id)
            onCopy_requested: (id) => page.copy_requested(id)
            onOlder_requested: page.older_requested()
        }
    }

    LoaderSlot {
        active: page.count === 0
        x: page.padding
        y: page.body_y
        width: page.width - 2 * page.padding
        height: Math.max(0, page.height - page.body_y - page.padding)
        sourceComponent: EmptyState {
            connecting: page.connecting
            failed: page.fetch_failed
            failure_text: page.status_text
            no_match: page.search_text !== "" && !page.connecting && !page.fetch_failed
            note: page.test_notification_note
            onSend_test_notification: page.send_test_notification()
            onRetry: page.retry()
            onOpen_settings: page.open_settings()
            token_rejected: page.token_rejected
            onSign_in_again: page.sign_in_again()
        }
    }
}
