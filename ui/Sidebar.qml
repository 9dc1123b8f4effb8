pragma ComponentBehavior: Bound
import QtQuick

// The left column: brand, connection status and the only navigation of the program. It shows
// the window's state and asks for changes through its signals; the window writes the state.
// Taller than the window, it scrolls.
Rectangle {
    id: sidebar
    required property int page
    required property int priority_filter
    required property bool connected
    // "已连接", "连接中断", "令牌被拒绝", ...: what the core last learned of the live connection.
    required property string link_status
    // The active server's name or host; "（未配置服务器）" without one.
    required property string server_name
    required property string platform_name
    // What the connection does (ConnectionState.Link).
    required property int link
    // The server's applications (a list model with `app_id`, `name` and `count`) and the chosen
    // one's id (-1: none).
    required property var applications
    required property double app_filter
    required property bool deleting
    signal filter_chosen(int filter)
    signal app_chosen(double app_id)
    signal clear_app_chosen()
    signal settings_chosen()
    signal about_chosen()

    color: Theme.surface
    clip: true

    component Spacer: Item {
        width: Theme.sidebar_inner_width
        height: 12
    }

    // The filter entries in the order shown, with the filter value each chooses.
    readonly property var filters: [
        { name: "nav_max", text: qsTr("最高"), filter: 4 },
        { name: "nav_high", text: qsTr("高"), filter: 3 },
        { name: "nav_normal", text: qsTr("普通"), filter: 2 },
        { name: "nav_low", text: qsTr("低"), filter: 1 },
    ]

    Flickable {
        id: scroller
        objectName: "sidebar_scroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 2 * Theme.sidebar_padding
        boundsBehavior: Flickable.StopAtBounds

        HoverHandler { id: hover }

    Column {
        id: column
        // Centred: a narrow sidebar gives up its margins, not its entries' width.
        x: Math.min(Theme.sidebar_padding, (sidebar.width - Theme.sidebar_inner_width) / 2)
        y: Theme.sidebar_padding
        width: Theme.sidebar_inner_width
        spacing: 6

        Text {
            objectName: "brand"
            width: Theme.sidebar_inner_width
            text: "Gotify"
            font.pixelSize: 18
            font.weight: Font.Bold
            color: Theme.text_primary
        }
        Text {
            width: Theme.sidebar_inner_width
            objectName: "brand_subtitle"
            text: qsTr("桌面客户端 · %1").arg(sidebar.platform_name)
            font.pixelSize: 10
            color: Theme.text_muted
        }
        Spacer {}
        Row {
            width: Theme.sidebar_inner_width
            spacing: 6
            Rectangle {
                objectName: "sidebar_status_dot"
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.status_dot
                height: Theme.status_dot
                radius: Theme.status_dot / 2
                // Refused and failed are the user's to fix (red), a lost link comes back by itself
                // (amber), and neither reads as never connected (grey).
                color: sidebar.link === ConnectionState.TokenRejected || sidebar.link === ConnectionState.Failed
                       ? Theme.danger
                       : sidebar.link === ConnectionState.Lost ? Theme.warning
                       : sidebar.connected ? Theme.success : Theme.text_muted
            }
            Text {
                objectName: "sidebar_status"
                text: sidebar.link_status
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: sidebar.connected ? Theme.success_text : Theme.text_muted
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: text
            }
        }
        Spacer {}
        SectionLabel { text: qsTr("消息"); color: Theme.text_muted }
        NavItem {
            objectName: "nav_all"
            text: qsTr("全部")
            selected: sidebar.page === 0 && sidebar.priority_filter === 0 && sidebar.app_filter === -1
            onClicked: sidebar.filter_chosen(0)
        }
        Spacer {}
        SectionLabel { text: qsTr("服务器"); color: Theme.text_muted }
        Text {
            objectName: "sidebar_server"
            width: Theme.sidebar_inner_width
            text: sidebar.server_name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.text_muted
            // Read out like the status above it: which server this is matters as much.
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Spacer {}
        SectionLabel { text: qsTr("过滤"); color: Theme.text_muted }
        Repeater {
            model: sidebar.filters
            NavItem {
                required property var modelData
                objectName: modelData.name
                text: modelData.text
                selected: sidebar.page === 0 && sidebar.priority_filter === modelData.filter
                onClicked: sidebar.filter_chosen(modelData.filter)
            }
        }
        Spacer {}
        SectionLabel { text: qsTr("应用"); color: Theme.text_muted }
        NavItem {
            objectName: "nav_settings"
            text: qsTr("设置")
            selected: sidebar.page === 1
            onClicked: sidebar.settings_chosen()
        }
        NavItem {
            objectName: "nav_about"
            text: qsTr("关于")
            selected: sidebar.page === 2
            onClicked: sidebar.about_chosen()
        }
        // The application filter, last so that any number of applications leaves the entries
        // above where they are; hidden without applications (the demonstration feed).
        Spacer { visible: sidebar.applications.count > 0 }
        SectionLabel {
            objectName: "app_filter_label"
            visible: sidebar.applications.count > 0
            text: qsTr("按应用")
            color: Theme.text_muted
        }
        // A list that makes only the entries in its own view: at most `shown_at_once` entries
        // tall, it scrolls itself past that, so that thousands of applications cost the window
        // no more than fifty. A landed slice changes only the counts of the entries it touched.
        ListView {
            id: app_list
            objectName: "app_list"
            readonly property int shown_at_once: 50
            visible: sidebar.applications.count > 0
            width: Theme.sidebar_inner_width
            // Known from the entries' heights (36, and the chosen one's delete button below it),
            // not from contentHeight, which follows a delegate that grows only a frame later.
            height: visible ? Math.min(count, shown_at_once) * (36 + spacing) - spacing
                              + (sidebar.app_filter !== -1 ? 34 : 0) : 0
            interactive: count > shown_at_once
            spacing: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            model: sidebar.applications
            delegate: Item {
                id: app_entry
                required property double app_id
                required property string name
                required property int count
                required property int index
                readonly property bool chosen: sidebar.app_filter === app_entry.app_id
                width: Theme.sidebar_inner_width
                height: app_entry.chosen ? clear_button.y + clear_button.height : entry.height
                NavItem {
                    id: entry
                    objectName: "nav_app_" + app_entry.index
                    text: app_entry.name + " · " + app_entry.count
                    selected: sidebar.page === 0 && app_entry.chosen
                    onClicked: sidebar.app_chosen(app_entry.app_id)
                }
                // Deleting on the server is offered on the chosen application only.
                PushButton {
                    id: clear_button
                    objectName: "clear_app_" + app_entry.index
                    visible: app_entry.chosen
                    Accessible.ignored: !visible
                    x: 16
                    y: entry.height + 6
                    width: Theme.sidebar_inner_width - 16
                    height: 28
                    text: sidebar.deleting ? qsTr("正在删除…") : qsTr("清空此应用的消息")
                    label_size: 11
                    label_color: Theme.danger_text
                    onClicked: if (!sidebar.deleting) sidebar.clear_app_chosen()
                }
            }
        }
    }
    }

    ThinScrollBar {
        objectName: "sidebar_scroll_bar"
        flickable: scroller
        hovered: hover.hovered
        anchors.right: parent.right
        anchors.top: parent.top
    }
}
