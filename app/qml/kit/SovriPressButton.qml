import QtQuick
import QtQuick.Templates as T

// A button that draws its own look (`contentItem`): a press shrinks it to 97 % (not with reduced
// motion) and dims it to 0.82; disabled it is at half opacity. No background, border or padding.
T.AbstractButton {
    id: control
    property bool reduceMotion: false

    padding: 0
    implicitWidth: implicitContentWidth
    implicitHeight: implicitContentHeight
    scale: down && !reduceMotion ? 0.97 : 1
    opacity: (down ? 0.82 : 1) * (enabled ? 1 : 0.5)
    Behavior on scale { NumberAnimation { duration: 90; easing.type: Easing.OutQuad } }
    Behavior on opacity { NumberAnimation { duration: 90; easing.type: Easing.OutQuad } }
}
