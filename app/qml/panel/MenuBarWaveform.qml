import QtQuick
import Sovri.Kit

// The finish tile's icon: five white bars that pulse between full and 40 % height, each 0.1 s
// behind its left neighbour; still at full height with reduced motion. They pulse only while seen:
// an animation that runs in a hidden tile or window would wake the idle program sixty times a
// second.
Row {
    id: waveform

    property bool reduceMotion: false
    readonly property bool animates: !waveform.reduceMotion && waveform.visible
                                     && waveform.Window.visibility !== Window.Hidden

    spacing: 2
    height: 14
    Accessible.ignored: true

    Repeater {
        model: [5, 10, 14, 8, 11]
        Rectangle {
            id: bar
            required property int index
            required property int modelData
            property real factor: 1

            anchors.verticalCenter: parent.verticalCenter
            width: 2
            height: modelData * factor
            radius: 1
            antialiasing: true
            color: "white"

            SequentialAnimation on factor {
                id: pulse
                objectName: "waveformPulse"
                running: false
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.4; duration: 500; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 0.4; to: 1; duration: 500; easing.type: Easing.InOutQuad }
            }
            // Each bar starts 0.1 s after its left neighbour.
            Timer {
                interval: bar.index * 100 + 1
                running: waveform.animates
                onTriggered: pulse.start()
            }
            Connections {
                target: waveform
                function onAnimatesChanged() {
                    if (!waveform.animates) {
                        pulse.stop()
                        bar.factor = 1
                    }
                }
            }
        }
    }
}
