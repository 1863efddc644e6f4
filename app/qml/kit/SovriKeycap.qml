import QtQuick
import Sovri.Kit

// One key cap: the text unlocalised, at least 22 × 20, with a hard one-pixel lower edge. On an
// accent surface (`onAccent`) it is a translucent white cap without border.
Item {
    id: root
    property string text: ""
    property bool onAccent: false
    readonly property color edgeColor: onAccent ? "transparent" : SovriTheme.keycapBorder

    implicitWidth: Math.max(22, label.implicitWidth + 10)
    implicitHeight: Math.max(20, label.implicitHeight)

    // The shadow: the border's colour, one pixel lower, no blur.
    Rectangle {
        y: 1
        width: parent.width
        height: parent.height
        radius: 5
        antialiasing: true
        color: root.edgeColor
    }
    Rectangle {
        anchors.fill: parent
        radius: 5
        antialiasing: true
        color: root.onAccent ? Qt.rgba(1, 1, 1, 0.22) : SovriTheme.keycapFill
        border.width: 0.5
        border.color: root.edgeColor
    }
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        textFormat: Text.PlainText
        font.family: SovriTheme.fontFamily
        font.pixelSize: 11
        font.weight: Font.Medium
        color: root.onAccent ? "#FFFFFF" : SovriTheme.textPrimary
    }
}
