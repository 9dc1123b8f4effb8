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
    // Compact cards: one line each ("紧凑消息密度").
    property bool compact: false
    // About how many messages the history knows are missing below the last card (0: none), and
    // whether they are on their way.
    property double missing: 0
    property bool missing_loading: false
    signal clicked(double id)
    signal link_requested(double id)
    signal older_requested()
    signal copy_requested(double id)
    signal missing_requested()
    // The cards at these places were on the screen while the window showed them.
    signal rows_shown(int first, int last)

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

    // The row of missing messages fetches them when it comes into view: once per count, so that
    // a row that stays in view after a page asks again for the next one.
    property double missing_asked: 0
    onMissingChanged: {
        list.missing_asked = 0
        list.asked_at_end = false
        after_layout.restart()
        list.note_view_changed()
    }
    function ask_for_missing_in_view() {
        const footer = view.footerItem
        if (list.missing <= 0 || list.missing_loading || list.missing_asked === list.missing || !footer)
            return
        if (footer.y + footer.height <= view.contentY || footer.y >= view.contentY + view.height)
            return
        list.missing_asked = list.missing
        list.missing_requested()
    }

    // A card counts as read once it has been on the screen of a visible window: the places in
    // view are reported a moment after the view changed, so that a burst reports once.
    readonly property bool on_screen: list.visible && Window.window !== null && Window.window.visible
                                      && Window.window.visibility !== Window.Minimized
    onOn_screenChanged: list.note_view_changed()
    function note_view_changed() {
        if (list.on_screen && !shown_later.running)
            shown_later.start()
    }
    Timer {
        id: shown_later
        interval: 300
        onTriggered: {
            list.ask_for_missing_in_view()
            if (!list.on_screen || view.count === 0)
                return
            // Spacing and the footer hold no card: the first and last places with one.
            let first = -1
            for (let y = 0; y < view.height && first < 0; y += 4)
                first = view.indexAt(1, view.contentY + y)
            let last = -1
            for (let y = view.height - 1; y >= 0 && last < 0; y -= 4)
                last = view.indexAt(1, view.contentY + y)
            if (first >= 0 && last >= first)
                list.rows_shown(first, last)
        }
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
        spacing: list.compact ? Theme.compact_card_spacing : Theme.card_spacing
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
        Accessible.name: qsTr("消息列表")

        delegate: MessageCard {
            required property var model
            objectName: "card_" + index
            width: Math.min(ListView.view.width, Theme.card_max_width)
            row: model
            compact: list.compact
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
        Binding {
            target: view.footerItem
            property: "missing"
            value: list.missing
            when: view.footerItem !== null
        }
        Binding {
            target: view.footerItem
            property: "missing_loading"
            value: list.missing_loading
            when: view.footerItem !== null
        }
        Binding {
            target: view.footerItem
            property: "row_width"
            value: Math.min(view.width, Theme.card_max_width)
            when: view.footerItem !== null
        }
        Connections {
            target: view.footerItem
            ignoreUnknownSignals: true
            function onRetry() {
                list.asked_at_end = true
                list.older_requested()
            }
            function onLoad_missing() {
                list.missing_requested()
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
            list.note_view_changed()
        }
        onContentYChanged: list.note_view_changed()
        onHeightChanged: list.note_view_changed()

        Keys.onPressed: (event) => {
            // Moving between cards with the keys shows where the keyboard is.
            Theme.keyboard_focus = true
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
