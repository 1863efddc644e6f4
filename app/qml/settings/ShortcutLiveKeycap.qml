import QtQuick
import Sovri.Kit

// The large key cap of the recorder: the shortcut's name, pressed while a gesture is held.
Rectangle {
    id: cap

    property string title: ""
    property bool isPressed: false
    property bool reduceMotion: false

    implicitWidth: Math.max(72, label.implicitWidth + 32)
    implicitHeight: 38
    radius: 8
    color: isPressed ? SovriTheme.accent : SovriTheme.cardBackground
    border.width: 1
    border.color: isPressed ? SovriTheme.accent : SovriTheme.borderStrong
    scale: isPressed && !reduceMotion ? 0.97 : 1

    Behavior on scale {
        enabled: !cap.reduceMotion
        NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
    }

    // The shadow under the cap.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: cap.isPressed ? 1 : 2
        anchors.bottomMargin: cap.isPressed ? -1 : -2
        radius: cap.radius
        color: Qt.rgba(0, 0, 0, cap.isPressed ? 0.08 : 0.12)
    }

    Text {
        id: label
        anchors.centerIn: parent
        text: cap.title
        textFormat: Text.PlainText
        font.family: SovriTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.15
        color: cap.isPressed ? SovriTheme.textOnAccent : SovriTheme.textPrimary
    }
}
