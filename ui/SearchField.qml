import QtQuick

// The messages page's search: a one-line text input in a rounded box, with a hint while empty.
// It reports every edit; the window keeps the text, so the field shows what the window says.
Rectangle {
    id: field
    objectName: "search_field"
    required property string text
    signal edited(string text)

    readonly property bool input_focus: input.activeFocus
    // The hint with its shortcut, and without it for a field too narrow to hold it.
    readonly property string full_hint_words: qsTr("搜索消息（Ctrl+F）")
    readonly property string short_hint_words: qsTr("搜索消息")
    function focus_input() {
        input.forceActiveFocus()
        input.selectAll()
    }

    height: 32
    radius: Theme.radius
    color: Theme.surface
    border.width: 1
    border.color: input.activeFocus ? Theme.focus_ring : Theme.control_border

    Text {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        text: "⌕"
        font.pixelSize: 14
        color: Theme.text_muted
    }

    TextInput {
        id: input
        objectName: "search_input"
        x: 30
        width: field.width - 40
        anchors.verticalCenter: parent.verticalCenter
        text: field.text
        font.pixelSize: 13
        color: Theme.text_primary
        selectionColor: Theme.selection
        selectedTextColor: Theme.on_accent
        clip: true
        activeFocusOnTab: true
        onTextEdited: field.edited(input.text)

        Accessible.role: Accessible.EditableText
        Accessible.name: qsTr("搜索消息")
        Accessible.description: qsTr("按标题、内容或应用名称搜索（Ctrl+F）")

        // The shortcut goes when the narrowed field has no room for it; the description keeps it.
        TextMetrics {
            id: full_hint
            font.pixelSize: 13
            text: field.full_hint_words
        }
        Text {
            objectName: "search_hint"
            anchors.fill: parent
            visible: input.text === "" && !input.preeditText
            text: full_hint.advanceWidth <= width ? field.full_hint_words : field.short_hint_words
            font.pixelSize: 13
            color: Theme.text_muted
            verticalAlignment: Text.AlignVCenter
        }
    }

    // The whole box takes a click as one on the input.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => {
            input.forceActiveFocus()
            mouse.accepted = false
        }
    }
}
