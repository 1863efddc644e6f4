import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Sovri.Kit

// A segmented picker of its own size: one segment per value, the chosen one raised. `titles` are
// the localised segment titles in the order of `values`; `label` is the spoken name only.
Rectangle {
    id: root
    property var values: []
    property var titles: []
    property string current: ""
    property string label: ""
    signal picked(string value)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 26
    radius: 7
    color: SovriTheme.controlFill
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: root.values
            T.AbstractButton {
                id: segment
                required property int index
                required property string modelData
                readonly property bool chosen: modelData === root.current
                objectName: "segment-" + modelData
                implicitWidth: Math.max(52, caption.implicitWidth + 20)
                implicitHeight: 22
                hoverEnabled: true
                checkable: false
                Accessible.role: Accessible.PageTab
                Accessible.name: caption.text
                Accessible.selected: chosen
                onClicked: root.picked(modelData)
                background: Rectangle {
                    radius: 5
                    antialiasing: true
                    color: segment.chosen ? SovriTheme.cardBackground
                                          : segment.hovered ? SovriTheme.controlFillHover : "transparent"
                    border.width: segment.chosen ? 1 : 0
                    border.color: SovriTheme.border
                }
                contentItem: Text {
                    id: caption
                    text: root.titles[segment.index] !== undefined ? root.titles[segment.index] : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: segment.chosen ? SovriTheme.bodyMediumFont : SovriTheme.bodyFont
                    color: segment.chosen ? SovriTheme.textPrimary : SovriTheme.textSecondary
                }
            }
        }
    }
}
