import QtQuick
import Sovri.Kit

// A step's icon at `size`: one of the kit's glyphs (its cursor in the accent colour) or one of
// the kit's symbols, in `color`. `icon` is a map with kind ("glyph" or "system") and name.
Item {
    id: view

    property var icon: ({ kind: "glyph", name: "dictate" })
    property real size: 16
    property color color: SovriTheme.textPrimary

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // A glyph by its name (the enumeration's names do not reach this module's views).
    function glyphNamed(name) {
        for (let glyph = 0; SovriGlyph.imageNameOf(glyph) !== ""; ++glyph) {
            if (SovriGlyph.imageNameOf(glyph) === "glyph-" + name)
                return glyph
        }
        return 0
    }

    SovriGlyphView {
        anchors.fill: parent
        visible: view.icon.kind === "glyph"
        glyph: view.glyphNamed(view.icon.name)
        size: view.size
        accentCursor: true
        color: view.color
    }
    Image {
        anchors.fill: parent
        visible: view.icon.kind === "system"
        fillMode: Image.PreserveAspectFit
        sourceSize: Qt.size(view.size * Screen.devicePixelRatio, view.size * Screen.devicePixelRatio)
        source: visible ? "image://sovri-glyph/symbols/" + view.icon.name + "?color=" + encodeURIComponent(view.color) : ""
    }
}
