import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The settings window's content: the six tabs, whose selection is the session's settingsTab, the
// forwarding of every preference change, and a fresh read of the permissions each time it is made.
// Each tab is loaded from its file at the table's fixed height, within which its content scrolls or
// fills: sized by its content, a short tab would leave the window's lower part to the previous one.
Item {
    id: view

    readonly property string uiLocale: Localization.locale
    // Glyphs by their number in SovriGlyph (its lower-case case names are not visible to QML).
    readonly property var tabs: [
        { tag: "general", title: QT_TRANSLATE_NOOP("Localizable", "通用"), glyph: 10,
          file: "GeneralSettingsTab.qml", height: 580 },
        { tag: "shortcuts", title: QT_TRANSLATE_NOOP("Localizable", "快捷键"), glyph: 11,
          file: "ShortcutsSettingsTab.qml", height: 580 },
        { tag: "intelligence", title: QT_TRANSLATE_NOOP("Localizable", "智能"), glyph: 1,
          file: "IntelligenceSettingsPage.qml", height: 580 },
        { tag: "usage", title: QT_TRANSLATE_NOOP("Localizable", "用量"), glyph: 9,
          file: "UsageSettingsTab.qml", height: 580 },
        { tag: "privacy", title: QT_TRANSLATE_NOOP("Localizable", "隐私"), glyph: 12,
          file: "PrivacySettingsTab.qml", height: 320 },
        { tag: "about", title: QT_TRANSLATE_NOOP("Localizable", "关于"), glyph: 13,
          file: "AboutSettingsTab.qml", height: 500 }
    ]
    readonly property int currentIndex: Math.max(0, tabs.findIndex(tab => tab.tag === Session.settingsTab))
    readonly property var currentTab: tabs[currentIndex]
    readonly property real tabHeight: currentTab.height

    implicitWidth: 620
    implicitHeight: strip.height + divider.height + tabHeight

    Component.onCompleted: Session.refreshPermissionsFromView(false)

    SettingsPreferenceForwarder {}

    Row {
        id: strip
        objectName: "settingsTabStrip"
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 8
        bottomPadding: 6
        spacing: 2
        height: 64

        Repeater {
            model: view.tabs

            delegate: AbstractButton {
                id: tabButton
                required property var modelData
                required property int index
                readonly property bool selected: index === view.currentIndex

                objectName: "settingsTab-" + modelData.tag
                width: Math.max(64, label.implicitWidth + 16)
                height: 50
                text: Localization.text(modelData.title, view.uiLocale)
                checkable: true
                checked: selected
                hoverEnabled: true
                // Qt gives a page tab no press action: as a button an assistive technology can
                // press it.
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: Session.settingsTab = modelData.tag
                onClicked: Session.settingsTab = modelData.tag

                background: Rectangle {
                    radius: 8
                    color: tabButton.selected ? SovriTheme.accentTint
                        : tabButton.hovered ? SovriTheme.hoverBackground : "transparent"
                }
                contentItem: Column {
                    spacing: 3
                    topPadding: 4
                    SovriGlyphView {
                        anchors.horizontalCenter: parent.horizontalCenter
                        glyph: tabButton.modelData.glyph
                        size: 24
                        color: tabButton.selected ? SovriTheme.accentText : SovriTheme.textSecondary
                    }
                    Text {
                        id: label
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tabButton.text
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: tabButton.selected ? SovriTheme.accentText : SovriTheme.textSecondary
                    }
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.top: strip.bottom
        width: parent.width
        height: 1
        color: SovriTheme.border
    }

    Loader {
        id: page
        objectName: "settingsPage"
        anchors.top: divider.bottom
        width: parent.width
        height: view.tabHeight
        source: Qt.resolvedUrl(view.currentTab.file)
    }

    // A tab whose view is not there yet: an empty page of the tab's size.
    Item {
        anchors.fill: page
        visible: page.status === Loader.Error
    }
}
