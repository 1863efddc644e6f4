import QtQuick
import Sovri.Kit

// How long transcription, AI processing and insertion took: the total, a bar of the three parts
// (at most 240 wide) and the breakdown. Texts come from the detail model.
Column {
    id: root
    property string totalText: ""
    property string breakdownText: ""
    // Shares of the whole: transcription, processing, delivery.
    property var shares: []

    spacing: 4

    Text {
        text: root.totalText
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.textPrimary
    }
    Item {
        width: Math.min(240, root.width > 0 ? root.width : 240)
        height: 8
        Rectangle {
            id: track
            y: 2
            width: parent.width
            height: 6
            radius: 3
            clip: true
            color: "transparent"
            Accessible.ignored: true
            Row {
                Repeater {
                    model: root.shares
                    Rectangle {
                        required property int index
                        required property var modelData
                        width: track.width * modelData
                        height: 6
                        color: index === 0 ? SovriTheme.textTertiary : index === 1 ? SovriTheme.accent : SovriTheme.success
                    }
                }
            }
        }
    }
    Text {
        text: root.breakdownText
        width: root.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font: SovriTheme.footnoteFont
        color: SovriTheme.textMuted
    }
}
