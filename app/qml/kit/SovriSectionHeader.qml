import QtQuick
import Sovri.Kit

// A section title with, when both `actionTitle` and `action` are given, a link-style button at the
// trailing edge. Both texts come localised by the caller and are shown as they stand.
Item {
    id: root
    property string title: ""
    property var actionTitle: undefined
    property var action: null
    readonly property bool hasAction: actionTitle !== undefined && actionTitle !== null && typeof action === "function"

    implicitHeight: Math.max(heading.implicitHeight, button.implicitHeight)
    implicitWidth: heading.implicitWidth + 8 + (hasAction ? button.implicitWidth : 0)

    Text {
        id: heading
        anchors.left: parent.left
        anchors.right: button.visible ? button.left : parent.right
        anchors.rightMargin: button.visible ? 8 : 0
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: SovriTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: SovriTheme.textPrimary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        id: button
        visible: root.hasAction
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: visible ? String(root.actionTitle) : ""
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.accentText
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: root.action()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.action()
        }
    }
}
