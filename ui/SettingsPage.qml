import QtQuick

// Preferences, appearance and the connection test. Created on entering the page and dropped on
// leaving it, so every switch starts again from the window's start-up values and the advanced
// section starts collapsed.
Rectangle {
    id: settings
    objectName: "settings_page"
    required property var app
    property bool advanced_expanded: false

    color: settings.app.bg
    clip: true

    readonly property real content_width: settings.width - 48
    readonly property bool notifications_on: settings.app.desktop_notifications

    // Only the connection test and the switches raise anything; the page edits nothing itself.
    function raise_toggle(label, value) {
        settings.app.toggle_changed(label, value)
    }

    function choose_appearance(index) {
        settings.app.appearance_index = index
        settings.app.theme = index === 0 ? 0 : (index === 1 ? 1 : 2)
        settings.app.theme_changed(index)
    }

    Column {
        x: 24
        y: 24
        width: settings.content_width
        spacing: 24

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: "连接"; color: settings.app.text_muted }

            Loader {
                width: parent.width
                sourceComponent: settings.app.server_url !== "" ? server_box : hint_box
            }

            Rectangle {
                objectName: "test_connection_button"
                width: 160
                height: 32
                radius: 6
                color: "#2F3035"

                Accessible.role: Accessible.Button
                Accessible.focusable: false
                Accessible.name: test_label.text
                Accessible.onPressAction: if (!settings.app.testing_connection) settings.app.test_connection()

                Text {
                    id: test_label
                    anchors.centerIn: parent
                    text: settings.app.testing_connection ? "正在测试…" : "测试连接"
                    font.pixelSize: 12
                    color: "#E6E6E6"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !settings.app.testing_connection
                    onClicked: settings.app.test_connection()
                }
            }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: "通知"; color: settings.app.text_muted }
            ToggleRow {
                objectName: "toggle_row_0"
                switch_name: "toggle_0"
                width: parent.width
                text: "启用桌面通知"
                checked: settings.app.desktop_notifications
                onToggled: (value) => settings.raise_toggle(text, value)
            }
            ToggleRow {
                objectName: "toggle_row_1"
                switch_name: "toggle_1"
                width: parent.width
                text: "播放声音"
                checked: settings.app.play_sound
                clickable: settings.notifications_on
                opacity: settings.notifications_on ? 1 : 0.5
                onToggled: (value) => settings.raise_toggle(text, value)
            }
            ToggleRow {
                objectName: "toggle_row_2"
                switch_name: "toggle_2"
                width: parent.width
                text: "高级别时通知"
                checked: settings.app.notify_high
                clickable: settings.notifications_on
                opacity: settings.notifications_on ? 1 : 0.5
                onToggled: (value) => settings.raise_toggle(text, value)
            }
            ToggleRow {
                objectName: "toggle_row_3"
                switch_name: "toggle_3"
                width: parent.width
                text: "最高级别时通知"
                checked: settings.app.notify_max
                clickable: settings.notifications_on
                opacity: settings.notifications_on ? 1 : 0.5
                onToggled: (value) => settings.raise_toggle(text, value)
            }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: "开机启动"; color: settings.app.text_muted }
            ToggleRow {
                objectName: "toggle_row_4"
                switch_name: "toggle_4"
                width: parent.width
                text: "随 Windows 一起启动"
                checked: settings.app.start_with_windows
                onToggled: (value) => settings.raise_toggle(text, value)
            }
            ToggleRow {
                objectName: "toggle_row_5"
                switch_name: "toggle_5"
                width: parent.width
                text: "启动时最小化到托盘"
                checked: settings.app.start_minimized
                onToggled: (value) => settings.raise_toggle(text, value)
            }
            ToggleRow {
                objectName: "toggle_row_6"
                switch_name: "toggle_6"
                width: parent.width
                text: "关闭按钮最小化到托盘"
                checked: settings.app.close_to_tray
                onToggled: (value) => settings.raise_toggle(text, value)
            }
        }

        Column {
            width: parent.width
            spacing: 10
            SectionLabel { text: "外观"; color: settings.app.text_muted }
            Row {
                spacing: 12
                AppearanceOption {
                    objectName: "appearance_0"
                    name: "跟随系统"
                    description: "跟随 Windows 主题"
                    selected: settings.app.appearance_index === 0
                    onClicked: settings.choose_appearance(0)
                }
                AppearanceOption {
                    objectName: "appearance_1"
                    name: "浅色"
                    description: "明亮中性色"
                    selected: settings.app.appearance_index === 1
                    onClicked: settings.choose_appearance(1)
                }
                AppearanceOption {
                    objectName: "appearance_2"
                    name: "深色"
                    description: "石墨灰"
                    selected: settings.app.appearance_index === 2
                    onClicked: settings.choose_appearance(2)
                }
            }
            ToggleRow {
                objectName: "toggle_row_7"
                switch_name: "toggle_7"
                width: parent.width
                text: "紧凑消息密度"
                clickable: false
                opacity: 0.5
            }
        }

        Column {
            width: parent.width
            spacing: 10
            Item {
                objectName: "advanced_header"
                width: parent.width
                height: 20

                Accessible.role: Accessible.Button
                Accessible.focusable: false
                Accessible.name: "高级"
                Accessible.description: settings.advanced_expanded ? "v" : ">"
                Accessible.onPressAction: settings.advanced_expanded = !settings.advanced_expanded

                Row {
                    height: parent.height
                    spacing: 6
                    SectionLabel {
                        width: implicitWidth
                        text: "高级"
                        color: settings.app.text_muted
                    }
                    SectionLabel {
                        objectName: "advanced_arrow"
                        width: implicitWidth
                        text: settings.advanced_expanded ? "v" : ">"
                        color: settings.app.text_muted
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: settings.advanced_expanded = !settings.advanced_expanded
                }
            }
            Loader {
                active: settings.advanced_expanded
                width: parent.width
                sourceComponent: Column {
                    spacing: 10
                    ToggleRow {
                        objectName: "toggle_row_8"
                        switch_name: "toggle_8"
                        width: parent.width
                        text: "日志级别：Info（release 默认）"
                        clickable: false
                        opacity: 0.5
                    }
                    ToggleRow {
                        objectName: "toggle_row_9"
                        switch_name: "toggle_9"
                        width: parent.width
                        text: "清除本地状态（消息 + 窗口大小）"
                        clickable: false
                        opacity: 0.5
                    }
                    ToggleRow {
                        objectName: "toggle_row_10"
                        switch_name: "toggle_10"
                        width: parent.width
                        text: "恢复默认设置"
                        clickable: false
                        opacity: 0.5
                    }
                }
            }
        }
    }

    // The file's ids inside components: Qt 6.4's linter cannot see them, the engine can.
    // qmllint disable unqualified
    Component {
        id: server_box
        Rectangle {
            objectName: "server_box"
            height: 60
            radius: 8
            color: settings.app.surface
            border.width: 1
            border.color: settings.app.border

            Column {
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 4
                Row {
                    spacing: 8
                    Rectangle {
                        objectName: "server_dot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: settings.app.server_online ? "#4CAF50" : "#A0A0A0"
                    }
                    Text {
                        objectName: "server_host"
                        text: settings.app.server_host
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: settings.app.text_primary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "• 当前"
                        font.pixelSize: 11
                        color: "#4EA1FF"
                    }
                }
                Text {
                    objectName: "server_url"
                    width: parent.width
                    text: settings.app.server_url !== "" ? settings.app.server_url
                                                         : "（暂无 URL — 在 Settings → Connection 里填）"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: settings.app.text_muted
                }
            }
        }
    }

    Component {
        id: hint_box
        Rectangle {
            objectName: "hint_box"
            height: hint.implicitHeight + 24
            radius: 8
            color: settings.app.surface
            border.width: 1
            border.color: settings.app.border
            Text {
                id: hint
                x: 12
                y: 12
                width: parent.width - 24
                wrapMode: Text.WordWrap
                text: "（未配置服务器 — V1 暂不支持 UI 添加，请手动编辑 %APPDATA%\\Norvane\\config.json）"
                font.pixelSize: 12
                color: settings.app.text_secondary
            }
        }
    }
    // qmllint enable unqualified
}
