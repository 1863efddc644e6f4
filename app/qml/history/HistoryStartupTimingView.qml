import QtQuick
import Sovri.Kit

// From the key press until the user could speak, with the start-up's parts when any was recorded.
Column {
    id: root
    property string text: ""
    property string breakdownText: ""

    spacing: 4

    Text {
        text: root.text
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.textPrimary
    }
    Text {
        visible: root.breakdownText !== ""
        text: root.breakdownText
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: SovriTheme.footnoteFont
        color: SovriTheme.textMuted
    }
}
