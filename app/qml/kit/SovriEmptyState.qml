import QtQuick
import Sovri.Kit

// What a page shows instead of an empty list: the brand mark, the title and an optional hint
// (undefined: no line; an empty text is still a line), centred in the space it is given. Both
// texts come localised by the caller and are shown as they stand.
Item {
    id: root
    property string title: ""
    property var hint: undefined
    property bool reduceMotion: false

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6

        // 10 of extra space under the mark.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            implicitWidth: mark.implicitWidth
            implicitHeight: mark.implicitHeight + 10
            SovriMark {
                id: mark
                markHeight: 36
                blinksOnAppear: true
                reduceMotion: root.reduceMotion
            }
        }
        Text {
            width: root.width > 0 ? Math.min(implicitWidth, root.width) : implicitWidth
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: SovriTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: SovriTheme.textPrimary
        }
        Text {
            visible: root.hint !== undefined && root.hint !== null
            width: root.width > 0 ? Math.min(implicitWidth, root.width) : implicitWidth
            anchors.horizontalCenter: parent.horizontalCenter
            text: visible ? String(root.hint) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
        }
    }
}
