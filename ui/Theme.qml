pragma Singleton
import QtQuick

// Every colour of the window and the sizes that recur. The theme-following colours take their
// dark value unless `dark` is false; Main.qml binds `dark` to its theme. Components name a
// colour by the role it plays, so one hex value may stand behind several names.
QtObject {
    id: theme
    property bool dark: true

    // ---- swatches: the fixed colours the roles below are made of ----
    readonly property color graphite: "#28292D"
    readonly property color graphite_raised: "#2F3035"
    readonly property color graphite_line: "#3A3B40"
    readonly property color light_text: "#E6E6E6"
    readonly property color grey_text: "#A0A0A0"
    readonly property color grey_dim: "#6A6A6A"
    readonly property color grey_muted: "#9A9A9A"
    readonly property color sky: "#4EA1FF"
    readonly property color white: "#FFFFFF"
    readonly property color black: "#000000"
    readonly property color graphite_deep: "#1F2024"

    // ---- theme-following ----
    readonly property color accent: theme.dark ? theme.sky : "#0A66C2"
    readonly property color bg: theme.dark ? "#1F2024" : "#F5F6F8"
    readonly property color border: theme.dark ? theme.graphite_line : "#E4E6EA"
    readonly property color surface: theme.dark ? theme.graphite : theme.white
    readonly property color surface_alt: theme.dark ? theme.graphite_raised : "#FAFBFC"
    readonly property color text_primary: theme.dark ? theme.light_text : "#1A1A1A"
    readonly property color text_secondary: theme.dark ? theme.grey_text : "#5C5C5C"
    // Lighter (dark) and darker (light) than first drawn, so the muted texts reach a contrast
    // of 4.5:1 on every background they sit on.
    readonly property color text_muted: theme.dark ? theme.grey_muted : "#6F6F6F"

    // ---- fixed, the same in both themes ----
    readonly property color danger: "#F44336"
    readonly property color warning: "#FF9800"
    readonly property color success: "#4CAF50"
    // The connected status text on the light sidebar needs a darker green than the dot.
    readonly property color success_text: theme.dark ? theme.success : "#2E7D32"

    // Priority classes (the detail badge takes `accent` for normal instead).
    readonly property color priority_low: theme.grey_dim
    readonly property color priority_normal: theme.sky
    readonly property color priority_high: theme.warning
    readonly property color priority_max: theme.danger

    // Message cards, toggle rows, appearance options and the About dialog stay dark.
    readonly property color card: theme.graphite
    readonly property color card_selected: theme.graphite_raised
    readonly property color card_border: theme.graphite_line
    readonly property color card_text: theme.light_text
    readonly property color card_text_secondary: theme.grey_text
    readonly property color card_text_muted: theme.grey_muted
    readonly property color card_link_mark: theme.sky
    readonly property color selection: theme.sky

    readonly property color nav_selected: theme.graphite_raised
    readonly property color nav_bar: theme.sky
    readonly property color nav_text_selected: theme.light_text
    // On the light sidebar the fixed grey would not read: the unselected labels follow the theme.
    readonly property color nav_text: theme.dark ? theme.grey_text : theme.text_secondary

    readonly property color button: theme.graphite_raised
    readonly property color button_border: theme.graphite_line
    readonly property color button_text: theme.light_text
    // White does not read on the dark theme's light blue.
    readonly property color on_accent: theme.dark ? "#10253F" : theme.white

    readonly property color switch_on: theme.sky
    readonly property color switch_off: theme.grey_dim
    readonly property color knob: theme.white

    readonly property color server_online: theme.success
    readonly property color server_offline: theme.grey_text
    readonly property color current_mark: theme.accent

    readonly property color empty_icon: theme.sky
    // The empty state lies on the page background, so its texts follow the theme where the fixed
    // colours would not read.
    readonly property color empty_title: theme.dark ? theme.light_text : theme.text_primary
    readonly property color empty_text: theme.dark ? theme.grey_muted : theme.grey_dim

    readonly property color dialog: theme.graphite
    readonly property color dialog_border: theme.graphite_line
    readonly property color dialog_title: theme.light_text
    readonly property color dialog_version: theme.sky
    readonly property color dialog_text: theme.grey_text
    // The server dialog's fields and words, on the same fixed dark box as the About dialog.
    readonly property color field: theme.graphite_deep
    readonly property color field_border: theme.graphite_line
    readonly property color field_border_focus: theme.sky
    readonly property color field_text: theme.light_text
    readonly property color field_placeholder: theme.grey_muted
    readonly property color field_selection: theme.sky
    readonly property color field_selected_text: "#10253F"
    // #F44336 is too dark to read as small text on the dialog; this red keeps 4.5:1 there.
    readonly property color dialog_error: "#FF8A80"
    readonly property color dialog_warning: theme.warning
    // The same failure words on the page background.
    readonly property color error_text: theme.dark ? theme.dialog_error : "#C62828"
    readonly property color choice_selected: theme.graphite_raised
    readonly property color danger_button: "#5C2B29"
    readonly property color backdrop: theme.black
    readonly property real backdrop_opacity: 0.55

    readonly property color section_label_default: theme.grey_dim

    readonly property color scroll_thumb: theme.dark ? "#5A5B61" : "#B8BBC2"
    readonly property color scroll_thumb_active: theme.dark ? theme.grey_text : "#8A8E96"
    readonly property color focus_ring: theme.accent

    // ---- sizes ----
    readonly property int sidebar_width: 232
    readonly property int sidebar_padding: 20
    readonly property int sidebar_inner_width: 192
    readonly property int detail_width: 360
    readonly property int detail_min_width: 240
    readonly property int list_min_width: 300
    readonly property int page_padding: 24
    readonly property int card_height: 76
    // Wider than this a card's line is too long to read at a glance: on a wide window the cards
    // stop here, at the list's left.
    readonly property int card_max_width: 960
    readonly property int card_spacing: 8
    readonly property int radius: 8
    readonly property int button_radius: 6
    readonly property int status_dot: 8
    readonly property int scroll_bar_width: 6
    readonly property int focus_ring_width: 2
}
