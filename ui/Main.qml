pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window

// The program's one window. Its properties and signals are the whole interface to the core,
// which reaches them through src/ui/main_window.cpp; the names there must match these.
// The components show what the window passes them and ask for changes through signals; only
// this file and the core write the window's state. Every control takes keyboard focus in reading
// order (Tab, Shift+Tab) and screen readers see it through `Accessible`.
Window {
    id: root
    objectName: "main_window"
    title: "Gotify"
    width: 960
    height: 680
    minimumWidth: 760
    minimumHeight: 520
    visible: false
    color: Theme.bg

    // The shared row model (a QAbstractListModel with a `count`, a `revision` and `row_at`).
    property var messages: null
    property int page: 0                 // Page: 0 messages, 1 settings, 2 about
    property int priority_filter: 0      // 0 all, 1 low, 2 normal, 3 high, 4 max
    property int selected_index: -1
    property int theme: 2                // ThemeMode: 0 system, 1 light, 2 dark
    readonly property bool is_dark: root.theme !== 1
    property int appearance_index: 2
    property string server_host: "（未配置服务器）"
    property string server_url: ""
    property bool server_online: false
    property bool connected: false
    property string status_text: "未连接"
    property bool show_about: false
    property string app_version: ""     // written by the core from the build's version
    property bool desktop_notifications: true
    property bool play_sound: true
    property bool notify_high: true
    property bool notify_max: true
    property bool start_with_windows: false
    property bool start_minimized: false
    property bool close_to_tray: true
    // The live connection in the sidebar's words; the core writes it with `connected` once the
    // stream reports ("连接中断", "令牌被拒绝", ...).
    property string link_status: root.connected ? "已连接" : "未连接"
    // The sidebar's server group: the active server's name or host.
    property string server_name: "（未配置服务器）"
    // Until the server's first answer at start-up: the empty list says it is connecting.
    property bool connecting: false
    // While a connection test runs: its button shows it and cannot be pressed again.
    property bool testing_connection: false
    // The paging of older rows below the list: "" idle, "loading", "end", "failed".
    property string older_state: ""
    // 加载远程图片: pictures of markdown messages and a message's picture come from the network.
    property bool load_remote_images: false
    // The server's applications ({ id, name, count }) and the one the list is narrowed to (-1: none).
    property var applications: []
    property int app_filter: -1
    // The search field's text; the window writes it and tells the core as the user types.
    property string search_text: ""
    // Rows in the whole feed, for the confirmation of 清空全部.
    property int total_count: 0
    // The detail pane's message as the core prepared it when the pane opened: which message,
    // its body as safe markdown ("" for a plain body), its picture's image URL, and the words
    // of a failed delete. The pane uses them only while it shows that message.
    property double detail_id: -1
    property string detail_markdown: ""
    // The markdown body without its marks, as a screen reader reads it.
    property string detail_plain: ""
    property string detail_image: ""
    property string detail_error: ""
    // While a delete runs: its buttons take no click.
    property bool deleting: false
    // The open confirmation: "" none, "all" the whole server, "app" the chosen application.
    property string confirming: ""

    // The configured servers for the settings page, in the file's order: a list of
    // {id, name, host, base_url, enabled, active}. Tokens never reach the window.
    property var servers: []
    // The server dialog's check: 0 idle, 1 checking (the dialog waits), 2 saved (it may close),
    // 3 failed (server_check_message says what failed, in words).
    property int server_check_state: 0
    property string server_check_message: ""
    // Non-empty while the address in the dialog is plain http to a host other than this computer.
    property string server_address_warning: ""
    // The server dialog: open or not, and the server it edits (one of `servers`; null to add).
    property bool server_dialog_open: false
    property var server_dialog_server: null

    function open_server_dialog(server) {
        // A check still running (the dialog was closed while it ran) goes on showing: the core
        // takes no second one until it ends, and its outcome closes the dialog as usual.
        if (root.server_check_state !== 1) {
            root.server_check_state = 0
            root.server_check_message = ""
        }
        root.server_address_warning = ""
        root.server_dialog_server = server
        root.server_dialog_open = true
    }
    function close_server_dialog() {
        root.server_dialog_open = false
        root.server_dialog_server = null
    }
    // A saved change closes the dialog; a failure keeps it open with the words.
    onServer_check_stateChanged: {
        if (root.server_dialog_open && root.server_check_state === 2)
            root.close_server_dialog()
    }

    // The palette's theme-following and fixed tokens, readable by the core; `system` reads no OS
    // setting and takes the dark set, like `dark`. Components use Theme directly.
    Binding {
        target: Theme
        property: "dark"
        value: root.is_dark
    }
    readonly property color accent: Theme.accent
    readonly property color bg: Theme.bg
    readonly property color border: Theme.border
    readonly property color surface: Theme.surface
    readonly property color surface_alt: Theme.surface_alt
    readonly property color text_primary: Theme.text_primary
    readonly property color text_secondary: Theme.text_secondary
    readonly property color text_muted: Theme.text_muted
    readonly property color danger: Theme.danger
    readonly property color warning: Theme.warning
    readonly property color success: Theme.success

    signal card_clicked(int index)
    signal filter_changed(int filter)
    signal about_clicked()
    signal theme_changed(int index)
    signal toggle_changed(string label, bool value)
    signal test_connection()
    signal send_test_notification()
    // The server dialog and list. Adding and editing check the server first (off the UI thread)
    // and report through server_check_state; a saved change takes effect at once.
    signal add_server_sign_in(string base_url, string name, string user, string password)
    signal add_server_token(string base_url, string name, string token)
    // An empty token keeps the server's token.
    signal edit_server(string id, string base_url, string name, string token, bool enabled)
    signal remove_server(string id)
    signal select_server(string id)
    // Each change of the dialog's address: server_address_warning follows it at once.
    signal server_address_changed(string base_url)
    signal older_requested()
    signal app_filter_changed(int app_id)
    signal search_changed(string text)
    signal delete_requested(int index)
    signal clear_all_requested()
    signal clear_app_requested(int app_id)
    signal copy_text(string text)
    signal link_activated(string url)

    // What 复制 puts on the clipboard: the title on its own line, then the body.
    function copy_row(row) {
        if (!row || (!row.title && !row.body))
            return
        root.copy_text(row.title ? row.title + "\n" + (row.body || "") : row.body)
    }

    function choose_app(app_id) {
        root.page = 0
        root.app_filter = root.app_filter === app_id ? -1 : app_id
        root.app_filter_changed(root.app_filter)
    }

    function set_search(text) {
        if (root.search_text === text)
            return
        root.search_text = text
        root.search_changed(text)
    }

    readonly property string app_filter_name: {
        for (let i = 0; i < root.applications.length; ++i)
            if (root.applications[i].id === root.app_filter)
                return root.applications[i].name
        return ""
    }

    readonly property int message_count: root.messages ? root.messages.count : 0
    readonly property bool detail_open: root.page === 0 && root.selected_index >= 0
                                        && root.selected_index < root.message_count
    // Re-read whenever the model changes: a reset may put another row at the same index.
    readonly property var selected_row: root.messages && root.messages.revision >= 0
                                        ? root.messages.row_at(root.selected_index) : ({})

    // Escape closes the server dialog, the About dialog or the confirmation first, then clears the
    // search while the search field has the keyboard, then closes the detail pane, then clears the search.
    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (root.server_dialog_open)
                root.close_server_dialog()
            else if (root.show_about)
                root.show_about = false
            else if (root.confirming !== "")
                root.confirming = ""
            else if (messages_page.search_has_focus && root.search_text !== "")
                root.set_search("")
            else if (root.detail_open) {
                root.selected_index = -1
                messages_page.focus_list()
            } else if (root.search_text !== "") {
                root.set_search("")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            root.page = 0
            messages_page.focus_search()
        }
    }

    Row {
        anchors.fill: parent
        // Behind an open server dialog nothing takes a click or the keyboard focus.
        enabled: !root.server_dialog_open

        Sidebar {
            height: parent.height
            page: root.page
            priority_filter: root.priority_filter
            connected: root.connected
            link_status: root.link_status
            server_name: root.server_name
            applications: root.applications
            app_filter: root.app_filter
            deleting: root.deleting
            onFilter_chosen: (filter) => {
                root.page = 0
                // 全部 shows every message: it clears the application filter too.
                if (filter === 0 && root.app_filter !== -1) {
                    root.app_filter = -1
                    root.app_filter_changed(-1)
                }
                root.priority_filter = filter
                root.filter_changed(filter)
            }
            onApp_chosen: (app_id) => root.choose_app(app_id)
            onClear_app_chosen: root.confirming = "app"
            onSettings_chosen: root.page = 1
            onAbout_chosen: {
                root.page = 2
                root.about_clicked()
                root.show_about = true
            }
        }

        Item {
            id: content
            width: root.width - Theme.sidebar_width
            height: parent.height
            // The detail pane gives way before the list: it narrows so the cards keep their
            // titles in a small window.
            readonly property real detail_width: Math.max(Theme.detail_min_width,
                Math.min(Theme.detail_width, content.width - Theme.list_min_width))

            MessagesPage {
                id: messages_page
                visible: root.page === 0
                width: content.width - (root.detail_open ? content.detail_width : 0)
                height: content.height
                messages: root.messages
                count: root.message_count
                selected_index: root.selected_index
                status_text: root.status_text
                older_state: root.older_state
                connecting: root.connecting
                search_text: root.search_text
                total_count: root.total_count
                deleting: root.deleting
                onSearch_edited: (text) => root.set_search(text)
                onClear_all_chosen: root.confirming = "all"
                onCopy_requested: (index) => root.copy_row(root.messages.row_at(index))
                onOlder_requested: root.older_requested()
                onCard_chosen: (index) => {
                    root.selected_index = index
                    root.card_clicked(index)
                }
                onSend_test_notification: root.send_test_notification()
            }

            LoaderSlot {
                active: root.detail_open
                x: content.width - content.detail_width
                width: content.detail_width
                height: content.height
                sourceComponent: MessageDetail {
                    row: root.selected_row
                    // Stale until the core has prepared this message: the plain body meanwhile.
                    readonly property bool prepared: root.detail_id === Number(root.selected_row.id)
                    markdown: prepared ? root.detail_markdown : ""
                    plain_markdown: prepared ? root.detail_plain : ""
                    image_source: prepared ? root.detail_image : ""
                    load_remote_images: root.load_remote_images
                    error_text: prepared ? root.detail_error : ""
                    deleting: root.deleting
                    onLink_clicked: root.card_clicked(root.selected_index)
                    onUrl_clicked: (url) => root.link_activated(url)
                    onDelete_clicked: root.delete_requested(root.selected_index)
                    onCopy_clicked: root.copy_row(root.selected_row)
                }
            }

            LoaderSlot {
                active: root.page === 1
                anchors.fill: parent
                sourceComponent: SettingsPage {
                    server_online: root.server_online
                    servers: root.servers
                    server_check_state: root.server_check_state
                    server_check_message: root.server_check_message
                    server_dialog_open: root.server_dialog_open
                    appearance_index: root.appearance_index
                    desktop_notifications: root.desktop_notifications
                    play_sound: root.play_sound
                    notify_high: root.notify_high
                    notify_max: root.notify_max
                    start_with_windows: root.start_with_windows
                    start_minimized: root.start_minimized
                    close_to_tray: root.close_to_tray
                    load_remote_images: root.load_remote_images
                    testing_connection: root.testing_connection
                    // The window keeps the new state, so the page shows it when entered again.
                    onToggle_flipped: (label, key, value) => {
                        root[key] = value
                        root.toggle_changed(label, value)
                    }
                    onAppearance_chosen: (index) => {
                        root.appearance_index = index
                        root.theme = index === 0 ? 0 : (index === 1 ? 1 : 2)
                        root.theme_changed(index)
                    }
                    onTest_connection: root.test_connection()
                    onAdd_server_requested: root.open_server_dialog(null)
                    onEdit_server_requested: (server) => root.open_server_dialog(server)
                    onSelect_server_requested: (id) => root.select_server(id)
                    onRemove_server_requested: (id) => root.remove_server(id)
                }
            }
        }
    }

    LoaderSlot {
        active: root.confirming !== ""
        anchors.fill: parent
        z: 1
        sourceComponent: ConfirmDialog {
            title: root.confirming === "all" ? "清空全部" : "清空此应用"
            text: root.confirming === "all"
                  ? "删除服务器「" + root.server_name + "」上的全部消息（已载入 " + root.total_count + " 条）？此操作无法撤销。"
                  : "删除应用「" + root.app_filter_name + "」在服务器「" + root.server_name + "」上的全部消息？此操作无法撤销。"
            confirm_text: "删除"
            onConfirmed: {
                const kind = root.confirming
                root.confirming = ""
                if (kind === "all")
                    root.clear_all_requested()
                else if (root.app_filter !== -1)
                    root.clear_app_requested(root.app_filter)
            }
            onCancelled: root.confirming = ""
        }
    }

    LoaderSlot {
        active: root.show_about
        anchors.fill: parent
        z: 1
        sourceComponent: AboutDialog {
            version: root.app_version
            onClose_requested: root.show_about = false
        }
    }

    LoaderSlot {
        active: root.server_dialog_open
        anchors.fill: parent
        z: 1
        sourceComponent: ServerDialog {
            server: root.server_dialog_server
            check_state: root.server_check_state
            check_message: root.server_check_message
            address_warning: root.server_address_warning
            onSign_in_requested: (base_url, name, user, password) =>
                root.add_server_sign_in(base_url, name, user, password)
            onToken_requested: (base_url, name, token) => root.add_server_token(base_url, name, token)
            onEdit_requested: (id, base_url, name, token, enabled) =>
                root.edit_server(id, base_url, name, token, enabled)
            onAddress_edited: (base_url) => root.server_address_changed(base_url)
            onClose_requested: root.close_server_dialog()
        }
    }
}
