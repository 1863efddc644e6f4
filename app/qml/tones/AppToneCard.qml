import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// One card of the tones grid: icon, name, instruction (two lines reserved), footer and, on stored
// profiles, the on/off switch. A click selects it.
Item {
    id: card

    property string name: ""
    property string bundleIdentifier: ""  // empty on the default card
    property string instruction: ""
    property string footer: ""            // localised by the caller
    property bool isSelected: false
    property bool hasSwitch: false
    property bool isEnabled: true
    property bool reduceMotion: false
    signal selected()
    signal toggled(bool enabled)

    property bool hovering: hover.hovered
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { enabled: !card.reduceMotion; NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }

    implicitHeight: Math.max(116, content.implicitHeight + 28)
    Accessible.role: Accessible.Button
    Accessible.name: name
    Accessible.description: instruction
    Accessible.selected: isSelected
    Accessible.onPressAction: card.selected()

    Rectangle {
        anchors.fill: parent
        radius: 16
        antialiasing: true
        color: card.isSelected ? SovriTheme.accentTint : SovriTheme.cardBackground
        border.width: card.isSelected ? 1.5 : 1
        border.color: card.isSelected ? SovriTheme.accent
                    : Qt.rgba(SovriTheme.border.r + (SovriTheme.borderHover.r - SovriTheme.border.r) * card.hoverAmount,
                              SovriTheme.border.g + (SovriTheme.borderHover.g - SovriTheme.border.g) * card.hoverAmount,
                              SovriTheme.border.b + (SovriTheme.borderHover.b - SovriTheme.border.b) * card.hoverAmount, 1)
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: card.selected() }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        ColumnLayout {
            objectName: "cardHeader"
            spacing: 8
            opacity: card.hasSwitch && !card.isEnabled ? 0.55 : 1
            Layout.fillWidth: true
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Loader {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    sourceComponent: card.bundleIdentifier === "" ? defaultIcon : appIcon
                }
                Text {
                    Layout.fillWidth: true
                    text: card.name
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.preferredHeight: fontMetrics.lineSpacing * 2
                text: card.instruction
                textFormat: Text.PlainText
                font: SovriTheme.bodyFont
                color: SovriTheme.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                verticalAlignment: Text.AlignTop
                FontMetrics { id: fontMetrics; font: SovriTheme.bodyFont }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "cardFooter"
                text: card.footer
                textFormat: Text.PlainText
                font: SovriTheme.captionFont
                color: SovriTheme.textMuted
            }
            Item { Layout.fillWidth: true }
            Switch {
                id: toggle
                objectName: "cardSwitch"
                visible: card.hasSwitch
                checked: card.isEnabled
                scale: 0.75
                padding: 0
                implicitHeight: 20
                Accessible.name: card.name
                Accessible.onPressAction: card.toggled(!card.isEnabled)
                onToggled: card.toggled(checked)
            }
        }
    }

    Component { id: defaultIcon; DefaultToneIcon { size: 32 } }
    Component { id: appIcon; SovriAppIcon { bundleIdentifier: card.bundleIdentifier; name: card.name; size: 32 } }
}
