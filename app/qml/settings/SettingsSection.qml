import QtQuick
import QtQuick.Layouts
import Sovri.Kit

// One section of a settings form: an optional header over a rounded card whose rows are the
// section's children, with a hairline between them.
ColumnLayout {
    id: section

    property string title: ""
    default property alias rows: body.data

    spacing: 6
    Layout.fillWidth: true

    Text {
        visible: section.title !== ""
        Layout.leftMargin: 4
        text: section.title
        textFormat: Text.PlainText
        font: SovriTheme.labelFont
        color: SovriTheme.textSecondary
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 16
        radius: 10
        color: SovriTheme.cardBackground
        border.width: 1
        border.color: SovriTheme.border

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 8
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 6
        }
    }
}
