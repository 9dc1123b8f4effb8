import QtQuick

// The keyboard focus mark: an accent frame over the focused control, drawn inside its edge so
// that no clipping parent cuts it off.
Rectangle {
    property real corner: 0
    anchors.fill: parent
    radius: corner
    color: "transparent"
    border.width: Theme.focus_ring_width
    border.color: Theme.focus_ring
    visible: parent.activeFocus
}
