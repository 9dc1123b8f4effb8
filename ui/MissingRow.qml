import QtQuick

// Stands below the last card for the messages the history knows are missing there (a stretch of
// ids never fetched): how many, about, since ids are shared by all users of a server and need not
// follow each other. A click, Enter or Space fetches them; so does its coming into view.
Rectangle {
    id: row
    objectName: "missing_row"
    // About how many messages; the row is shown only while it is above 0.
    property double count: 0
    property bool loading: false
    signal clicked()

    readonly property string words: qsTr("缺少约 %1 条消息").arg(Math.round(row.count))

    height: 56
    radius: Theme.radius
    color: Theme.card
    border.width: 1
    border.color: Theme.card_border

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.name: row.words
    Accessible.description: row.loading ? qsTr("正在加载…") : qsTr("点击加载")
    Accessible.onPressAction: row.clicked()

    Column {
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        width: row.width - 32
        spacing: 2
        Text {
            objectName: "missing_text"
            width: parent.width
            text: row.words
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.card_text
        }
        Text {
            objectName: "missing_hint"
            width: parent.width
            text: row.loading ? qsTr("正在加载…") : qsTr("点击加载")
            font.pixelSize: 11
            color: Theme.card_text_secondary
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: row.clicked()
    }

    activeFocusOnTab: true
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    Keys.onSpacePressed: row.clicked()
    FocusRing { corner: row.radius }
}
