import QtQuick
import Sovri.Kit

// The default tone's icon: a rounded square with the accent gradient and the all-applications
// glyph in white. Hidden from accessibility.
Item {
    id: root
    property real size: 32

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: root.size * 0.225
        antialiasing: true
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: SovriTheme.accent }
            GradientStop { position: 1; color: Qt.rgba(SovriTheme.accent.r, SovriTheme.accent.g, SovriTheme.accent.b, 0.55) }
        }
    }
    SovriGlyphView {
        anchors.centerIn: parent
        // SovriGlyph.allApps: the singleton's enumeration reads undefined outside its module.
        glyph: 8
        size: root.size * 0.55
        accentCursor: true
        color: "white"
    }
}
