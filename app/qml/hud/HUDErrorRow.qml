import QtQuick
import Sovri
import Sovri.Kit

// The capture failed: its message and a retry.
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
        anchors.verticalCenter: parent.verticalCenter
        maximumWidth: 260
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
