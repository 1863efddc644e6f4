import QtQuick
import Sovri.Kit

// A small capsule text button: 26 high, 11 of padding each side, the whole capsule takes the
// click. `clicked` is its action.
SovriPressButton {
    id: control
    property string title: ""
    property bool increaseContrast: false

    focusPolicy: Qt.NoFocus
    implicitWidth: label.implicitWidth + 22
    implicitHeight: 26
    Accessible.role: Accessible.Button
    Accessible.name: title

    contentItem: Item {
        implicitWidth: label.implicitWidth + 22
        implicitHeight: 26
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            antialiasing: true
            color: SovriTheme.hudText
            opacity: control.increaseContrast ? 0.26 : 0.16
        }
        Text {
            id: label
            anchors.centerIn: parent
            text: control.title
            textFormat: Text.PlainText
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: SovriTheme.hudText
        }
    }
}
