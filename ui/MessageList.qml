import QtQuick

// The cards of `messages`, top to bottom. A non-interactive ListView: it looks like a plain
// column of cards but creates delegates only for the cards inside the window, so a feed of any
// length costs what is visible.
Item {
    id: list
    property var model: null
    property int current: -1
    signal clicked(int index)

    ListView {
        objectName: "message_list"
        anchors.fill: parent
        interactive: false
        spacing: 8
        cacheBuffer: 0
        model: list.model
        // The file's ids inside the delegate: Qt 6.4's linter cannot see them, the engine can.
        // qmllint disable unqualified
        delegate: MessageCard {
            required property var model
            objectName: "card_" + index
            width: ListView.view.width
            index: model.index
            row: model
            selected: index === list.current
            onClicked: {
                list.current = index
                list.clicked(index)
            }
        }
        // qmllint enable unqualified
    }
}
