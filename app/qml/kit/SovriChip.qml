import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri.Kit

// A capsule around any content, laid out in a row 6 apart. Controls inside (Label) take the
// chip's caption font and primary text colour unless they set their own.
T.Control {
    id: root
    default property alias content: row.data

    font: SovriTheme.captionFont
    palette.windowText: SovriTheme.textPrimary
    palette.buttonText: SovriTheme.textPrimary
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 24
    implicitWidth: implicitContentWidth + leftPadding + rightPadding

    contentItem: RowLayout {
        id: row
        spacing: 6
    }
    background: Rectangle {
        radius: height / 2
        antialiasing: true
        color: SovriTheme.controlFill
    }
}
