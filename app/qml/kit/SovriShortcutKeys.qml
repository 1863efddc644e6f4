import QtQuick
import Sovri.Kit

// A shortcut's display name as a row of key caps; to assistive technology it is the name itself.
Row {
    id: root
    property string displayName: ""
    property bool onAccent: false

    spacing: 3
    Accessible.role: Accessible.StaticText
    Accessible.name: displayName

    Repeater {
        model: ShortcutKeycapLabels.labels(root.displayName)
        SovriKeycap {
            required property string modelData
            anchors.verticalCenter: parent.verticalCenter
            text: modelData
            onAccent: root.onAccent
            Accessible.ignored: true
        }
    }
}
