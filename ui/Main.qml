pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Window
import Norvane.Ui

// The program's one window. It shows the state objects the core gives it (src/ui/window_state.hpp)
// and passes the user's requests to them; the components below take typed properties and emit
// signals. Every control takes keyboard focus in reading order (Tab, Shift+Tab) and screen readers
// see it through `Accessible`.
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

    // The window's state, owned by the program's core: QML reads these and asks for changes by
    // calling their request signals; it writes none of them.
    required property ConnectionState connection
    required property FeedState feed
    required property SettingsState settings
    required property ServersState servers
    required property NavigationState navigation

    // What only the window itself needs: which confirmation or dialog is open.
    // The open confirmation: "" none, "all" the whole server, "app" the chosen application.
    property string confirming: ""
    // The server dialog: open or not, and the server it edits (one of `servers.list`; null to add).
    property bool server_dialog_open: false
    property var server_dialog_server: null
    // The dialog opens on signing in again for `server_dialog_server` (重新登录).
    property bool server_dialog_sign_in: false

    function open_server_dialog(server, sign_in) {
        root.servers.dialog_opened()
        root.server_dialog_server = server
        root.server_dialog_sign_in = sign_in === true
        root.server_dialog_open = true
    }
    // The entry of the active server in the list, or null.
    function active_server() {
        const list = root.servers.list
        for (let i = 0; i < list.length; ++i) {
            if (list[i].active)
                return list[i]
        }
        return null
    }
    readonly property bool token_rejected: root.connection.has_server
        && root.connection.link === ConnectionState.TokenRejected
    function close_server_dialog() {
        // Closing the dialog while it checks (取消, Escape) cancels the check: nothing is saved.
        if (root.servers.check_state === ServersState.Checking)
            root.servers.cancel_requested()
        root.server_dialog_open = false
        root.server_dialog_server = null
    }
    // A saved change closes the dialog; a failure keeps it open with the words.
    Connections {
        target: root.servers
        function onCheck_changed() {
            if (root.server_dialog_open && root.servers.check_state === ServersState.Saved)
                root.close_server_dialog()
        }
    }

    // The palette follows the theme; the toolkit's own palette follows its accent (markdown links).
    Binding {
        target: Theme
        property: "dark"
        value: root.settings.is_dark
    }
    readonly property color accent: Theme.accent
    onAccentChanged: root.navigation.accent_reported(root.accent)
    Component.onCompleted: root.navigation.accent_reported(root.accent)

    readonly property int page: root.navigation.page
    readonly property int message_count: root.feed.messages ? root.feed.messages.count : 0
    readonly property bool detail_open: root.page === NavigationState.Messages && root.feed.detail_open

    // Escape closes the server dialog, the About dialog or the confirmation first, then clears the
    // search while the search field has the keyboard, then closes the detail pane, then clears the search.
    Shortcut {
        sequence: "Escape"
        onActivated: {
            if (root.server_dialog_open)
                root.close_server_dialog()
            else if (root.navigation.show_about)
                root.navigation.about_closed()
            else if (root.confirming !== "")
                root.confirming = ""
            else if (messages_page.search_has_focus && root.feed.search_text !== "")
                root.feed.search_edited("")
            else if (root.detail_open) {
                root.feed.close_detail()
                messages_page.focus_list()
            } else if (root.feed.search_text !== "") {
                root.feed.search_edited("")
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+F"
        onActivated: {
            root.navigation.page_chosen(NavigationState.Messages)
            messages_page.focus_search()
        }
    }

    // The focus ring shows only while the keyboard moves the focus: any press of the pointer
    // hides it, a focus change that no press caused (Tab, the arrows, a shortcut) shows it.
    onActiveFocusItemChanged: {
        if (!pointer.pressed_lately)
            Theme.keyboard_focus = true
    }

    Row {
        anchors.fill: parent
        // Behind an open server dialog nothing takes a click or the keyboard focus.
        enabled: !root.server_dialog_open

        Sidebar {
            id: sidebar
            // Narrower on a small window, so that the cards keep their titles readable.
            width: root.width < Theme.narrow_window ? Theme.sidebar_narrow_width : Theme.sidebar_width
            height: parent.height
            page: root.page
            priority_filter: root.feed.priority_filter
            connected: root.connection.connected
            link_status: root.connection.link_status
            server_name: root.connection.server_name
            platform_name: root.navigation.platform_name
            link: root.connection.link
            applications: root.feed.applications
            app_filter: root.feed.app_filter
            deleting: root.feed.deleting
            onFilter_chosen: (filter) => root.feed.choose_filter(filter)
            onApp_chosen: (app_id) => root.feed.choose_app(app_id)
            onClear_app_chosen: root.confirming = "app"
            onSettings_chosen: root.navigation.page_chosen(NavigationState.Settings)
            onAbout_chosen: root.navigation.page_chosen(NavigationState.About)
        }

        Item {
            id: content
            width: root.width - sidebar.width
            height: parent.height
            // The detail pane gives way before the list: it narrows so the cards keep their
            // titles in a small window.
            readonly property real detail_width: Math.max(Theme.detail_min_width,
                Math.min(Theme.detail_width, content.width - Theme.list_min_width))

            MessagesPage {
                id: messages_page
                visible: root.page === NavigationState.Messages
                width: content.width - (root.detail_open ? content.detail_width : 0)
                height: content.height
                messages: root.feed.messages
                count: root.message_count
                now: root.feed.now
                selected_id: root.feed.selected_id
                status_text: root.connection.status_text
                test_notification_note: root.connection.test_notification_note
                older_state: ["", "loading", "end", "failed"][root.feed.older_state]
                connecting: root.connection.connecting
                server_feed: root.connection.server_feed
                fetch_failed: root.connection.has_server && !root.connection.server_feed
                              && !root.connection.connecting
                search_text: root.feed.search_text
                compact: root.settings.compact_cards
                total_count: root.feed.total_count
                deleting: root.feed.deleting
                missing: root.feed.missing_count
                missing_loading: root.feed.missing_loading
                unread_count: root.feed.unread_count
                onMissing_requested: root.feed.missing_requested()
                onRows_shown: (first, last) => root.feed.rows_shown(first, last)
                onMark_all_read_chosen: root.feed.mark_all_read_requested()
                onSearch_edited: (text) => root.feed.search_edited(text)
                onClear_all_chosen: root.confirming = "all"
                onCopy_requested: (id) => root.feed.copy_requested(id)
                onOlder_requested: root.feed.older_requested()
                onCard_chosen: (id) => root.feed.choose_card(id)
                onLink_requested: (id) => root.feed.message_link_requested(id)
                onSend_test_notification: root.connection.send_test_notification()
                onRetry: root.connection.retry()
                onOpen_settings: root.navigation.page_chosen(NavigationState.Settings)
                token_rejected: root.token_rejected
                onSign_in_again: {
                    const server = root.active_server()
                    if (server)
                        root.open_server_dialog(server, true)
                }
            }

            LoaderSlot {
                active: root.detail_open
                x: content.width - content.detail_width
                width: content.detail_width
                height: content.height
                sourceComponent: MessageDetail {
                    row: root.feed.selected_row
                    // Stale until the core has prepared this message: the plain body meanwhile.
                    readonly property bool prepared: root.feed.detail_id === root.feed.selected_id
                    markdown: prepared ? root.feed.detail_markdown : ""
                    plain_markdown: prepared ? root.feed.detail_plain : ""
                    chunks: prepared ? root.feed.detail_chunks : []
                    plain_because_of_size: prepared && root.feed.detail_plain_because_of_size
                    image_source: prepared ? root.feed.detail_image : ""
                    pictures_arrived: root.feed.detail_pictures
                    load_remote_images: root.settings.load_remote_images
                    error_text: prepared ? root.feed.detail_error : ""
                    deleting: root.feed.deleting
                    onLink_clicked: root.feed.message_link_requested(root.feed.selected_id)
                    onUrl_clicked: (url) => root.feed.link_activated(url)
                    onDelete_clicked: root.feed.delete_requested(root.feed.selected_id)
                    onCopy_clicked: root.feed.copy_requested(root.feed.selected_id)
                    onClose_clicked: {
                        root.feed.close_detail()
                        messages_page.focus_list()
                    }
                }
            }

            LoaderSlot {
                active: root.page === NavigationState.Settings
                anchors.fill: parent
                sourceComponent: SettingsPage {
                    server_online: root.connection.server_online
                    servers: root.servers.list
                    server_check_state: root.servers.check_state
                    server_check_message: root.servers.check_message
                    server_dialog_open: root.server_dialog_open
                    preferences: root.settings
                    testing_connection: root.connection.testing_connection
                    onToggle_flipped: (key, value) => root.settings.switch_flipped(key, value)
                    onAppearance_chosen: (index) => root.settings.appearance_chosen(index)
                    onTest_connection: root.connection.test_connection()
                    onAdd_server_requested: root.open_server_dialog(null)
                    onEdit_server_requested: (server) => root.open_server_dialog(server)
                    onSelect_server_requested: (id) => root.servers.select_requested(id)
                    onRemove_server_requested: (id) => root.servers.remove_requested(id)
                    token_rejected: root.token_rejected
                    link_lost: root.connection.link === ConnectionState.Lost
                    test_failure: root.connection.test_failure
                    onSign_in_again_requested: (server) => root.open_server_dialog(server, true)
                }
            }
        }
    }

    LoaderSlot {
        active: root.confirming !== ""
        anchors.fill: parent
        z: 1
        sourceComponent: ConfirmDialog {
            title: root.confirming === "all" ? qsTr("清空全部") : qsTr("清空此应用")
            text: root.confirming === "all"
                  ? qsTr("删除服务器「%1」上的全部消息，包括尚未载入的消息？此操作无法撤销。").arg(root.connection.server_name)
                  : qsTr("删除应用「%1」在服务器「%2」上的全部消息？此操作无法撤销。").arg(root.feed.app_filter_name).arg(root.connection.server_name)
            confirm_text: qsTr("删除")
            onConfirmed: {
                const kind = root.confirming
                root.confirming = ""
                if (kind === "all")
                    root.feed.clear_all_requested()
                else if (root.feed.app_filter !== -1)
                    root.feed.clear_app_requested(root.feed.app_filter)
            }
            onCancelled: root.confirming = ""
        }
    }

    LoaderSlot {
        active: root.navigation.show_about
        anchors.fill: parent
        z: 1
        sourceComponent: AboutDialog {
            version: root.navigation.app_version
            platform_name: root.navigation.platform_name
            onClose_requested: root.navigation.about_closed()
        }
    }

    LoaderSlot {
        active: root.server_dialog_open
        anchors.fill: parent
        z: 1
        sourceComponent: ServerDialog {
            server: root.server_dialog_server
            check_state: root.servers.check_state
            check_message: root.servers.check_message
            address_warning: root.servers.address_warning
            certificate: root.servers.certificate
            servers: root.servers.list
            start_sign_in: root.server_dialog_sign_in
            onSign_in_again_requested: (id, base_url, name, user, password, enabled) =>
                root.servers.sign_in_again_requested(id, base_url, name, user, password, enabled)
            onEdit_chosen: (server) => root.server_dialog_server = server
            onSign_in_requested: (base_url, name, user, password) =>
                root.servers.sign_in_requested(base_url, name, user, password)
            onToken_requested: (base_url, name, token) => root.servers.token_requested(base_url, name, token)
            onEdit_requested: (id, base_url, name, token, enabled) =>
                root.servers.edit_requested(id, base_url, name, token, enabled)
            onAddress_edited: (base_url) => root.servers.address_edited(base_url)
            onCertificate_trusted: (sha256) => root.servers.certificate_trusted(sha256)
            onClose_requested: root.close_server_dialog()
        }
    }

    // Over everything, it sees each press of the pointer and passes it on to what lies below.
    MouseArea {
        id: pointer
        property bool pressed_lately: false
        anchors.fill: parent
        z: 10
        acceptedButtons: Qt.AllButtons
        onPressed: (mouse) => {
            Theme.keyboard_focus = false
            pointer.pressed_lately = true
            pointer_settled.restart()
            mouse.accepted = false
        }
        // A click moves the focus on its release at the latest.
        Timer {
            id: pointer_settled
            interval: 400
            onTriggered: pointer.pressed_lately = false
        }
    }
}
