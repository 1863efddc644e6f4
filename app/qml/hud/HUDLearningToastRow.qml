import QtQuick
import Sovri
import Sovri.Kit

// Corrections the user made were learned into the dictionary: the one correction (heard → written)
// or their number, and an undo.
Row {
    id: row
    // "已学会 3 项修正" for two corrections or more, else empty: the pair below.
    property string countText: ""
    property string phrase: ""
    property string replacement: ""
    property bool increaseContrast: false
    signal undo()

    spacing: 10
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: "+"
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.Bold
        color: SovriTheme.hudAccent
        Accessible.ignored: true
    }
    HUDMessageText {
        anchors.verticalCenter: parent.verticalCenter
        visible: row.countText !== ""
        maximumWidth: 300
        text: row.countText
    }
    // Heard → written, cut at the tail within 300 px: the written form gives way first.
    Row {
        anchors.verticalCenter: parent.verticalCenter
        visible: row.countText === ""
        spacing: 0
        HUDMessageText {
            id: heard
            maximumWidth: 300
            text: row.phrase + " → "
            opacity: 0.7
        }
        HUDMessageText {
            // On the heard text's baseline: a Latin-only line sits lower than a Han one.
            anchors.baseline: heard.baseline
            maximumWidth: Math.max(0, 300 - heard.width)
            visible: maximumWidth > 0
            text: row.replacement
            font.weight: Font.DemiBold
            color: "white"
        }
    }
    HUDPillButton {
        objectName: "hudUndoButton"
        anchors.verticalCenter: parent.verticalCenter
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "撤销"), Localization.locale)
        increaseContrast: row.increaseContrast
        onClicked: row.undo()
    }
}
