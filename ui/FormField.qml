import QtQuick

// A labelled one-line text field of the server dialog. The label is the field's name for screen
// readers too; Enter asks the owner to submit. The input is a TextInput, so input methods (pinyin
// and the like) compose into it; the placeholder gives way while a composition is under way.
Column {
    id: field
    required property string label
    property alias text: input.text
    property alias input_name: input.objectName
    property string placeholder: ""
    // Passwords and tokens: drawn as dots, announced as a password field, kept out of predictions.
    property bool secret: false
    property int hints: Qt.ImhNone
    signal submitted()

    spacing: 4

    function take_focus() {
        input.forceActiveFocus()
    }

    Text {
        text: field.label
        font.pixelSize: 12
        color: Theme.dialog_text
    }

    Rectangle {
        width: field.width
        height: 32
        radius: Theme.button_radius
        color: Theme.field
        border.width: 1
        border.color: input.activeFocus ? Theme.field_border_focus : Theme.field_border

        // A click on the frame's padding focuses the field as well.
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onClicked: input.forceActiveFocus()
        }

        TextInput {
            id: input
            x: 10
            width: parent.width - 20
            anchors.verticalCenter: parent.verticalCenter
            clip: true
            font.pixelSize: 13
            color: Theme.field_text
            selectionColor: Theme.field_selection
            selectedTextColor: Theme.field_selected_text
            selectByMouse: true
            activeFocusOnTab: true
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.secret
                ? (field.hints | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText)
                : field.hints

            // Accessible.passwordEdit follows the echo mode by itself (TextInput sets it). Bound here
            // as well, Qt 6.4 announces the field without its name, as the AT-SPI check shows.
            Accessible.role: Accessible.EditableText
            Accessible.name: field.label
            Accessible.description: field.placeholder

            Keys.onReturnPressed: field.submitted()
            Keys.onEnterPressed: field.submitted()

            Text {
                anchors.fill: parent
                verticalAlignment: Text.AlignVCenter
                visible: input.text === "" && input.preeditText === ""
                text: field.placeholder
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Theme.field_placeholder
            }
        }
    }
}
