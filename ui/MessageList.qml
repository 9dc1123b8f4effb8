pragma ComponentBehavior: Bound
import QtQuick

// The cards of `model`, newest first, in a list that scrolls (wheel, touchpad, drag, scroll bar,
// keyboard). It creates delegates only for the cards in view, so a feed of any length costs what
// is visible. Reaching the end asks for older rows once; the footer shows how that goes.
FocusScope {
    id: list
    property var model: null
    // The selected message's id (-1: none).
    property double current: -1
    // Seconds since 1970 that the cards' times are read against; it ticks once a minute.
    property double now: 0
    // "" nothing asked yet, "loading", "end" (the server has nothing older), "failed".
    property string older_state: ""
    signal clicked(double id)
    signal link_requested(double id)
    signal older_requested()
    signal copy_requested(double id)

    // One request per arrival at the end: armed again once the view leaves the end or the rows
    // change.
    property bool asked_at_end: false

    function ask_if_at_end() {
        if (view.count === 0 || !view.atYEnd || list.asked_at_end)
            return
        if (list.older_state === "loading" || list.older_state === "end")
            return
        list.asked_at_end = true
        list.older_requested()
    }

    // A row arriving at the top of a list scrolled to its top shows as the first card; further
    // down, the view keeps what it shows (the list's own behaviour for rows inserted above).
    property bool was_at_top: true
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onRowsAboutToBeInserted(parent, first, last) {
            list.was_at_top = view.count === 0 || view.atYBeginning
        }
        function onRowsInserted(parent, first, last) {
            if (first === 0 && list.was_at_top)
                to_top.restart()
        }
    }

    // After the view has placed the new row.
    Timer {
        id: to_top
        interval: 0
        onTriggered: view.positionViewAtBeginning()
    }

    // The view knows whether it is at its end only after laying out the changed rows.
    Timer {
        id: after_layout
        interval: 0
        onTriggered: list.ask_if_at_end()
    }

    function page_by(direction) {
        const to = view.contentY + direction * view.height * 0.9
        const top = view.originY
        const bottom = view.originY + Math.max(0, view.contentHeight - view.height)
        view.contentY = Math.max(top, Math.min(bottom, to))
        const at = view.indexAt(0, view.contentY + (direction > 0 ? view.height - 1 : 1))
        if (at >= 0)
            view.currentIndex = at
    }

    ListView {
        id: view
        objectName: "message_list"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: true
        clip: true
        spacing: Theme.card_spacing
        cacheBuffer: 0
        // A card that leaves the view waits in the pool for the next one to come in: a row
        // prepended at the top, or scrolling, takes a pooled card instead of making one. Every
        // state of a card is bound to its model row, so a reused card shows and acts on its new
        // row only.
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        // Keyboard moves go to the current card without an animated highlight.
        highlightFollowsCurrentItem: false
        highlightMoveDuration: 0
        keyNavigationEnabled: true
        model: list.model

        Accessible.role: Accessible.List
        Accessible.name: "消息列表"

        delegate: MessageCard {
            required property var model
            objectName: "card_" + index
            width: Math.min(ListView.view.width, Theme.card_max_width)
            row: model
            now: list.now
            focus: ListView.isCurrentItem
            selected: Number(model.id) === list.current
            onClicked: {
                view.currentIndex = index
                list.clicked(Number(model.id))
            }
            onLink_clicked: list.link_requested(Number(model.id))
        }

        footer: Qt.createComponent("OlderFooter.qml")
        Binding {
            target: view.footerItem
            property: "older_state"
            value: list.older_state
            when: view.footerItem !== null
        }
        Connections {
            target: view.footerItem
            ignoreUnknownSignals: true
            function onRetry() {
                list.asked_at_end = true
                list.older_requested()
            }
        }

        onAtYEndChanged: {
            if (!view.atYEnd)
                list.asked_at_end = false
            list.ask_if_at_end()
        }
        onCountChanged: {
            list.asked_at_end = false
            after_layout.restart()
        }

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_C && (event.modifiers & Qt.ControlModifier)) {
                if (view.currentIndex >= 0)
                    list.copy_requested(Number(list.model.row_at(view.currentIndex).id))
            } else if (event.key === Qt.Key_PageDown) {
                list.page_by(1)
            } else if (event.key === Qt.Key_PageUp) {
                list.page_by(-1)
            } else if (event.key === Qt.Key_Home) {
                view.currentIndex = 0
                view.positionViewAtBeginning()
            } else if (event.key === Qt.Key_End) {
                view.currentIndex = view.count - 1
                view.positionViewAtEnd()
            } else {
                return
            }
            event.accepted = true
        }

        HoverHandler { id: hover }
    }

    ThinScrollBar {
        objectName: "message_scroll_bar"
        flickable: view
        hovered: hover.hovered
        anchors.right: view.right
        anchors.top: view.top
    }
}
