import QtQuick
import Sovri.Kit

// A day's title above its rows, pinned while its rows scroll under it, over the window's
// background so that they do not show through.
Rectangle {
    id: root
    property string title: ""

    implicitHeight: label.implicitHeight + 16
    color: SovriTheme.windowBackground
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Text {
        id: label
        x: 10
        y: 12
        width: parent.width - 20
        text: root.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font: SovriTheme.labelFont
        color: SovriTheme.textMuted
    }
}
