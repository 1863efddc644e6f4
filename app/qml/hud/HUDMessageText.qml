import QtQuick
import Sovri.Kit

// An outcome row's message: 14 px in the HUD's text colour, one line (unless the row lets it wrap),
// cut at the tail within `maximumWidth`.
Text {
    property real maximumWidth: 260

    width: Math.min(implicitWidth, maximumWidth)
    textFormat: Text.PlainText
    maximumLineCount: 1
    wrapMode: Text.NoWrap
    elide: Text.ElideRight
    font.pixelSize: 14
    font.weight: Font.Normal
    color: SovriTheme.hudText
}
