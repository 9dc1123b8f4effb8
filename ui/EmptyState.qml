import QtQuick
import QtQuick.Shapes

// Stands in for the card list while there are no rows. Fixed colours in both themes.
Item {
    id: empty
    objectName: "empty_state"
    signal send_test_notification()
    // Before the server's first answer there is nothing to show yet, which is not "no messages".
    property bool connecting: false

    Column {
        id: box
        width: empty.width
        anchors.verticalCenter: parent.verticalCenter
        padding: 32
        spacing: 16
        readonly property real inner_width: box.width - 64

        // A four-pointed star; Qt 6.4 has no PathPolygon, so the polyline repeats its first point.
        Shape {
            objectName: "empty_icon"
            width: 48
            height: 48
            ShapePath {
                fillColor: "#4EA1FF"
                strokeWidth: -1
                PathPolyline {
                    path: [Qt.point(24, 0), Qt.point(28, 20), Qt.point(48, 24), Qt.point(28, 28),
                           Qt.point(24, 48), Qt.point(20, 28), Qt.point(0, 24), Qt.point(20, 20),
                           Qt.point(24, 0)]
                }
            }
        }
        Text {
            width: box.inner_width
            horizontalAlignment: Text.AlignHCenter
            text: empty.connecting ? "正在连接服务器…" : "暂时没有新消息"
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: "#E6E6E6"
        }
        Text {
            width: box.inner_width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: empty.connecting ? "正在获取消息，\n请稍候。" : "新消息会自动\n出现在这里。"
            font.pixelSize: 13
            color: "#6A6A6A"
        }
        Item {
            width: box.inner_width
            height: 8
        }
        Rectangle {
            id: button
            objectName: "empty_state_button"
            width: 160
            height: 36
            radius: 6
            color: "#2F3035"
            border.width: 1
            border.color: "#3A3B40"

            Accessible.role: Accessible.Button
            Accessible.focusable: false
            Accessible.name: label.text
            Accessible.onPressAction: empty.send_test_notification()

            Text {
                id: label
                anchors.centerIn: parent
                text: "发送测试通知"
                font.pixelSize: 13
                color: "#E6E6E6"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: empty.send_test_notification()
            }
        }
    }
}
