import QtQuick
import Sovri.Kit

// A small round symbol button, 22 × 22, with its accessible name `label`; the circle takes the
// click. `systemName` names one of our symbols (resources/images/symbols/). `clicked` is its
// action.
SovriPressButton {
    id: control
    property string systemName: "xmark"
    property string label: ""
    property bool increaseContrast: false

    focusPolicy: Qt.NoFocus
    implicitWidth: 22
    implicitHeight: 22
    Accessible.role: Accessible.Button
    Accessible.name: label

    contentItem: Item {
        implicitWidth: 22
        implicitHeight: 22
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            antialiasing: true
            color: SovriTheme.hudText
            opacity: control.increaseContrast ? 0.26 : 0.14
        }
        // The symbol at a bold 9-point weight: its 24-unit drawing scaled so that the strokes are
        // about 1.3 px wide.
        Image {
            anchors.centerIn: parent
            width: 15
            height: 15
            sourceSize: Qt.size(15 * Screen.devicePixelRatio, 15 * Screen.devicePixelRatio)
            source: "image://sovri-glyph/symbols/" + control.systemName + "?color=" + encodeURIComponent(SovriTheme.hudText)
        }
    }
}
