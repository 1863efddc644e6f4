import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The app tones page: the default tone, one card per stored profile, the application just picked
// ("未保存") and the add tile, with the editor of the selected card below. Profiles live in the
// preferences and change only through the session.
Item {
    id: page
    objectName: "appTonesPage"

    readonly property string uiLocale: Localization.locale
    // defaultTone, app (with selectedBundleIdentifier) or pending.
    property string selection: "defaultTone"
    property string selectedBundleIdentifier: ""
    // The picked application not yet saved: { bundleIdentifier, name }, or null.
    property var pendingApplication: null
    property bool isPickerPresented: false
    readonly property var profiles: Session.preferences.appToneProfiles
    readonly property string defaultName: t(QT_TRANSLATE_NOOP("Localizable", "其他所有应用"))

    function t(key) { return Localization.text(key, page.uiLocale) }
    function profile(bundleIdentifier) {
        for (const p of page.profiles)
            if (p.bundleIdentifier === bundleIdentifier)
                return p
        return null
    }
    // The tone the editor shows; the default tone when the selection no longer resolves.
    readonly property var target: {
        if (page.selection === "pending" && page.pendingApplication)
            return { kind: "pending", bundleIdentifier: page.pendingApplication.bundleIdentifier,
                     name: page.pendingApplication.name, instruction: "" }
        if (page.selection === "app") {
            const p = page.profile(page.selectedBundleIdentifier)
            if (p)
                return { kind: "app", bundleIdentifier: p.bundleIdentifier, name: p.applicationName, instruction: p.instruction }
        }
        return { kind: "defaultTone", bundleIdentifier: "", name: page.defaultName,
                 instruction: Session.preferences.defaultToneInstruction }
    }
    readonly property string identity: target.kind + "-" + target.bundleIdentifier

    function select(kind, bundleIdentifier) {
        page.selection = kind
        page.selectedBundleIdentifier = bundleIdentifier
    }
    function saveTone(instruction) {
        const target = page.target
        if (target.kind === "defaultTone") {
            Session.saveDefaultToneInstruction(instruction)
        } else if (target.kind === "app") {
            const p = page.profile(target.bundleIdentifier)
            if (p)
                Session.saveAppTone(p.bundleIdentifier, p.applicationName, instruction, p.enabled)
        } else {
            Session.saveAppTone(target.bundleIdentifier, target.name, instruction, true)
            page.pendingApplication = null
            page.select("app", target.bundleIdentifier)
        }
    }
    function removeTone() {
        const target = page.target
        if (target.kind === "app" && page.profile(target.bundleIdentifier))
            Session.removeAppTone(target.bundleIdentifier)
        else if (target.kind === "pending")
            page.pendingApplication = null
        page.select("defaultTone", "")
    }
    function setEnabled(bundleIdentifier, enabled) {
        const p = page.profile(bundleIdentifier)
        if (p)
            Session.saveAppTone(p.bundleIdentifier, p.applicationName, p.instruction, enabled)
    }

    Component.onCompleted: {
        Session.refreshApplicationCatalog()
        if (Session.visualFixturePresentation === "app-tone-picker")
            page.isPickerPresented = true
    }

    property Component toolbarContent: Component {
        RowLayout {
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "addApplicationButton"
                kind: "primary"
                text: "+ " + page.t(QT_TRANSLATE_NOOP("Localizable", "添加应用"))
                Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "添加应用"))
                onClicked: page.isPickerPresented = true
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: SovriTheme.windowBackground
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            width: scroll.availableWidth - 56
            x: 28
            spacing: 20

            Item { implicitHeight: 0 }  // the 20 above the grid, with the column's spacing
            GridLayout {
                id: grid
                objectName: "toneGrid"
                Layout.fillWidth: true
                // From the page's width, not the grid's own: that depends on the columns.
                columns: Math.max(1, Math.floor((scroll.availableWidth - 56 + 12) / (220 + 12)))
                columnSpacing: 12
                rowSpacing: 12

                AppToneCard {
                    objectName: "defaultToneCard"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 220
                    name: page.defaultName
                    instruction: Session.preferences.defaultToneInstruction
                    footer: page.t(QT_TRANSLATE_NOOP("Localizable", "默认"))
                    isSelected: page.target.kind === "defaultTone"
                    reduceMotion: App.accessibility.reduceMotion
                    onSelected: page.select("defaultTone", "")
                }
                Repeater {
                    model: page.profiles
                    delegate: AppToneCard {
                        required property var modelData
                        objectName: "toneCard-" + modelData.bundleIdentifier
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.preferredWidth: 220
                        name: modelData.applicationName
                        bundleIdentifier: modelData.bundleIdentifier
                        instruction: modelData.instruction
                        hasSwitch: true
                        isEnabled: modelData.enabled
                        footer: modelData.enabled ? page.t(QT_TRANSLATE_NOOP("Localizable", "已启用"))
                                                  : page.t(QT_TRANSLATE_NOOP("Localizable", "已停用"))
                        isSelected: page.target.kind === "app" && page.target.bundleIdentifier === modelData.bundleIdentifier
                        reduceMotion: App.accessibility.reduceMotion
                        onSelected: page.select("app", modelData.bundleIdentifier)
                        onToggled: enabled => page.setEnabled(modelData.bundleIdentifier, enabled)
                    }
                }
                AppToneCard {
                    objectName: "pendingToneCard"
                    visible: page.pendingApplication !== null
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 220
                    name: page.pendingApplication ? page.pendingApplication.name : ""
                    bundleIdentifier: page.pendingApplication ? page.pendingApplication.bundleIdentifier : ""
                    footer: page.t(QT_TRANSLATE_NOOP("Localizable", "未保存"))
                    isSelected: page.target.kind === "pending"
                    reduceMotion: App.accessibility.reduceMotion
                    onSelected: page.select("pending", "")
                }
                // The add tile.
                AbstractButton {
                    id: addTile
                    objectName: "addToneTile"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredWidth: 220
                    implicitHeight: 116
                    Accessible.role: Accessible.Button
                    Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "添加应用"))
                    Accessible.onPressAction: clicked()
                    onClicked: page.isPickerPresented = true
                    background: Canvas {
                        id: dashes
                        readonly property color stroke: SovriTheme.borderStrong
                        onStrokeChanged: requestPaint()
                        onWidthChanged: requestPaint()
                        onHeightChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.strokeStyle = stroke
                            ctx.lineWidth = 1
                            ctx.setLineDash([5, 4])
                            const r = 16, w = width - 1, h = height - 1
                            ctx.beginPath()
                            ctx.roundedRect(0.5, 0.5, w, h, r, r)
                            ctx.stroke()
                        }
                    }
                    contentItem: Column {
                        spacing: 6
                        topPadding: (addTile.height - implicitHeight) / 2
                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            sourceSize: Qt.size(20, 20)
                            source: "image://sovri-glyph/symbols/plus?color=" + encodeURIComponent(SovriTheme.textSecondary)
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: page.t(QT_TRANSLATE_NOOP("Localizable", "添加应用"))
                            textFormat: Text.PlainText
                            font: SovriTheme.captionFont
                            color: SovriTheme.textSecondary
                        }
                    }
                }
            }

            // A fresh editor for each tone: its draft, sample and try-out do not carry over.
            Repeater {
                model: [page.identity]
                delegate: AppToneEditor {
                    Layout.fillWidth: true
                    kind: page.target.kind
                    bundleIdentifier: page.target.bundleIdentifier
                    name: page.target.name
                    instruction: page.target.instruction
                    onSaveRequested: instruction => page.saveTone(instruction)
                    onRemoveRequested: page.removeTone()
                }
            }
            Item { implicitHeight: 4 }
        }
    }

    Loader {
        active: page.isPickerPresented
        sourceComponent: AppTonePickerSheet {
            excludedBundleIdentifiers: page.profiles.map(p => p.bundleIdentifier)
            onPicked: application => {
                if (!application.bundleIdentifier)
                    return
                page.pendingApplication = application
                page.select("pending", "")
                page.isPickerPresented = false
            }
            onCancelled: page.isPickerPresented = false
            onClosed: page.isPickerPresented = false
        }
        onLoaded: item.open()
    }
}
