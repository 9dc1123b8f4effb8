pragma ComponentBehavior: Bound
import QtQuick

// The cards of `model`, top to bottom. A non-interactive ListView: it looks like a plain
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
        spacing: Theme.card_spacing
        cacheBuffer: 0
        model: list.model
        delegate: MessageCard {
            required property var model
            objectName: "card_" + index
            width: ListView.view.width
            row: model
            selected: index === list.current
            onClicked: {
                list.current = index
                list.clicked(index)
            }
        }
    }
}
