import QtQuick
import Sovri
import Sovri.Kit

// The text was written, but raw: the language model did not answer. No button.
Row {
    id: row
    property bool increaseContrast: false

    spacing: 10
    HUDDot {
        anchors.verticalCenter: parent.verticalCenter
        color: SovriTheme.hudWarning
    }
    HUDStatusText {
        anchors.verticalCenter: parent.verticalCenter
        increaseContrast: row.increaseContrast
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "已写入原文 · AI 未响应"), Localization.locale)
    }
}
