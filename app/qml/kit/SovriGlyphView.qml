import QtQuick
import Sovri.Kit

// A glyph in a square of `size`, drawn in `color`; the cursor layer of the five glyphs that have
// one is drawn in the accent colour when `accentCursor` is set.
Item {
    id: root
    property int glyph: SovriGlyph.dictate
    property real size: 16
    property bool accentCursor: false
    property color color: SovriTheme.textPrimary

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    function sourceOf(name, tint) {
        return name === "" ? "" : "image://sovri-glyph/" + name + "?color=" + encodeURIComponent(tint)
    }

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(root.size * Screen.devicePixelRatio, root.size * Screen.devicePixelRatio)
        source: root.sourceOf(SovriGlyph.imageNameOf(root.glyph), root.color)
    }
    Image {
        anchors.fill: parent
        visible: root.accentCursor && source !== ""
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(root.size * Screen.devicePixelRatio, root.size * Screen.devicePixelRatio)
        source: root.accentCursor ? root.sourceOf(SovriGlyph.cursorLayerNameOf(root.glyph), SovriTheme.accent) : ""
    }
}
