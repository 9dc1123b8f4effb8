pragma ComponentBehavior: Bound
import QtQuick

// The selected message in full, on the right of the list. Follows the theme, unlike the cards.
// A long message scrolls. Its texts are named for screen readers: the pane is where they read the
// whole message.
Rectangle {
    id: detail
    objectName: "detail_pane"
    required property var row
    signal link_clicked()

    color: Theme.surface_alt
    border.width: 1
    border.color: Theme.border
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height + 40
        boundsBehavior: Flickable.StopAtBounds

        HoverHandler { id: hover }

    Column {
        id: body
        x: 20
        y: 20
        width: detail.width - 40
        spacing: 8

        Row {
            spacing: 8
            PriorityDot {
                objectName: "detail_badge"
                size: 10
                normal_color: Theme.accent
                priority_class: detail.row.priority_class || 0
            }
            Text {
                objectName: "detail_app_name"
                text: detail.row.app_name || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text_secondary
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: text
            }
            Text {
                objectName: "detail_id"
                text: detail.row.timestamp ? "id #" + detail.row.id : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.text_muted
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: text
            }
        }
        Text {
            objectName: "detail_heading"
            width: body.width
            text: detail.row.title ? detail.row.title : (detail.row.body || "")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Text {
            objectName: "detail_time"
            width: body.width
            text: detail.row.time_ago || ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.text_muted
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Rectangle {
            width: body.width
            height: 1
            color: Theme.border
        }
        Text {
            objectName: "detail_body"
            width: body.width
            text: detail.row.body || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        // Shown only for a row with a link; hidden, it is no control for a screen reader either.
        PushButton {
            objectName: "link_button"
            visible: detail.row.has_link === true
            Accessible.ignored: !visible
            width: body.width
            text: "打开链接 ↗"
            color: Theme.accent
            label_color: Theme.on_accent
            label_weight: Font.DemiBold
            onClicked: detail.link_clicked()
        }
    }
    }

    ThinScrollBar {
        flickable: scroller
        hovered: hover.hovered
        anchors.right: parent.right
        anchors.top: parent.top
    }
}
