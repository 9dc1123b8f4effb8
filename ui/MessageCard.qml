import QtQuick
import Norvane.Ui

// One message, its time in words against the list's clock. Every text taken from the message
// is plain text, since message content comes from the server unchecked. A selected card is
// tinted and framed in the accent; a compact card ("紧凑消息密度") shows its title alone on one
// line, with less padding.
Rectangle {
    id: card
    required property int index
    required property var row
    property bool selected: false
    property bool compact: false
    // The clock the time is read against: the list's one, so the words change with it.
    property double now: 0
    readonly property bool has_link: card.row.has_link === true
    signal clicked()
    // The "↗" mark: the one place on a card that opens its link (a click elsewhere selects).
    signal link_clicked()

    readonly property string line1: card.row.title ? card.row.title : (card.row.excerpt || "")
    readonly property string app_name: card.row.app_name || ""
    readonly property string body: card.row.excerpt || ""
    readonly property string time_text: TimeWords.label(card.row.timestamp, card.now)
    readonly property string exact_time: TimeWords.exact(card.row.timestamp)
    readonly property int padding: card.compact ? 10 : 14
    // The file: URL of the application's cached picture; "" when it has none.
    readonly property string app_icon: card.row.app_icon || ""
    readonly property int icon_side: card.compact ? 18 : 22

    height: card.compact ? Theme.compact_card_height : Theme.card_height
    // Above the cards after it while its time tip shows: on a compact card the tip reaches below.
    z: tip.active ? 1 : 0
    radius: Theme.radius
    color: card.selected ? Theme.card_selected : Theme.card
    border.width: card.selected ? 2 : 1
    border.color: card.selected ? Theme.card_selected_border : Theme.card_border

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.name: card.line1 + ", " + card.app_name
    Accessible.description: qsTr("%1（%2）").arg(card.time_text).arg(card.exact_time)
    Accessible.selectable: true
    Accessible.selected: card.selected
    Accessible.onPressAction: card.clicked()
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()
    Keys.onSpacePressed: card.clicked()

    PriorityDot {
        objectName: "dot"
        x: card.padding
        // Level with the title's line.
        y: text_box.y + text_column.y + (title.height - height) / 2
        priority_class: card.row.priority_class || 0
    }

    // The application's picture beside the texts, the dot kept. Its place stays while the row
    // names a picture, so one that does not load leaves a gap rather than a jump; the texts of a
    // row without one stay where they always were.
    Image {
        objectName: "app_icon"
        visible: card.app_icon !== ""
        x: card.padding + Theme.status_dot + 10
        y: text_box.y + (text_box.height - height) / 2
        width: card.icon_side
        height: card.icon_side
        source: card.app_icon
        sourceSize.width: 44
        sourceSize.height: 44
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        Accessible.ignored: true
    }

    Item {
        id: text_box
        x: card.padding + Theme.status_dot + 10 + (card.app_icon !== "" ? card.icon_side + 10 : 0)
        y: card.compact ? 0 : 16
        width: right_column.x - 10 - x
        height: card.compact ? card.height : 44

        Column {
            id: text_column
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                id: title
                objectName: "line1"
                width: parent.width
                text: card.line1
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.card_text
            }
            Text {
                objectName: "line2"
                visible: !card.compact
                width: parent.width
                text: card.app_name + " · " + card.body
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                color: Theme.card_text_secondary
            }
        }
    }

    // The time, and the link mark below it (beside it on a compact card).
    Grid {
        id: right_column
        x: card.width - card.padding - width
        y: card.compact ? (card.height - height) / 2 : 16
        columns: card.compact ? 2 : 1
        columnSpacing: 6
        rowSpacing: 2
        horizontalItemAlignment: Grid.AlignRight
        verticalItemAlignment: Grid.AlignVCenter

        Text {
            id: time
            objectName: "time_ago"
            text: card.time_text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.card_text_muted
            HoverHandler { id: time_hover }
        }
        Loader {
            id: arrow
            active: card.has_link
            visible: card.has_link
            sourceComponent: Text {
                objectName: "link_mark"
                text: "↗"
                font.pixelSize: 12
                color: Theme.card_link_mark
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: card.clicked()
    }
    // Over the card's own area: the mark, a little larger than its glyph to be easy to hit.
    MouseArea {
        objectName: "link_mark_area"
        enabled: card.has_link
        visible: card.has_link
        x: right_column.x + arrow.x - 6
        y: right_column.y + arrow.y - 6
        width: arrow.width + 12
        height: arrow.height + 12
        cursorShape: Qt.PointingHandCursor
        onClicked: card.link_clicked()
        Accessible.role: Accessible.Link
        Accessible.name: qsTr("打开链接")
        Accessible.ignored: !visible
        Accessible.onPressAction: card.link_clicked()
    }

    // The exact local date and time while the pointer rests on the time: made only then, so
    // that the cards of a long list carry no tip each.
    Loader {
        id: tip
        active: time_hover.hovered
        x: card.width - card.padding - width
        y: right_column.y + time.height + 4
        sourceComponent: TimeTip {}
    }
    Binding {
        target: tip.item
        property: "words"
        value: card.exact_time
        when: tip.item !== null
    }

    FocusRing { corner: card.radius }
}
