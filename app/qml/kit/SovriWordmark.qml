import QtQuick
import QtQuick.Shapes
import Sovri.Kit

// The word mark: the brand mark and the letters of the name, our own strokes in the 162.7 × 61
// design box, scaled to `markHeight`.
Item {
    id: root
    property real markHeight: 61
    property color foreground: SovriTheme.textPrimary
    readonly property real unit: markHeight / 61

    implicitWidth: 162.7 * unit
    implicitHeight: markHeight
    Accessible.role: Accessible.Graphic
    // The name is the same in every language.
    Accessible.name: "Sovri"

    SovriMark {
        markHeight: root.markHeight
        foreground: root.foreground
    }

    Shape {
        width: 162.7
        height: 61
        antialiasing: true
        transform: Scale { xScale: root.unit; yScale: root.unit }

        ShapePath {
            strokeColor: root.foreground
            strokeWidth: 7
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            // S, o, v, r and the stem of i, on the baseline of the cursor (y 46).
            PathSvg {
                path: "M 70.5 12.5 C 67.5 8.5 63.5 6.5 59 6.5 C 52.5 6.5 48.5 10 48.5 15 "
                    + "C 48.5 26.5 71.5 22.5 71.5 34.5 C 71.5 40.5 66.5 44 59.5 44 C 54 44 50 41.5 47.5 37.5 "
                    + "M 92 21.5 C 98 21.5 102 26.5 102 33 C 102 39.5 98 44 92 44 C 86 44 82 39.5 82 33 C 82 26.5 86 21.5 92 21.5 Z "
                    + "M 109.5 22 L 119.5 44 L 129.5 22 "
                    + "M 137.5 22 L 137.5 44 M 137.5 32 C 139.5 25.5 144 22 150.5 22 "
                    + "M 158.5 22 L 158.5 44 "
                    + "M 158.5 10 L 158.5 10.01"
            }
        }
    }
}
