import QtQuick
import QtQuick.Window

// The program's one window. Its properties and signals are the whole interface to the core,
// which reaches them through src/ui/main_window.cpp; the names there must match these.
// Screen readers see every interactive element and the key texts through `Accessible`; each sets
// `focusable: false`, since Qt would announce buttons as focusable, yet nothing takes focus here.
Window {
    id: root
    objectName: "main_window"
    title: "Gotify"
    width: 960
    height: 680
    minimumWidth: 760
    minimumHeight: 520
    visible: false
    color: root.bg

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

    // The configured servers for the settings page, in the file's order: a list of
    // {id, name, host, base_url, enabled, active}. Tokens never reach the window.
    property var servers: []
    // The server dialog's check: 0 idle, 1 checking (the dialog waits), 2 saved (it may close),
    // 3 failed (server_check_message says what failed, in words).
    property int server_check_state: 0
    property string server_check_message: ""
    // Non-empty while the address in the dialog is plain http to a host other than this computer.
    property string server_address_warning: ""

    // Palette: `system` reads no OS setting and takes the dark set, like `dark`.
    readonly property color accent: root.is_dark ? "#4EA1FF" : "#0A66C2"
    readonly property color bg: root.is_dark ? "#1F2024" : "#F5F6F8"
    readonly property color border: root.is_dark ? "#3A3B40" : "#E4E6EA"
    readonly property color surface: root.is_dark ? "#28292D" : "#FFFFFF"
    readonly property color surface_alt: root.is_dark ? "#2F3035" : "#FAFBFC"
    readonly property color text_primary: root.is_dark ? "#E6E6E6" : "#1A1A1A"
    readonly property color text_secondary: root.is_dark ? "#A0A0A0" : "#5C5C5C"
    readonly property color text_muted: root.is_dark ? "#6A6A6A" : "#9A9A9A"
    readonly property color danger: "#F44336"
    readonly property color warning: "#FF9800"
    readonly property color success: "#4CAF50"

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

    readonly property int message_count: root.messages ? root.messages.count : 0
    readonly property bool detail_open: root.page === 0 && root.selected_index >= 0
                                        && root.selected_index < root.message_count
    // Re-read whenever the model changes: a reset may put another row at the same index.
    readonly property var selected_row: root.messages && root.messages.revision >= 0
                                        ? root.messages.row_at(root.selected_index) : ({})

    Row {
        anchors.fill: parent

        Sidebar {
            app: root
            height: parent.height
        }

        Item {
            id: content
            width: root.width - 232
            height: parent.height

            MessagesPage {
                app: root
                visible: root.page === 0
                width: content.width - (root.detail_open ? 360 : 0)
                height: content.height
                onCard_chosen: (index) => {
                    root.selected_index = index
                    root.card_clicked(index)
                }
            }

            // The file's ids inside components: Qt 6.4's linter cannot see them, the engine can.
            // qmllint disable unqualified
            Loader {
                active: root.detail_open
                x: content.width - 360
                width: 360
                height: content.height
                sourceComponent: MessageDetail {
                    app: root
                    row: root.selected_row
                    onLink_clicked: root.card_clicked(root.selected_index)
                }
            }

            Loader {
                active: root.page === 1
                anchors.fill: parent
                sourceComponent: SettingsPage {
                    app: root
                }
            }
            // qmllint enable unqualified
        }
    }

    Loader {
        active: root.show_about
        anchors.fill: parent
        z: 1
        // qmllint disable unqualified
        sourceComponent: AboutDialog {
            onClose_requested: root.show_about = false
        }
        // qmllint enable unqualified
    }
}
