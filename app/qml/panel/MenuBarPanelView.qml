import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri
import Sovri.Kit

// The tray panel's content: the word mark and status capsule, a row per missing permission, the
// two quick-action tiles, the latest result, today's usage, the microphone and AI-mode pickers,
// the update row and the footer, in one column 304 wide with 12 around it. In the tray's window
// (`drawsChrome` false) it tells PanelFocus which window is the panel's; the fixture surface
// (`drawsChrome` true) draws its own rounded, shadowed card instead.
Item {
    id: root

    property bool drawsChrome: false
    readonly property string uiLocale: Localization.locale
    readonly property bool reducesMotion: App.accessibility ? App.accessibility.reduceMotion : false
    readonly property alias model: panelModel

    function openPermissionSettings() {
        PanelFocus.closePanelWindow()
        if (Session.settingsTab !== "general")
            Session.settingsTab = "general"
        App.showSettings()
    }
    function openMainWindow() {
        PanelFocus.closePanelWindow()
        App.showMainWindow()
    }
    function downloadUpdate() {
        PanelFocus.closePanelWindow()
        if (Updates && Updates.isRunning)
            App.checkForUpdates()
    }
    function withAlpha(c, alpha) {
        return Qt.rgba(c.r, c.g, c.b, alpha)
    }

    implicitWidth: 328
    implicitHeight: column.implicitHeight + 24
    width: implicitWidth
    height: implicitHeight

    MenuBarPanelModel {
        id: panelModel
        session: Session
        focus: PanelFocus
    }

    // The fixture surface refreshes as it appears; the tray's window does on each show.
    Component.onCompleted: {
        if (root.drawsChrome)
            panelModel.refreshOnShow()
    }

    // The live panel's window: known to the focus tracking while the view sits in it.
    WindowConfigurator {
        configure: function (window) {
            if (!root.drawsChrome)
                PanelFocus.panelWindow = window
        }
    }
    Component.onDestruction: {
        if (!root.drawsChrome && PanelFocus.panelWindow === root.Window.window)
            PanelFocus.panelWindow = null
    }

    // Fixture surface: black at 0.18, 24 of blur, 10 down, as stacked rounded rectangles.
    Item {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: -10
        visible: root.drawsChrome
        Repeater {
            model: 12
            Rectangle {
                required property int index
                readonly property real spread: 24 * Math.pow((index + 1) / 12, 1.5) - 4
                x: -spread
                y: -spread
                width: parent.width + 2 * spread
                height: parent.height + 2 * spread
                radius: 18 + spread
                antialiasing: true
                color: Qt.rgba(0, 0, 0, 0.016)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.drawsChrome ? 18 : 0
        antialiasing: root.drawsChrome
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }

    ColumnLayout {
        id: column

        x: 12
        y: 12
        width: 304
        spacing: 0

        // ---- Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.bottomMargin: 10

            SovriWordmark {
                markHeight: 15
                foreground: SovriTheme.textPrimary
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Rectangle {
                id: capsule
                objectName: "statusCapsule"
                readonly property string status: panelModel.status
                implicitWidth: capsuleRow.implicitWidth + 18
                implicitHeight: 22
                radius: 11
                antialiasing: true
                color: status === "needsAttention" || status === "needsPermission"
                       ? root.withAlpha(SovriTheme.warning, 0.14)
                       : status === "listening" ? SovriTheme.accentTint : SovriTheme.fillSubtle
                Accessible.role: Accessible.StaticText
                Accessible.name: panelModel.statusText

                Row {
                    id: capsuleRow
                    anchors.centerIn: parent
                    spacing: 6

                    MenuBarBlinkingCursor {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: capsule.status === "listening"
                        reduceMotion: root.reducesMotion
                    }
                    SovriStatusDot {
                        objectName: "statusDot"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: capsule.status !== "listening"
                        color: capsule.status === "ready" ? SovriTheme.success
                               : capsule.status === "processing" ? SovriTheme.accent : SovriTheme.warning
                    }
                    Text {
                        objectName: "statusText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: panelModel.statusText
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: capsule.status === "listening" ? SovriTheme.accentText : SovriTheme.textSecondary
                        Accessible.ignored: true
                    }
                }
            }
        }

        // ---- Missing permissions, the microphone first
        Repeater {
            model: panelModel.missingPermissions
            Rectangle {
                required property var modelData
                objectName: "permissionRow-" + modelData.permission
                Layout.fillWidth: true
                Layout.bottomMargin: 10
                implicitHeight: Math.max(permissionRow.implicitHeight, 24) + 16
                radius: 12
                antialiasing: true
                color: root.withAlpha(SovriTheme.warning, 0.12)

                RowLayout {
                    id: permissionRow
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 8

                    Image {
                        Layout.preferredWidth: 13
                        Layout.preferredHeight: 13
                        sourceSize: Qt.size(13 * Screen.devicePixelRatio, 13 * Screen.devicePixelRatio)
                        source: "image://sovri-glyph/symbols/exclamationmark.triangle.fill?color="
                                + encodeURIComponent(SovriTheme.warning)
                        Accessible.ignored: true
                    }
                    // A longer text (English) wraps rather than push the button out.
                    Text {
                        Layout.fillWidth: true
                        Layout.rightMargin: 4
                        text: modelData.text
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textPrimary
                        wrapMode: Text.Wrap
                    }
                    SovriButton {
                        kind: "secondary"
                        compact: true
                        text: panelModel.openSettingsTitle
                        onClicked: root.openPermissionSettings()
                    }
                }
            }
        }

        // ---- Quick-action tiles: dictation left, translation right
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: [
                    { mode: "dictation", glyph: panelModel.glyph("dictate") },
                    { mode: "translation", glyph: panelModel.glyph("translate") }
                ]
                MenuBarTileStyle {
                    id: tile
                    required property var modelData
                    readonly property var info: modelData.mode === "translation" ? panelModel.translationTile
                                                                                : panelModel.dictationTile
                    objectName: "tile-" + modelData.mode
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    isProminent: info.kind === "finish"
                    enabled: info.kind !== "disabled"
                    text: info.title
                    onClicked: panelModel.performTile(modelData.mode)

                    contentItem: ColumnLayout {
                        spacing: 5

                        RowLayout {
                            spacing: 7
                            Layout.fillWidth: true

                            MenuBarWaveform {
                                visible: tile.info.kind === "finish"
                                reduceMotion: root.reducesMotion
                            }
                            Image {
                                visible: tile.info.kind === "cancel"
                                Layout.preferredWidth: 13
                                Layout.preferredHeight: 13
                                sourceSize: Qt.size(13 * Screen.devicePixelRatio, 13 * Screen.devicePixelRatio)
                                source: visible ? "image://sovri-glyph/symbols/xmark.circle?color="
                                                  + encodeURIComponent(SovriTheme.accent) : ""
                            }
                            SovriGlyphView {
                                visible: tile.info.kind === "start" || tile.info.kind === "disabled"
                                glyph: tile.modelData.glyph
                                size: 16
                                accentCursor: true
                                color: SovriTheme.accent
                            }
                            Text {
                                Layout.fillWidth: true
                                text: tile.info.title
                                textFormat: Text.PlainText
                                font: SovriTheme.makeFont(13, Font.DemiBold)
                                // A longer title ("Finish Translation") shrinks a little before it is cut.
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 11
                                color: tile.foreground
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                        }
                        SovriKeycap {
                            visible: tile.info.kind === "cancel"
                            text: "esc"
                        }
                        SovriShortcutKeys {
                            visible: tile.info.kind !== "cancel" && tile.info.hint !== ""
                            displayName: tile.info.kind !== "cancel" ? tile.info.hint : ""
                            onAccent: tile.info.kind === "finish"
                        }
                    }
                }
            }
        }

        // ---- Latest result
        Rectangle {
            objectName: "latestResult"
            visible: panelModel.hasLatestResult
            Layout.fillWidth: true
            Layout.topMargin: 10
            implicitHeight: resultColumn.implicitHeight + 20
            radius: 12
            antialiasing: true
            color: SovriTheme.fillSubtle

            ColumnLayout {
                id: resultColumn
                x: 12
                y: 10
                width: parent.width - 24
                spacing: 0

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    SovriAppIcon {
                        size: 14
                        bundleIdentifier: panelModel.latestResultBundleIdentifier
                        name: panelModel.latestResultApplicationName
                    }
                    Text {
                        Layout.fillWidth: true
                        text: panelModel.latestResultOrigin
                        textFormat: Text.PlainText
                        font: SovriTheme.makeFont(11.5, Font.Normal)
                        color: SovriTheme.textMuted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Text {
                    objectName: "latestResultText"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    Layout.bottomMargin: 8
                    text: panelModel.latestResultText
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textPrimary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    SovriButton {
                        objectName: "copyButton"
                        kind: "secondary"
                        compact: true
                        text: panelModel.copyTitle
                        onClicked: panelModel.copyLatestResult()
                    }
                    SovriButton {
                        objectName: "pasteButton"
                        kind: "primary"
                        compact: true
                        enabled: panelModel.canPaste
                        text: panelModel.pasteTitle
                        onClicked: panelModel.pasteLatestResult()
                    }
                }
            }
        }

        // ---- Usage line: one element to assistive technology
        RowLayout {
            objectName: "usageLine"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 10
            Layout.bottomMargin: 2
            spacing: 0
            Accessible.role: Accessible.StaticText
            Accessible.name: panelModel.usageAccessibleText

            Text {
                text: panelModel.usageCountText
                textFormat: Text.StyledText
                font: SovriTheme.makeFont(11.5, Font.Normal)
                color: SovriTheme.textMuted
                Accessible.ignored: true
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Text {
                text: panelModel.usageWordsText
                textFormat: Text.StyledText
                font: SovriTheme.makeFont(11.5, Font.Normal)
                color: SovriTheme.textMuted
                Accessible.ignored: true
            }
            Item {
                visible: panelModel.hasAICost
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            Text {
                objectName: "usageCost"
                visible: panelModel.hasAICost
                text: panelModel.usageCostText
                textFormat: Text.StyledText
                font: SovriTheme.makeFont(11.5, Font.Normal)
                color: SovriTheme.textMuted
                Accessible.ignored: true
            }
        }

        // ---- Pickers, under a divider; closed during a capture
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 8
            implicitHeight: 1
            color: SovriTheme.border
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 0
            enabled: panelModel.pickersEnabled

            PanelPicker {
                objectName: "microphonePicker"
                glyph: panelModel.glyph("mic")
                title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "麦克风"), root.uiLocale)
                choices: panelModel.microphoneChoices
                currentIndex: panelModel.microphoneIndex
                onChosen: index => panelModel.selectMicrophone(index)
            }
            PanelPicker {
                objectName: "modePicker"
                glyph: panelModel.glyph("polish")
                title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "智能处理"), root.uiLocale)
                choices: panelModel.modeChoices
                currentIndex: panelModel.modeIndex
                onChosen: index => panelModel.selectMode(panelModel.modeChoices[index].value)
            }
        }

        // ---- Update row, only while an update waits
        T.AbstractButton {
            objectName: "updateRow"
            visible: Updates ? Updates.updateAvailable : false
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 32
            leftPadding: 10
            rightPadding: 10
            text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "下载新版本"), root.uiLocale)
            Accessible.name: text
            onClicked: root.downloadUpdate()
            background: Rectangle {
                radius: 8
                antialiasing: true
                color: SovriTheme.accentTint
            }
            contentItem: RowLayout {
                spacing: 8
                SovriGlyphView {
                    glyph: panelModel.glyph("update")
                    size: 16
                    accentCursor: true
                    color: SovriTheme.accentText
                }
                Text {
                    Layout.fillWidth: true
                    text: parent.parent.text
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.accentText
                }
            }
        }

        // ---- Footer
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: SovriTheme.border
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 8
            spacing: 4

            T.AbstractButton {
                id: openButton
                objectName: "openMainWindow"
                topPadding: 4
                bottomPadding: 4
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "打开 Sovri"), root.uiLocale)
                Accessible.name: text
                onClicked: root.openMainWindow()
                contentItem: Text {
                    text: openButton.text
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                }
            }
            Item { Layout.fillWidth: true }
            SovriIconButton {
                objectName: "settingsButton"
                glyph: panelModel.glyph("general")
                help: Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), root.uiLocale)
                onClicked: root.openPermissionSettings()
            }
            SovriIconButton {
                objectName: "quitButton"
                systemName: "power"
                help: Localization.text(QT_TRANSLATE_NOOP("Localizable", "退出 Sovri"), root.uiLocale)
                onClicked: App.requestQuit()
            }
        }
    }

    // A picker row: glyph, title, and a flat button that opens a menu of checkable choices
    // ({label, enabled}); the button shows the current one.
    component PanelPicker: RowLayout {
        id: picker

        property int glyph: 0
        property string title: ""
        property var choices: []
        property int currentIndex: 0
        signal chosen(int index)

        Layout.fillWidth: true
        implicitHeight: 32
        spacing: 9

        SovriGlyphView {
            glyph: picker.glyph
            size: 16
            accentCursor: true
            color: SovriTheme.textSecondary
        }
        Text {
            text: picker.title
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        T.AbstractButton {
            id: pickerButton
            objectName: picker.objectName + "-button"
            Layout.maximumWidth: 160
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            implicitWidth: pickerRow.implicitWidth
            implicitHeight: 24
            hoverEnabled: true
            opacity: enabled ? 1 : 0.5
            text: picker.currentIndex >= 0 && picker.currentIndex < picker.choices.length
                  ? picker.choices[picker.currentIndex].label : ""
            Accessible.name: picker.title
            onClicked: menu.popup(pickerButton, 0, pickerButton.height)

            contentItem: Item {
                implicitWidth: pickerRow.implicitWidth
                RowLayout {
                    id: pickerRow
                    anchors.fill: parent
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        Layout.maximumWidth: 160 - 14
                        text: pickerButton.text
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignRight
                    }
                    Image {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        rotation: 90
                        sourceSize: Qt.size(10 * Screen.devicePixelRatio, 10 * Screen.devicePixelRatio)
                        source: "image://sovri-glyph/symbols/chevron.right?color="
                                + encodeURIComponent(SovriTheme.textSecondary)
                    }
                }
            }
        }
        Menu {
            id: menu
            objectName: picker.objectName + "-menu"
            // By count: a new list of the same choices at each refresh of the panel would
            // rebuild the items, also the one being clicked, whose choice then closes nothing.
            Instantiator {
                model: picker.choices.length
                delegate: SovriChoiceMenuItem {
                    required property int index
                    readonly property var choice: picker.choices[index] ?? {}
                    label: String(choice.label ?? "")
                    current: index === picker.currentIndex
                    enabled: choice.enabled === undefined || choice.enabled
                    onTriggered: picker.chosen(index)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.removeItem(object)
            }
        }
    }
}
