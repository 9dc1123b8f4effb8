import QtQuick

// The selected message in full, on the right of the list. Follows the theme, unlike the cards.
Rectangle {
    id: detail
    objectName: "detail_pane"
    required property var app
    property var row: ({})
    signal link_clicked()

    color: detail.app.surface_alt
    border.width: 1
    border.color: detail.app.border
    clip: true

    function badge_color(cls) {
        switch (cls) {
        case 1: return detail.app.accent
        case 2: return "#FF9800"
        case 3: return "#F44336"
        default: return "#6A6A6A"
        }
    }

    Column {
        x: 20
        y: 20
        width: 320
        spacing: 8

        Row {
            spacing: 8
            Rectangle {
                objectName: "detail_badge"
                width: 10
                height: 10
                radius: 5
                color: detail.badge_color(detail.row.priority_class)
            }
            Text {
                objectName: "detail_app_name"
                text: detail.row.app_name || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: detail.app.text_secondary
            }
            Text {
                objectName: "detail_id"
                text: detail.row.timestamp ? "id #" + detail.row.id : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: detail.app.text_muted
            }
        }
        Text {
            objectName: "detail_heading"
            width: 320
            text: detail.row.title ? detail.row.title : (detail.row.body || "")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            font.weight: Font.Bold
            color: detail.app.text_primary
        }
        Text {
            objectName: "detail_time"
            width: 320
            text: detail.row.time_ago || ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: detail.app.text_muted
        }
        Rectangle {
            width: 320
            height: 1
            color: detail.app.border
        }
        Text {
            objectName: "detail_body"
            width: 320
            text: detail.row.body || ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: detail.app.text_primary
        }
        // The file's ids inside components: Qt 6.4's linter cannot see them, the engine can.
        // qmllint disable unqualified
        Loader {
            active: detail.row.has_link === true
            sourceComponent: LinkButton {
                objectName: "link_button"
                color: detail.app.accent
                onClicked: detail.link_clicked()
            }
        }
        // qmllint enable unqualified
    }
}
