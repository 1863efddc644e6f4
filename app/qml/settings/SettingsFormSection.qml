import QtQuick
import QtQuick.Layouts
import Sovri.Kit

// A group of settings rows on one card, a hairline between rows; `title` (localised) above it
// when given.
ColumnLayout {
    id: section
    property string title: ""
    default property alias rows: column.data

    Layout.fillWidth: true
    spacing: 6

    Text {
        visible: section.title !== ""
        Layout.leftMargin: 4
        text: section.title
        textFormat: Text.PlainText
        font: SovriTheme.labelFont
        color: SovriTheme.textSecondary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 8
        radius: 10
        color: SovriTheme.cardBackground
        border.color: SovriTheme.border
        border.width: 1

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 4
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 0
        }
    }
}
