import QtQuick

// A Loader for the components of files that bind their ids (pragma ComponentBehavior: Bound).
// Qt 6.4's Loader creates its item in a fresh context below the component's own, which a bound
// component refuses, so nothing would load; createObject() keeps the component's context.
// The item exists while `active` holds and is as wide as the slot, and as tall as it too unless
// `fill_height` is false, in which case the slot takes the item's height.
FocusScope {
    id: slot
    property bool active: true
    property Component sourceComponent: null
    property bool fill_width: true
    property bool fill_height: true
    property Item item: null

    implicitWidth: slot.item ? slot.item.width : 0
    implicitHeight: slot.item ? slot.item.height : 0

    // Nothing is made before the slot is complete: the bindings that decide `active` and
    // `sourceComponent` settle during creation, and an item made on their way would be thrown
    // away at once.
    property bool completed: false

    function drop() {
        if (!slot.item)
            return
        // Gone from the scene at once; the object itself goes with the next event pass.
        slot.item.visible = false
        slot.item.parent = null
        slot.item.destroy()
        slot.item = null
    }

    function make() {
        if (slot.item || !slot.completed || !slot.active || !slot.sourceComponent)
            return
        // The first size goes in with the creation, so that a list lays out its rows once, at
        // the right height; the bindings below then keep it.
        const size = {}
        if (slot.fill_width)
            size.width = slot.width
        if (slot.fill_height)
            size.height = slot.height
        const made = slot.sourceComponent.createObject(slot, size)
        if (!made)
            return
        if (slot.fill_width)
            made.width = Qt.binding(() => slot.width)
        if (slot.fill_height)
            made.height = Qt.binding(() => slot.height)
        slot.item = made
    }

    onActiveChanged: {
        if (slot.active)
            slot.make()
        else
            slot.drop()
    }
    onSourceComponentChanged: {
        slot.drop()
        slot.make()
    }
    Component.onCompleted: {
        slot.completed = true
        slot.make()
    }
}
