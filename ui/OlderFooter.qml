import QtQuick

// Below the last card: how the paging of older rows goes. Empty and flat while nothing was asked.
// Its own file: Qt 6.4's list creates its footer in a fresh context, which a bound component refuses.
Item {
    id: footer
    objectName: "older_footer"
    // "" nothing asked yet, "loading", "end", "failed".
    property string older_state: ""
    // About how many messages the history knows are missing below the last card (0: none).
    property double missing: 0
    property bool missing_loading: false
    // The cards' width, which the row of missing messages takes.
    property real row_width: 0
    signal retry()
    signal load_missing()

    readonly property real missing_height: footer.missing > 0 ? missing_row.height + 8 : 0
    height: footer.missing_height + (footer.older_state === "" ? 0 : 48)

    MissingRow {
        id: missing_row
        y: 8
        width: footer.row_width
        visible: footer.missing > 0
        Accessible.ignored: !visible
        count: footer.missing
        loading: footer.missing_loading
        onClicked: footer.load_missing()
    }

    Text {
        objectName: "older_text"
        y: footer.missing_height + (48 - height) / 2
        visible: footer.older_state !== ""
        text: footer.older_state === "loading" ? qsTr("正在加载更早的消息…")
            : footer.older_state === "end" ? qsTr("没有更早的消息了")
            : footer.older_state === "failed" ? qsTr("加载更早的消息失败") : ""
        font.pixelSize: 12
        color: Theme.text_secondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    PushButton {
        objectName: "older_retry"
        visible: footer.older_state === "failed"
        // Hidden, it is no control for a screen reader either.
        Accessible.ignored: !visible
        anchors.right: parent.right
        y: footer.missing_height + 8
        width: 96
        text: qsTr("重试")
        onClicked: footer.retry()
    }
}
