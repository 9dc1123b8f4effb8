import QtQuick

// Below the last card: how the paging of older rows goes. Empty and flat while nothing was asked.
// Its own file: Qt 6.4's list creates its footer in a fresh context, which a bound component refuses.
Item {
    id: footer
    objectName: "older_footer"
    // "" nothing asked yet, "loading", "end", "failed".
    property string older_state: ""
    signal retry()

    height: footer.older_state === "" ? 0 : 48

    Text {
        objectName: "older_text"
        anchors.verticalCenter: parent.verticalCenter
        visible: footer.older_state !== ""
        text: footer.older_state === "loading" ? "正在加载更早的消息…"
            : footer.older_state === "end" ? "没有更早的消息了"
            : footer.older_state === "failed" ? "加载更早的消息失败" : ""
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
        anchors.verticalCenter: parent.verticalCenter
        width: 96
        text: "重试"
        onClicked: footer.retry()
    }
}
