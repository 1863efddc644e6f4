import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri.Kit

// A clickable row of the about tab: the title, a flexible gap, the optional trailing text and a
// chevron. The whole row is the click target. `title` comes localised; `trailing` is shown as it
// stands.
AbstractButton {
    id: row

    property string title: ""
    property var trailing: undefined

    implicitHeight: 28
    implicitWidth: layout.implicitWidth
    hoverEnabled: true
    Accessible.role: Accessible.Link
    Accessible.name: trailing === undefined ? title : title + " " + trailing

    background: Item {}
    contentItem: RowLayout {
        id: layout
        spacing: 6

        Text {
            text: row.title
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
        }
        Text {
            visible: row.trailing !== undefined
            text: row.trailing === undefined ? "" : row.trailing
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
        }
        Text {
            text: "\u203A"
            Accessible.ignored: true
            font.family: SovriTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: SovriTheme.textTertiary
        }
    }
}
