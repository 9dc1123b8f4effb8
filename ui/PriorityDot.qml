import QtQuick

// The round mark of a message's priority class (0 low, 1 normal, 2 high, 3 max). The card and
// the detail pane differ only in size and in the colour of `normal`.
Rectangle {
    id: dot
    required property int priority_class
    property color normal_color: Theme.priority_normal
    property int size: Theme.status_dot

    width: dot.size
    height: dot.size
    radius: dot.size / 2
    color: dot.priority_class === 1 ? dot.normal_color
         : dot.priority_class === 2 ? Theme.priority_high
         : dot.priority_class === 3 ? Theme.priority_max
         : Theme.priority_low
}
