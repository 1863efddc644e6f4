import QtQuick
import Sovri
import Sovri.Kit

// The capture failed: its message and a retry. The whole message shows: past its width it wraps
// onto more lines, and the card grows with them.
Row {
    id: row
    // The capture's error text, shown as it stands.
    property string message: ""
    property bool increaseContrast: false
    signal retry()

    spacing: 10
    HUDDot {
        anchors.verticalCenter: parent.verticalCenter
        color: SovriTheme.hudError
    }
    HUDMessageText {
        objectName: "hudErrorMessage"
        anchors.verticalCenter: parent.verticalCenter
        maximumWidth: 360
        // Four lines still fit the panel above the card's margin.
        maximumLineCount: 4
        wrapMode: Text.Wrap
        text: row.message
    }
    HUDPillButton {
        objectName: "hudRetryButton"
        anchors.verticalCenter: parent.verticalCenter
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "重试"), Localization.locale)
        increaseContrast: row.increaseContrast
        onClicked: row.retry()
    }
}
