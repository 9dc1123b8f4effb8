import QtQuick

// One configured server on the settings page: its name, host, whether it is enabled and whether
// it is the active one, with "设为当前", "编辑" and "删除"; while the active server refuses its
// token, "重新登录" too, and a failed connection test says why under the host. Removal asks once more in the row
// itself before it is raised. Row `n` names the row's items for tests and tools.
Rectangle {
    id: row
    required property int n
    required property string name
    required property string host
    required property bool server_enabled
    required property bool active
    // The active server's last connection test (the dot is green once one passed).
    required property bool online
    // The active server refused the token: the dot is red and 重新登录 is offered.
    property bool token_rejected: false
    // The active server's link was lost and is being tried again: amber, as in the sidebar.
    property bool link_lost: false
    // Why the last connection test failed (the active server's); empty: nothing to say.
    property string test_failure: ""
    signal sign_in_again_requested()
    signal select_requested()
    signal edit_requested()
    signal remove_requested()

    property bool confirming: false

    objectName: "server_row_" + row.n
    height: Math.max(60, info.height + 24)
    radius: Theme.radius
    color: Theme.surface
    border.width: 1
    border.color: Theme.border

    Accessible.role: Accessible.ListItem
    Accessible.name: row.name + ", " + row.host + (row.active ? qsTr(", 当前") : "") + (row.server_enabled ? "" : qsTr(", 已停用"))

    Column {
        id: info
        x: 12
        y: 12
        width: buttons.x - 24
        spacing: 4
        Row {
            spacing: 8
            Rectangle {
                objectName: row.active ? "server_dot" : "server_dot_" + row.n
                anchors.verticalCenter: parent.verticalCenter
                visible: row.active
                width: Theme.status_dot
                height: Theme.status_dot
                radius: Theme.status_dot / 2
                color: row.token_rejected ? Theme.danger : row.link_lost ? Theme.warning
                       : row.online ? Theme.server_online : Theme.server_offline
            }
            Text {
                objectName: "server_name_" + row.n
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(40, buttons.x - 140))
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text_primary
            }
            Text {
                objectName: "server_current_" + row.n
                anchors.verticalCenter: parent.verticalCenter
                visible: row.active
                text: qsTr("• 当前")
                font.pixelSize: 11
                color: Theme.current_mark
            }
            Text {
                objectName: "server_disabled_" + row.n
                anchors.verticalCenter: parent.verticalCenter
                visible: !row.server_enabled
                text: qsTr("已停用")
                font.pixelSize: 11
                color: Theme.text_muted
            }
        }
        Text {
            objectName: "server_host_" + row.n
            width: parent.width
            text: row.host
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.text_muted
        }
        Text {
            objectName: "server_problem_" + row.n
            width: parent.width
            readonly property string words: !row.active ? ""
                : row.token_rejected ? qsTr("令牌被服务器拒绝：请重新登录") : row.test_failure
            visible: words !== ""
            text: words
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.error_text
            Accessible.role: Accessible.StaticText
            Accessible.name: words
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: row.confirming
            text: qsTr("删除此服务器？")
            font.pixelSize: 12
            color: Theme.text_primary
        }
        PushButton {
            objectName: "server_sign_in_again_" + row.n
            visible: !row.confirming && row.active && row.token_rejected
            width: 80
            height: 28
            text: qsTr("重新登录")
            accessible_name: qsTr("重新登录：%1").arg(row.name)
            onClicked: row.sign_in_again_requested()
        }
        PushButton {
            objectName: "server_select_" + row.n
            visible: !row.confirming && !row.active
            width: 80
            height: 28
            text: qsTr("设为当前")
            accessible_name: qsTr("设为当前：%1").arg(row.name)
            onClicked: row.select_requested()
        }
        PushButton {
            objectName: "server_edit_" + row.n
            visible: !row.confirming
            width: 56
            height: 28
            text: qsTr("编辑")
            accessible_name: qsTr("编辑：%1").arg(row.name)
            onClicked: row.edit_requested()
        }
        PushButton {
            id: remove
            objectName: "server_remove_" + row.n
            visible: !row.confirming
            width: 56
            height: 28
            text: qsTr("删除")
            label_color: Theme.danger_text
            accessible_name: qsTr("删除：%1").arg(row.name)
            onClicked: {
                row.confirming = true
                confirm.forceActiveFocus()
            }
        }
        PushButton {
            id: confirm
            objectName: "server_remove_confirm_" + row.n
            visible: row.confirming
            width: 72
            height: 28
            filled: true
            color: Theme.danger_fill
            label_color: Theme.on_danger
            text: qsTr("确认删除")
            accessible_name: qsTr("确认删除：%1").arg(row.name)
            onClicked: {
                row.confirming = false
                row.remove_requested()
            }
        }
        PushButton {
            objectName: "server_remove_cancel_" + row.n
            visible: row.confirming
            width: 56
            height: 28
            text: qsTr("取消")
            onClicked: {
                row.confirming = false
                remove.forceActiveFocus()
            }
        }
    }
}
