import QtQuick

// The left column: brand, connection status and the only navigation of the program.
Rectangle {
    id: sidebar
    required property var app

    width: 232
    color: sidebar.app.surface
    clip: true

    function choose_filter(value) {
        sidebar.app.page = 0
        sidebar.app.priority_filter = value
        sidebar.app.filter_changed(value)
    }

    component Spacer: Item {
        width: 192
        height: 12
    }

    Column {
        x: 20
        y: 20
        width: 192
        spacing: 6

        Text {
            objectName: "brand"
            width: 192
            text: "Gotify"
            font.pixelSize: 18
            font.weight: Font.Bold
            color: sidebar.app.text_primary
        }
        Text {
            width: 192
            text: "Windows 客户端 · Phase 7"
            font.pixelSize: 10
            color: sidebar.app.text_muted
        }
        Spacer {}
        Row {
            width: 192
            spacing: 6
            Rectangle {
                objectName: "sidebar_status_dot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: sidebar.app.connected ? sidebar.app.success : sidebar.app.text_muted
            }
            Text {
                objectName: "sidebar_status"
                text: sidebar.app.link_status
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: sidebar.app.connected ? sidebar.app.success : sidebar.app.text_muted
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: text
            }
        }
        Spacer {}
        SectionLabel { text: "消息"; color: sidebar.app.text_muted }
        NavItem {
            objectName: "nav_all"
            text: "全部"
            selected: sidebar.app.page === 0 && sidebar.app.priority_filter === 0
            onClicked: sidebar.choose_filter(0)
        }
        Spacer {}
        SectionLabel { text: "服务器"; color: sidebar.app.text_muted }
        Text {
            objectName: "sidebar_server"
            width: 192
            text: sidebar.app.server_name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: sidebar.app.text_muted
        }
        Spacer {}
        SectionLabel { text: "过滤"; color: sidebar.app.text_muted }
        NavItem {
            objectName: "nav_max"
            text: "最高"
            selected: sidebar.app.page === 0 && sidebar.app.priority_filter === 4
            onClicked: sidebar.choose_filter(4)
        }
        NavItem {
            objectName: "nav_high"
            text: "高"
            selected: sidebar.app.page === 0 && sidebar.app.priority_filter === 3
            onClicked: sidebar.choose_filter(3)
        }
        NavItem {
            objectName: "nav_normal"
            text: "普通"
            selected: sidebar.app.page === 0 && sidebar.app.priority_filter === 2
            onClicked: sidebar.choose_filter(2)
        }
        NavItem {
            objectName: "nav_low"
            text: "低"
            selected: sidebar.app.page === 0 && sidebar.app.priority_filter === 1
            onClicked: sidebar.choose_filter(1)
        }
        Spacer {}
        SectionLabel { text: "应用"; color: sidebar.app.text_muted }
        NavItem {
            objectName: "nav_settings"
            text: "设置"
            selected: sidebar.app.page === 1
            onClicked: sidebar.app.page = 1
        }
        NavItem {
            objectName: "nav_about"
            text: "关于"
            selected: sidebar.app.page === 2
            onClicked: {
                sidebar.app.page = 2
                sidebar.app.about_clicked()
                sidebar.app.show_about = true
            }
        }
    }
}
