import QtQuick
import QtQuick.Layouts
import Sovri.Kit

// One labelled row of a settings section: the localised `label` on the left, the row's controls
// on the right; a hairline above every row but the first of its section.
Item {
    id: row
    property string label: ""
    default property alias content: trailing.data

    Layout.fillWidth: true
    implicitHeight: Math.max(36, trailing.implicitHeight + 10, title.implicitHeight + 10)

    Rectangle {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: SovriTheme.border
        visible: row.parent && row.parent.children.length > 0 && row.parent.children[0] !== row
    }
    Text {
        id: title
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: SovriTheme.bodyFont
        color: SovriTheme.textPrimary
    }
    RowLayout {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
