pragma ComponentBehavior: Bound
import QtQuick
import Norvane.Ui

// The selected message in full, on the right of the list, with its actions as buttons and a
// close control (Escape closes it too). A long message scrolls. Its texts are named for screen readers: the pane is where they read the
// whole message.
Rectangle {
    id: detail
    objectName: "detail_pane"
    required property var row
    // The body as the core's safe rich text, prepared when the pane opened; "" shows the plain body.
    required property string markdown
    // The same body without its marks, for screen readers (the rendered text is not exposed).
    required property string plain_markdown
    // A body too long to lay out as one text, in pieces; empty otherwise. `plain_because_of_size`:
    // it is a markdown body shown as plain text, which the pane says.
    required property var chunks
    required property bool plain_because_of_size
    // The fetched picture; "" when there is none yet or remote pictures are off.
    required property string image_source
    // Counts the pictures of the markdown that arrived: each makes the text again.
    required property int pictures_arrived
    required property bool load_remote_images
    // Why the last action on this message failed, in words; "" when none did.
    required property string error_text
    required property bool deleting
    signal link_clicked()
    signal url_clicked(string url)
    signal delete_clicked()
    signal copy_clicked()
    signal close_clicked()

    readonly property string image_url: detail.row.image_url || ""
    // The link under the pointer, shown at the pane's foot so the user sees where a click goes.
    readonly property bool in_pieces: detail.chunks.length > 0
    // The link under the pointer in the markdown text (set by the text while it lives).
    property string markdown_hovered_link: ""
    readonly property string hovered_link: detail.markdown_hovered_link !== "" ? detail.markdown_hovered_link
                                           : (image_link.hovered ? detail.image_url : "")
    // A new message or a new form for it: the markdown text is made again (see below).
    property bool reloading: false
    readonly property string markdown_key: (detail.row.id || 0) + ":" + detail.pictures_arrived + ":" + detail.markdown
    onMarkdown_keyChanged: {
        detail.reloading = true
        detail.reloading = false
    }
    // A heading made of an untitled body is cut: the whole body is below it.
    readonly property int heading_limit: 2000

    function cut(text, limit) {
        if (text.length <= limit) return text
        let end = limit
        const c = text.charCodeAt(end - 1)
        if (c >= 0xD800 && c <= 0xDBFF) --end  // not half a character
        return text.substring(0, end) + "…"
    }

    color: Theme.surface_alt
    border.width: 1
    border.color: Theme.border
    clip: true

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height + 40
        boundsBehavior: Flickable.StopAtBounds

        HoverHandler { id: hover }

    Column {
        id: body
        x: 20
        y: 20
        width: detail.width - 40
        spacing: 8

        Row {
            spacing: 8
            PriorityDot {
                objectName: "detail_badge"
                size: 10
                normal_color: Theme.accent
                priority_class: detail.row.priority_class || 0
            }
            // The application's picture; its place stays while the row names one (as on the card).
            Image {
                objectName: "detail_app_icon"
                anchors.verticalCenter: parent.verticalCenter
                visible: (detail.row.app_icon || "") !== ""
                width: 18
                height: 18
                source: detail.row.app_icon || ""
                sourceSize.width: 36
                sourceSize.height: 36
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                Accessible.ignored: true
            }
            Text {
                objectName: "detail_app_name"
                // Clear of the close control at the pane's corner.
                width: Math.min(implicitWidth, body.width - 48)
                elide: Text.ElideRight
                text: detail.row.app_name || ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.text_secondary
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: text
            }
        }
        Text {
            objectName: "detail_heading"
            width: body.width
            text: detail.row.title ? detail.row.title : detail.cut((detail.row.body || ""), detail.heading_limit)
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 16
            font.weight: Font.Bold
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Text {
            objectName: "detail_time"
            width: body.width
            text: TimeWords.exact(detail.row.timestamp)
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.text_muted
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
        }
        Rectangle {
            width: body.width
            height: 1
            color: Theme.border
        }
        Text {
            objectName: "detail_body"
            visible: detail.markdown === "" && !detail.in_pieces
            width: body.width
            // Hidden, it holds nothing to lay out; before the core has prepared a long body (which
            // it then gives in pieces) no more than a bounded part of it.
            text: visible ? detail.cut(detail.row.body || "", 65536) : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
            // Hidden behind the rendered markdown, it must not be read out as the raw source.
            Accessible.ignored: !visible
        }
        // A markdown body as the core made it safe: rich text of its own tags only, pictures only
        // when allowed. A fresh text for every message: a text that laid out another document
        // before lays the next one out far slower, so the slot makes it again for each.
        // Its own item with a fixed format: Qt 6.4 keeps the first format's layout when it changes.
        LoaderSlot {
            id: markdown_slot
            width: body.width
            fill_height: false
            active: detail.markdown !== "" && !detail.reloading
            sourceComponent: markdown_component
        }
        Component {
            id: markdown_component
            Text {
                id: body_text
                objectName: "detail_markdown"
                width: body.width
                // Each arrival names the pictures anew (the provider reads past the count), so
                // that the toolkit's cache does not keep the placeholder of an earlier look. The
                // text shows a picture at its own size: the provider scales it to the text's
                // width, in steps, so that a window being resized does not lay it out each pixel.
                readonly property int picture_width: Math.max(40, Math.floor(body.width / 40) * 40)
                // The core's rich text names the theme's colours by placeholders ("@name", in
                // quotes: its text cannot hold a quote mark), so that a theme change needs no new
                // text from the core.
                readonly property var colours: ({
                    quote_background: Qt.tint(Theme.surface_alt, Qt.rgba(Theme.accent.r, Theme.accent.g,
                                                                          Theme.accent.b, 0.08)).toString(),
                    quote_text: Theme.quote_text.toString(),
                    code_background: Theme.code_background.toString(),
                    code_block: "background-color:" + Theme.code_background,
                    code_span: "background-color:" + Theme.code_background,
                    table_style: "border-collapse:collapse; border-style:solid; border-color:" + Theme.border,
                    large_table_style: "border-style:solid; border-color:" + Theme.border
                })
                text: detail.markdown
                    .replace(/src="image:\/\/picture\/(\d+)\/(\d+)/g,
                             "$&/" + detail.pictures_arrived + "/" + picture_width)
                    .replace(/"@([a-z_]+)"/g, (all, name) => "\"" + (body_text.colours[name] || "") + "\"")
                textFormat: Text.RichText
                wrapMode: Text.WordWrap
                font.pixelSize: 13
                color: Theme.text_primary
                linkColor: Theme.accent
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: detail.plain_markdown
                // A link opens on click only, through the program's link rules.
                onLinkActivated: (url) => detail.url_clicked(url)
                onHoveredLinkChanged: detail.markdown_hovered_link = hoveredLink
                Component.onDestruction: detail.markdown_hovered_link = ""
                HoverHandler {
                    enabled: body_text.hoveredLink !== ""
                    cursorShape: Qt.PointingHandCursor
                }
            }
        }
        Text {
            objectName: "detail_plain_note"
            visible: detail.plain_because_of_size
            width: body.width
            text: qsTr("正文过长，按纯文本显示")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 11
            color: Theme.text_muted
            Accessible.role: Accessible.StaticText
            Accessible.focusable: false
            Accessible.name: text
            Accessible.ignored: !visible
        }
        // A long body in pieces, each laid out only while it is in view; it scrolls by itself.
        ListView {
            id: chunk_list
            objectName: "detail_chunks"
            visible: detail.in_pieces
            width: body.width
            height: visible ? Math.max(200, detail.height - 200) : 0
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: detail.chunks
            reuseItems: false
            delegate: Text {
                required property string modelData
                required property int index
                objectName: "detail_chunk_" + index
                width: chunk_list.width
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: 13
                color: Theme.text_primary
                Accessible.role: Accessible.StaticText
                Accessible.focusable: false
                Accessible.name: modelData
            }
        }
        // The message's picture, scaled to the pane's width; a link to it while remote pictures
        // are off or it could not be fetched.
        Image {
            objectName: "detail_image"
            visible: detail.image_source !== ""
            source: detail.image_source
            width: body.width
            height: visible && implicitWidth > 0 ? Math.round(implicitHeight * width / implicitWidth) : 0
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("消息图片")
        }
        Text {
            id: image_link
            objectName: "detail_image_link"
            property bool hovered: image_hover.hovered
            visible: detail.image_url !== "" && detail.image_source === ""
            width: body.width
            text: (detail.load_remote_images ? qsTr("图片（正在加载或无法加载）：") : qsTr("图片：")) + detail.image_url
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.pixelSize: 12
            font.underline: true
            color: Theme.accent
            activeFocusOnTab: visible
            Accessible.role: Accessible.Link
            Accessible.name: qsTr("打开图片链接")
            Accessible.description: detail.image_url
            Accessible.onPressAction: detail.url_clicked(detail.image_url)
            Keys.onReturnPressed: detail.url_clicked(detail.image_url)
            Keys.onSpacePressed: detail.url_clicked(detail.image_url)
            HoverHandler { id: image_hover; cursorShape: Qt.PointingHandCursor }
            TapHandler { onTapped: detail.url_clicked(detail.image_url) }
            FocusRing {}
        }
        Text {
            objectName: "detail_error"
            visible: detail.error_text !== ""
            width: body.width
            text: detail.error_text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.danger_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        // Shown only for a row with a link; hidden, it is no control for a screen reader either.
        PushButton {
            objectName: "link_button"
            visible: detail.row.has_link === true
            Accessible.ignored: !visible
            width: body.width
            text: qsTr("打开链接 ↗")
            filled: true
            color: Theme.accent
            label_color: Theme.on_accent
            label_weight: Font.DemiBold
            onClicked: detail.link_clicked()
        }
        Row {
            width: body.width
            spacing: 8
            PushButton {
                objectName: "copy_button"
                width: (body.width - 8) / 2
                text: qsTr("复制")
                onClicked: detail.copy_clicked()
            }
            PushButton {
                objectName: "delete_button"
                width: (body.width - 8) / 2
                text: detail.deleting ? qsTr("正在删除…") : qsTr("删除")
                label_color: Theme.danger_text
                onClicked: if (!detail.deleting) detail.delete_clicked()
            }
        }
        // Room for the link line at the foot.
        Item { width: body.width; height: 16 }
    }
    }

    Rectangle {
        objectName: "detail_hovered_link"
        visible: detail.hovered_link !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
        height: 22
        color: Theme.surface
        Text {
            x: 8
            width: parent.width - 16
            anchors.verticalCenter: parent.verticalCenter
            text: detail.hovered_link
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.pixelSize: 11
            color: Theme.text_muted
        }
    }

    // Stays at the corner while the message scrolls under it.
    PushButton {
        objectName: "detail_close"
        x: detail.width - width - 12
        y: 12
        width: 28
        height: 28
        text: "✕"
        label_size: 13
        accessible_name: qsTr("关闭")
        onClicked: detail.close_clicked()
    }

    ThinScrollBar {
        flickable: scroller
        hovered: hover.hovered
        anchors.right: parent.right
        anchors.top: parent.top
    }
}
