pragma Singleton
import QtQuick

// Every colour of the window and the sizes that recur. Each colour is a role, one per use, with
// a value for the dark theme and one for the light theme; Main.qml binds `dark` to its theme.
// Components name a colour by the role it plays, so one hex value may stand behind several names.
//
// The values keep every text at a contrast of at least 4.5:1 against each surface it is drawn
// on, and every control's outline, switch track and the focus ring at least 3:1 against what
// lies around it, in both themes (tests/ui/contrast_test.cpp walks the window for both).
QtObject {
    id: theme
    property bool dark: true
    // Whether the keyboard moved the focus last (Tab, arrows) rather than a click: the focus ring
    // shows only then, so that a click leaves no frame behind. Main.qml keeps it.
    property bool keyboard_focus: false

    // Picks the role's value for the current theme.
    function pick(dark_value, light_value) {
        return theme.dark ? dark_value : light_value
    }

    // ---- the page and its surfaces ----
    readonly property color bg: pick("#1F2024", "#F5F6F8")
    // The sidebar, the search field, the link line at the detail pane's foot.
    readonly property color surface: pick("#28292D", "#FFFFFF")
    // The detail pane and small floating tips.
    readonly property color surface_alt: pick("#2F3035", "#FAFBFC")
    // Lines that only separate (pane edges, rules); no control is told apart by them.
    readonly property color border: pick("#3A3B40", "#DADDE2")

    readonly property color text_primary: pick("#E6E6E6", "#1A1A1A")
    readonly property color text_secondary: pick("#B4B4B4", "#555555")
    readonly property color text_muted: pick("#A3A3A3", "#666666")

    readonly property color accent: pick("#4EA1FF", "#0A66C2")
    // Text and marks on an accent fill.
    readonly property color on_accent: pick("#10253F", "#FFFFFF")

    // The outline of every control (buttons, fields, options, the off switch).
    readonly property color control_border: pick("#7C7F87", "#868B94")

    // ---- states ----
    // Destructive actions' labels and failure words, on any surface of the theme.
    readonly property color danger_text: pick("#FF8A80", "#C62828")
    // The confirming button of a destructive action: its fill and its label.
    readonly property color danger_fill: pick("#FF8A80", "#C62828")
    readonly property color on_danger: pick("#2B0A08", "#FFFFFF")
    readonly property color warning_text: pick("#FFB74D", "#9A5200")
    readonly property color success_text: pick("#66BB6A", "#2E7D32")

    // Status dots and priority marks: pictures, not text.
    readonly property color danger: "#F44336"
    readonly property color warning: "#FF9800"
    readonly property color success: "#4CAF50"
    readonly property color priority_low: "#6A6A6A"
    readonly property color priority_normal: "#4EA1FF"
    readonly property color priority_high: theme.warning
    readonly property color priority_max: theme.danger

    // ---- message cards ----
    readonly property color card: pick("#28292D", "#FFFFFF")
    readonly property color card_border: pick("#3A3B40", "#D5D8DE")
    // The selected card: a tinted fill, an accent frame and a bar at its left edge.
    readonly property color card_selected: pick("#2C3646", "#E8F0FA")
    readonly property color card_selected_border: theme.accent
    readonly property color card_text: theme.text_primary
    readonly property color card_text_secondary: pick("#B4B4B4", "#555555")
    readonly property color card_text_muted: theme.text_muted
    readonly property color card_link_mark: theme.accent
    readonly property color selection: theme.accent

    // ---- sidebar ----
    readonly property color nav_selected: pick("#34363C", "#E8F0FA")
    readonly property color nav_bar: theme.accent
    readonly property color nav_text_selected: theme.text_primary
    readonly property color nav_text: theme.text_secondary

    // ---- buttons ----
    readonly property color button: pick("#34363C", "#FFFFFF")
    readonly property color button_border: theme.control_border
    readonly property color button_text: theme.text_primary

    // ---- settings rows and switches ----
    readonly property color row: pick("#28292D", "#FFFFFF")
    readonly property color row_border: pick("#3A3B40", "#D5D8DE")
    readonly property color row_text: theme.text_primary
    readonly property color switch_on: theme.accent
    readonly property color switch_off: theme.control_border
    readonly property color knob: "#FFFFFF"
    // The appearance choices.
    readonly property color option: theme.row
    readonly property color option_selected: pick("#2C3646", "#E8F0FA")
    readonly property color option_text: theme.text_primary
    readonly property color option_text_muted: theme.text_muted

    readonly property color server_online: theme.success
    readonly property color server_offline: pick("#A0A0A0", "#767676")
    readonly property color current_mark: theme.accent

    readonly property color empty_icon: theme.accent
    readonly property color empty_title: theme.text_primary
    readonly property color empty_text: theme.text_muted

    // ---- dialogs (About, the confirmation, the server dialog) ----
    readonly property color dialog: pick("#28292D", "#FFFFFF")
    readonly property color dialog_border: pick("#4A4C52", "#C9CDD4")
    readonly property color dialog_title: theme.text_primary
    readonly property color dialog_version: theme.accent
    readonly property color dialog_text: pick("#B4B4B4", "#4A4A4A")
    readonly property color dialog_error: theme.danger_text
    readonly property color dialog_warning: theme.warning_text
    readonly property color field: pick("#1F2024", "#FFFFFF")
    readonly property color field_border: theme.control_border
    readonly property color field_border_focus: theme.accent
    readonly property color field_text: theme.text_primary
    readonly property color field_placeholder: theme.text_muted
    readonly property color field_selection: theme.accent
    readonly property color field_selected_text: theme.on_accent
    readonly property color choice: theme.dialog
    readonly property color choice_selected: pick("#2C3646", "#E8F0FA")
    readonly property color choice_text: theme.text_primary
    // The same failure words on the page background.
    readonly property color error_text: theme.danger_text
    readonly property color backdrop: "#000000"
    readonly property real backdrop_opacity: pick(0.55, 0.35)

    readonly property color section_label_default: theme.text_muted

    readonly property color scroll_thumb: pick("#5A5B61", "#B8BBC2")
    readonly property color scroll_thumb_active: pick("#A0A0A0", "#8A8E96")
    readonly property color focus_ring: theme.accent

    // ---- the markdown body ----
    readonly property color quote_text: theme.text_secondary
    readonly property color code_background: pick("#24252A", "#EEF0F3")

    // ---- sizes ----
    readonly property int sidebar_width: 232
    // The sidebar gives way on a narrow window, so that the cards keep their titles readable.
    readonly property int sidebar_narrow_width: 208
    // Below this window width the sidebar takes its narrow width.
    readonly property int narrow_window: 900
    readonly property int sidebar_padding: 20
    readonly property int sidebar_inner_width: 192
    readonly property int detail_width: 360
    readonly property int detail_min_width: 200
    readonly property int list_min_width: 340
    readonly property int page_padding: 24
    readonly property int card_height: 76
    // "紧凑消息密度": one line of text and less padding.
    readonly property int compact_card_height: 40
    // Wider than this a card's line is too long to read at a glance: on a wide window the cards
    // stop here, at the list's left.
    readonly property int card_max_width: 960
    readonly property int card_spacing: 8
    readonly property int compact_card_spacing: 4
    readonly property int radius: 8
    readonly property int button_radius: 6
    readonly property int status_dot: 8
    readonly property int scroll_bar_width: 6
    readonly property int focus_ring_width: 2
}
