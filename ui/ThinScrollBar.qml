import QtQuick

// A thin scroll bar for a Flickable (a ListView too), in the palette's colours: it shows while
// the content moves or the pointer is over the scrolled area (`hovered`, from the owner), only
// when the content is taller than the view. The thumb can be dragged.
Item {
    id: bar
    required property Flickable flickable
    property bool hovered: false

    readonly property bool needed: bar.flickable.contentHeight > bar.flickable.height + 0.5
    readonly property real ratio: bar.needed ? bar.flickable.height / bar.flickable.contentHeight : 1
    readonly property real travel: bar.flickable.contentHeight - bar.flickable.height
    readonly property real offset: bar.flickable.contentY - bar.flickable.originY

    width: Theme.scroll_bar_width
    height: bar.flickable.height
    visible: bar.needed
    opacity: bar.hovered || bar.flickable.moving || drag.pressed || recent.running ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    // Keeps the bar up for a moment after each step of a wheel, which moves without `moving`.
    Timer {
        id: recent
        interval: 800
    }
    Connections {
        target: bar.flickable
        function onContentYChanged() { recent.restart() }
    }

    // A control reached with Tab comes into view.
    Connections {
        target: bar.Window.window
        function onActiveFocusItemChanged() {
            const item = bar.Window.activeFocusItem
            const content = bar.flickable.contentItem
            let up = item
            while (up && up !== content)
                up = up.parent
            if (!up || item === content)
                return
            const top = item.mapToItem(content, 0, 0).y
            const bottom = top + item.height
            const f = bar.flickable
            const margin = 12
            if (top - margin < f.contentY)
                f.contentY = Math.max(f.originY, top - margin)
            else if (bottom + margin > f.contentY + f.height)
                f.contentY = Math.min(f.originY + Math.max(0, f.contentHeight - f.height),
                                      bottom + margin - f.height)
        }
    }

    Rectangle {
        id: thumb
        objectName: "scroll_thumb"
        x: 0
        width: bar.width
        height: Math.max(24, bar.height * bar.ratio)
        y: bar.travel > 0 ? (bar.height - thumb.height) * Math.min(1, Math.max(0, bar.offset / bar.travel)) : 0
        radius: bar.width / 2
        color: drag.pressed ? Theme.scroll_thumb_active : Theme.scroll_thumb

        MouseArea {
            id: drag
            anchors.fill: parent
            anchors.margins: -3
            property real start_y: 0
            property real start_content: 0
            onPressed: (mouse) => {
                drag.start_y = mapToItem(bar, mouse.x, mouse.y).y
                drag.start_content = bar.offset
            }
            onPositionChanged: (mouse) => {
                const room = bar.height - thumb.height
                if (room <= 0)
                    return
                const moved = mapToItem(bar, mouse.x, mouse.y).y - drag.start_y
                const to = Math.min(bar.travel, Math.max(0, drag.start_content + moved * bar.travel / room))
                bar.flickable.contentY = bar.flickable.originY + to
            }
        }
    }
}
