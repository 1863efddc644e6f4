import QtQuick
import Sovri.Kit

// Nine still dots in the waveform's footprint, for the rows that show no level.
Item {
    id: root
    property bool increaseContrast: false

    implicitWidth: dots.implicitWidth
    implicitHeight: 18
    Accessible.ignored: true

    Row {
        id: dots
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: 9
            Rectangle {
                width: 3
                height: 3
                radius: 1.5
                antialiasing: true
                color: SovriTheme.hudText
                opacity: root.increaseContrast ? 0.6 : 0.35
            }
        }
    }
}
