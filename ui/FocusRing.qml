import QtQuick

// The keyboard focus mark: a frame over the focused control, drawn inside its edge so that no
// clipping parent cuts it off. It shows only while the keyboard moved the focus (Theme's
// `keyboard_focus`): a click focuses without a frame. A filled control draws it further in, in
// its label's colour, where the accent would vanish on the fill.
Rectangle {
    property real corner: 0
    property real inset: 0
    property color ring_color: Theme.focus_ring
    objectName: "focus_ring"
    anchors.fill: parent
    anchors.margins: inset
    radius: Math.max(0, corner - inset)
    color: "transparent"
    border.width: Theme.focus_ring_width
    border.color: ring_color
    visible: parent.activeFocus && Theme.keyboard_focus
}
