import QtQuick

// Modal over the whole window. Any click closes it: the dialog body takes no clicks, so they
// fall through to the backdrop. The version comes from the build; the other texts are fixed.
Item {
    id: about
    objectName: "about_dialog"
    required property string version
    required property string platform_name
    signal close_requested()

    Rectangle {
        objectName: "about_backdrop"
        anchors.fill: parent
        color: Theme.backdrop
        opacity: Theme.backdrop_opacity

        MouseArea {
            anchors.fill: parent
            onClicked: about.close_requested()
        }
    }

    Rectangle {
        objectName: "about_box"
        x: Math.round((about.width - 380) / 2)
        y: Math.round((about.height - height) / 2)
        width: 380
        // As tall as what it says.
        height: about_content.height + 48
        radius: 12
        color: Theme.dialog
        border.width: 1
        border.color: Theme.dialog_border

        Accessible.role: Accessible.Dialog
        Accessible.focusable: false
        Accessible.name: qsTr("关于")

        // The program's icon, compiled in with the tray's pictures.
        Image {
            objectName: "about_icon"
            x: 308
            y: 24
            width: 48
            height: 48
            source: "qrc:/icons/norvane-128.png"
            sourceSize.width: 96
            sourceSize.height: 96
            smooth: true
            Accessible.ignored: true
        }

        Column {
            id: about_content
            x: 24
            y: 24
            width: 332
            spacing: 10

            Text {
                width: 332
                text: "Norvane"
                font.pixelSize: 16
                font.weight: Font.Bold
                color: Theme.dialog_title
            }
            Text {
                objectName: "about_version"
                width: 332
                text: qsTr("版本 %1").arg(about.version)
                font.pixelSize: 13
                color: Theme.dialog_version
            }
            Item { width: 332; height: 8 }
            Text {
                width: 332
                wrapMode: Text.WordWrap
                objectName: "about_text"
                text: qsTr("Gotify 推送服务器的桌面客户端，运行于 %1。").arg(about.platform_name)
                font.pixelSize: 12
                color: Theme.dialog_text
            }
            Item { width: 332; height: 8 }
            Item {
                width: 332
                height: 32
                PushButton {
                    objectName: "about_close"
                    x: 232
                    width: 100
                    border.width: 1
                    text: qsTr("关闭")
                    onClicked: about.close_requested()
                }
            }
        }
    }
}
