import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Sovri
import Sovri.Kit

// A segmented control of the usage ranges at its ideal size; its label names it for assistive
// technology only.
Rectangle {
    id: picker

    property var ranges: []
    property string selected: ""
    property string uiLocale: Localization.locale
    signal chosen(string name)

    objectName: "rangePicker"
    implicitWidth: segments.implicitWidth + 4
    implicitHeight: 26
    radius: 7
    color: SovriTheme.controlFill
    Accessible.role: Accessible.PageTabList
    Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "统计范围"), picker.uiLocale)

    Row {
        id: segments
        anchors.centerIn: parent
        spacing: 0

        Repeater {
            model: picker.ranges
            delegate: T.AbstractButton {
                id: segment
                required property var modelData
                readonly property bool isSelected: picker.selected === modelData.name

                objectName: "range-" + modelData.name
                implicitWidth: Math.max(56, label.implicitWidth + 24)
                implicitHeight: 22
                text: Localization.text(modelData.key, picker.uiLocale)
                checkable: true
                checked: isSelected
                Accessible.role: Accessible.PageTab
                Accessible.name: text
                onClicked: picker.chosen(modelData.name)

                contentItem: Text {
                    id: label
                    text: segment.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.family: SovriTheme.bodyMediumFont.family
                    font.pixelSize: SovriTheme.bodyMediumFont.pixelSize
                    font.weight: SovriTheme.bodyMediumFont.weight
                    font.letterSpacing: -0.15
                    color: segment.isSelected ? SovriTheme.textPrimary : SovriTheme.textSecondary
                }
                background: Rectangle {
                    radius: 5
                    color: segment.isSelected ? SovriTheme.cardBackground : "transparent"
                    border.color: segment.isSelected ? SovriTheme.border : "transparent"
                }
            }
        }
    }
}
