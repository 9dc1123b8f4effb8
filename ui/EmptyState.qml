import QtQuick
import Norvane.Ui

// Stands in for the card list while there are no rows.
Item {
    id: empty
    objectName: "empty_state"
    signal send_test_notification()
    signal retry()
    signal open_settings()
    // The server refuses the token: 重新登录 gets a new one for the same server entry.
    property bool token_rejected: false
    signal sign_in_again()
    // Before the server's first answer there is nothing to show yet, which is not "no messages".
    property bool connecting: false
    // A server whose messages could not be fetched: the list says so, with what went wrong.
    property bool failed: false
    property string failure_text: ""
    // A search is on and found nothing: that is not an empty feed.
    property bool no_match: false
    // What came of the last 发送测试通知: sent, or why no notification could show.
    property string note: ""

    Column {
        id: box
        width: empty.width
        anchors.verticalCenter: parent.verticalCenter
        padding: 32
        spacing: 16
        readonly property real inner_width: box.width - 64

        // The star, the button and the button row stand on the column's middle, like the texts.
        StarIcon {
            objectName: "empty_icon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            color: Theme.empty_icon
        }
        Text {
            objectName: "empty_title"
            width: box.inner_width
            horizontalAlignment: Text.AlignHCenter
            text: empty.connecting ? qsTr("正在连接服务器…") : empty.failed ? qsTr("无法连接服务器")
                  : empty.token_rejected ? qsTr("令牌被服务器拒绝")
                  : empty.no_match ? qsTr("没有找到匹配的消息") : qsTr("暂时没有新消息")
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.empty_title
        }
        Text {
            width: box.inner_width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            objectName: "empty_text"
            text: empty.connecting ? qsTr("正在获取消息，\n请稍候。")
                  : empty.failed ? empty.failure_text
                  : empty.token_rejected ? qsTr("此电脑的客户端已失效，\n请重新登录。")
                  : empty.no_match ? qsTr("换个关键词试试，\n或清除搜索。") : qsTr("新消息会自动\n出现在这里。")
            font.pixelSize: 13
            color: Theme.empty_text
        }
        Item {
            width: box.inner_width
            height: 8
        }
        PushButton {
            objectName: "empty_state_button"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !empty.failed && !empty.no_match
            Accessible.ignored: !visible
            width: 160
            height: 36
            border.width: 1
            text: qsTr("发送测试通知")
            label_size: 13
            onClicked: empty.send_test_notification()
        }
        Text {
            objectName: "empty_state_note"
            visible: empty.note !== "" && !empty.failed && !empty.no_match
            width: box.inner_width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.note
            font.pixelSize: 12
            color: Theme.empty_text
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.failed || empty.token_rejected
            spacing: 12
            PushButton {
                objectName: "empty_state_sign_in_again"
                visible: empty.token_rejected
                Accessible.ignored: !visible
                width: 120
                height: 36
                border.width: 1
                text: qsTr("重新登录")
                label_size: 13
                onClicked: empty.sign_in_again()
            }
            PushButton {
                objectName: "empty_state_retry"
                visible: empty.failed
                Accessible.ignored: !visible
                width: 120
                height: 36
                border.width: 1
                text: qsTr("重试")
                label_size: 13
                onClicked: empty.retry()
            }
            PushButton {
                objectName: "empty_state_settings"
                visible: empty.failed
                Accessible.ignored: !visible
                width: 120
                height: 36
                border.width: 1
                text: qsTr("打开设置")
                label_size: 13
                onClicked: empty.open_settings()
            }
        }
    }
}
