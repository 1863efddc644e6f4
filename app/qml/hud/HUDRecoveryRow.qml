import QtQuick
import Sovri
import Sovri.Kit

// The text could not be written into the application: it was copied instead (or, when even the
// copy failed, the message says so). Copy again, or close the notice.
Row {
    id: row
    // Names the application as it stands.
    property string message: ""
    property bool increaseContrast: false
    signal copyAgain()
    signal close()

    spacing: 10
    HUDDot {
        anchors.verticalCenter: parent.verticalCenter
        color: SovriTheme.hudWarning
    }
    HUDMessageText {
        anchors.verticalCenter: parent.verticalCenter
        maximumWidth: 280
        text: row.message
    }
    HUDPillButton {
        objectName: "hudCopyAgainButton"
        anchors.verticalCenter: parent.verticalCenter
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "再次复制"), Localization.locale)
        increaseContrast: row.increaseContrast
        onClicked: row.copyAgain()
    }
    HUDCircleButton {
        objectName: "hudCloseRecoveryButton"
        anchors.verticalCenter: parent.verticalCenter
        systemName: "xmark"
        label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "关闭恢复提示"), Localization.locale)
        increaseContrast: row.increaseContrast
        onClicked: row.close()
    }
}
