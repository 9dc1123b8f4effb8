pragma ComponentBehavior: Bound
import QtQuick
import Norvane.Ui

// Preferences, appearance and the connection test. Created on entering the page and dropped on
// leaving it, so the advanced section starts collapsed; the switches show the window's values,
// which the window keeps up to date. The page changes nothing of the window itself: it asks
// through its signals. Taller than the window, it scrolls.
Rectangle {
    id: settings
    objectName: "settings_page"
    required property bool server_online
    // The preferences as the core holds them; a switch shows its key's value.
    required property SettingsState preferences
    required property bool testing_connection
    // A switch flipped, named by its configuration key.
    signal toggle_flipped(string key, bool value)
    signal appearance_chosen(int index)
    signal test_connection()

    // The connection section: the configured servers ({id, name, host, base_url, enabled,
    // active}) and the outcome of the last change to them (a failed removal shows here).
    required property var servers
    required property int server_check_state
    required property string server_check_message
    required property bool server_dialog_open
    signal add_server_requested()
    signal edit_server_requested(var server)
    signal select_server_requested(string id)
    signal remove_server_requested(string id)
    // 重新登录 of the active server's row, whose token the server refuses.
    signal sign_in_again_requested(var server)
    required property bool token_rejected
    required property bool link_lost
    // Why the last 测试连接 failed; empty: it passed, or none ran.
    required property string test_failure

    // The keyboard comes back to the section when the dialog closes (the rows may be new ones
    // by then, so to the add button).
    onServer_dialog_openChanged: {
        if (!settings.server_dialog_open)
            add_server_button.forceActiveFocus()
    }

    color: Theme.bg
    clip: true

    // Like the cards, the rows stop at a readable width on a wide window.
    readonly property real content_width: Math.min(Theme.card_max_width, settings.width - 2 * Theme.page_padding)

    // The switches of the preferences, by section: the row's number down the page (it names the
    // row for tests and tools), its caption, the configuration key of what the switch shows, and
    // whether it depends on the desktop notifications switch. A dependent row is dimmed, and out
    // of Tab's reach, while desktop notifications are off. Numbers of rows that were removed
    // (7 to 10) are not used again, so that the remaining rows keep their names.
    // The words that name the desktop: Windows by its name, elsewhere the system in general.
    readonly property bool on_windows: Qt.platform.os === "windows"
    readonly property var notification_toggles: [
        { n: 0, caption: qsTr("启用桌面通知"), key: "desktop_notifications", dependent: false },
        { n: 1, caption: qsTr("播放声音"), key: "sound", dependent: true },
        { n: 2, caption: qsTr("高级别时通知"), key: "notify_high", dependent: true },
        { n: 3, caption: qsTr("最高级别时通知"), key: "notify_max", dependent: true },
    ]
    readonly property var startup_toggles: [
        { n: 4, caption: settings.on_windows ? qsTr("随 Windows 一起启动") : qsTr("登录时启动"), key: "start_with_windows", dependent: false },
        { n: 5, caption: qsTr("启动时最小化到托盘"), key: "start_minimized", dependent: false },
        { n: 6, caption: qsTr("关闭按钮最小化到托盘"), key: "close_to_tray", dependent: false },
    ]
    // Numbered after the others so that the earlier rows keep their names.
    readonly property var content_toggles: [
        { n: 11, caption: qsTr("加载远程图片"), key: "load_remote_images", dependent: false },
    ]
    readonly property var appearance_toggles: [
        { n: 12, caption: qsTr("紧凑消息密度"), key: "compact_cards", dependent: false },
    ]

    readonly property var appearances: [
        { name: qsTr("跟随系统"), description: settings.on_windows ? qsTr("跟随 Windows 主题") : qsTr("跟随系统外观") },
        { name: qsTr("浅色"), description: qsTr("明亮中性色") },
        { name: qsTr("深色"), description: qsTr("石墨灰") },
    ]

    Component {
        id: toggle_row
        ToggleRow {
            required property var modelData
            readonly property bool live: modelData.key !== ""
                && (!modelData.dependent || settings.preferences.desktop_notifications)
            objectName: "toggle_row_" + modelData.n
            switch_name: "toggle_" + modelData.n
            width: settings.content_width
            text: modelData.caption
            checked: modelData.key !== "" && settings.preferences[modelData.key] === true
            clickable: live
            opacity: live ? 1 : 0.5
            onToggled: (value) => settings.toggle_flipped(modelData.key, value)
        }
    }

    Flickable {
        id: scroller
        objectName: "settings_scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: sections.height + 2 * Theme.page_padding
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        HoverHandler { id: hover }

    Column {
        id: sections
        x: Theme.page_padding
        y: Theme.page_padding
        width: settings.content_width
        spacing: 24

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: qsTr("连接"); color: Theme.text_muted }

            Repeater {
                model: settings.servers
                ServerRow {
                    required property var modelData
                    required property int index
                    width: settings.content_width
                    n: index
                    name: modelData.name
                    host: modelData.host
                    server_enabled: modelData.enabled
                    active: modelData.active
                    online: settings.server_online
                    token_rejected: settings.token_rejected
                    link_lost: settings.link_lost
                    test_failure: settings.test_failure
                    onSign_in_again_requested: settings.sign_in_again_requested(modelData)
                    onSelect_requested: settings.select_server_requested(modelData.id)
                    onEdit_requested: settings.edit_server_requested(modelData)
                    onRemove_requested: settings.remove_server_requested(modelData.id)
                }
            }

            Text {
                objectName: "no_server_text"
                visible: settings.servers.length === 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: qsTr("尚未添加服务器。添加一个 Gotify 服务器后，这里会收到它的消息。")
                font.pixelSize: 12
                color: Theme.text_secondary
            }

            Row {
                spacing: 12
                PushButton {
                    id: add_server_button
                    objectName: "add_server_button"
                    width: 160
                    text: qsTr("添加服务器")
                    onClicked: settings.add_server_requested()
                }
                PushButton {
                    objectName: "test_connection_button"
                    width: 160
                    // One test at a time: while it runs the button says so and takes no press.
                    text: settings.testing_connection ? qsTr("正在测试…") : qsTr("测试连接")
                    onClicked: if (!settings.testing_connection) settings.test_connection()
                }
            }

            // A choice, edit or removal that could not be saved; the dialog shows its own.
            Text {
                objectName: "server_list_error"
                visible: settings.server_check_state === 3 && !settings.server_dialog_open
                width: parent.width
                wrapMode: Text.WordWrap
                text: settings.server_check_message
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.error_text
            }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: qsTr("通知"); color: Theme.text_muted }
            Repeater { model: settings.notification_toggles; delegate: toggle_row }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: qsTr("开机启动"); color: Theme.text_muted }
            Repeater { model: settings.startup_toggles; delegate: toggle_row }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: qsTr("外观"); color: Theme.text_muted }
            Row {
                spacing: 12
                Repeater {
                    model: settings.appearances
                    AppearanceOption {
                        required property var modelData
                        required property int index
                        objectName: "appearance_" + index
                        name: modelData.name
                        description: modelData.description
                        selected: settings.preferences.appearance_index === index
                        onClicked: settings.appearance_chosen(index)
                    }
                }
            }
            Repeater { model: settings.appearance_toggles; delegate: toggle_row }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: qsTr("消息内容"); color: Theme.text_muted }
            Repeater { model: settings.content_toggles; delegate: toggle_row }
            // 保留消息: how many messages each server keeps in the history (0: all of them).
            // A settings row like the switches' rows, with its three choices at the right.
            Rectangle {
                objectName: "keep_messages_row"
                width: parent.width
                height: 44
                radius: Theme.radius
                color: Theme.row
                border.width: 1
                border.color: Theme.row_border
                Text {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("保留消息")
                    font.pixelSize: 13
                    color: Theme.row_text
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Repeater {
                        model: [{ count: 1000, label: "1,000" }, { count: 10000, label: "10,000" },
                                { count: 0, label: qsTr("全部") }]
                        PushButton {
                            required property var modelData
                            required property int index
                            readonly property bool chosen: settings.preferences.keep_messages === modelData.count
                            objectName: "keep_messages_" + index
                            width: 72
                            text: modelData.label
                            accessible_name: qsTr("保留消息 %1").arg(modelData.label)
                            label_weight: chosen ? Font.Bold : Font.Normal
                            border.width: chosen ? 2 : 0
                            border.color: Theme.selection
                            Accessible.role: Accessible.RadioButton
                            Accessible.checkable: true
                            Accessible.checked: chosen
                            onClicked: settings.preferences.keep_messages_chosen(modelData.count)
                        }
                    }
                }
            }
            // A switch whose change could not be saved shows the saved value; this says why.
            Text {
                objectName: "settings_save_error"
                visible: settings.preferences.save_error !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: settings.preferences.save_error
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.error_text
            }
        }
    }

    }

    ThinScrollBar {
        objectName: "settings_scroll_bar"
        flickable: scroller
        hovered: hover.hovered
        anchors.right: parent.right
        anchors.top: parent.top
    }
}
