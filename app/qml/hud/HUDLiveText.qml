import QtQuick
import Sovri
import Sovri.Kit

// One line: the latest partial transcript (verbatim) and a blinking cursor. A line wider than
// `maximumWidth` keeps its end in view: the row is anchored at the trailing edge and clipped, and
// its first 36 px fade out. The fade is the text itself drawn in thin strips of rising opacity (no
// mask effect to lean on, and an overlay would darken a see-through card).
Item {
    id: root
    property string text: ""
    property bool isStable: true
    property real maximumWidth: 400
    property bool reduceMotion: false

    readonly property real naturalWidth: line.implicitWidth
    readonly property real rowWidth: naturalWidth + 3 + 3
    readonly property bool overflows: maximumWidth < rowWidth
    readonly property real fadeWidth: overflows ? 36 : 0
    readonly property int strips: 12

    implicitWidth: Math.min(rowWidth, maximumWidth)
    implicitHeight: 20
    clip: true

    Accessible.role: Accessible.StaticText
    Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "实时转写"), Localization.locale)
    Accessible.description: root.text

    component Transcript: Text {
        text: root.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        font.pixelSize: 14
        font.weight: Font.Normal
        color: SovriTheme.hudText
        opacity: root.isStable ? 1 : 0.85
        Accessible.ignored: true
    }

    // The row's leading edge, in this item: negative when the line overflows.
    readonly property real rowX: width - rowWidth

    // The line past the fade.
    Item {
        x: root.fadeWidth
        width: root.width - root.fadeWidth
        height: root.height
        clip: true
        Row {
            x: root.rowX - parent.x
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            Transcript { id: line }
            HUDCursor {
                anchors.verticalCenter: parent.verticalCenter
                height: 16
                blinks: true
                reduceMotion: root.reduceMotion
            }
        }
    }

    // The fade: strips of the text from transparent to opaque.
    Repeater {
        model: root.overflows ? root.strips : 0
        Item {
            required property int index
            x: index * root.fadeWidth / root.strips
            width: root.fadeWidth / root.strips
            height: root.height
            clip: true
            opacity: (index + 0.5) / root.strips
            Transcript {
                x: root.rowX - parent.x
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
