import QtQuick
import Sovri.Kit

// A row's secondary line: 13 px, one line, cut at the tail; brighter with increased contrast.
Text {
    property bool increaseContrast: false

    textFormat: Text.PlainText
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    elide: Text.ElideRight
    font.pixelSize: 13
    font.weight: Font.Normal
    color: increaseContrast ? Qt.rgba(SovriTheme.hudText.r, SovriTheme.hudText.g, SovriTheme.hudText.b, 0.85)
                            : SovriTheme.hudTextSecondary
}
