import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The first-run guide over the whole main window: the header with the progress, the step's page
// in the main column beside the side column, the footer with the hint and the primary button.
// Its state is its controller's, made afresh each time the guide shows.
Rectangle {
    id: guide
    objectName: "onboardingView"

    readonly property string uiLocale: Localization.locale
    readonly property alias controller: flow
    readonly property Item page: pageLoader.item
    // The page of each step, a file beside this one; a step whose page is missing shows an empty
    // column.
    readonly property var pageFiles: ({
        "privacy": "OnboardingPrivacyPage.qml",
        "speech": "OnboardingSpeechPage.qml",
        "ai": "OnboardingAISetupView.qml",
        "shortcut": "OnboardingShortcutPage.qml",
        "dictation": "OnboardingDictationPage.qml",
        "recovery": "OnboardingRecoveryPage.qml",
        "dictionary": "OnboardingDictionaryPage.qml",
        "tone": "OnboardingTonePage.qml"
    })
    // The keyboard is in a multi-line editor: Return makes a line break there.
    readonly property bool editingText: {
        const item = guide.Window.activeFocusItem
        return item !== null && item !== undefined && item.textDocument !== undefined && !item.readOnly
    }
    // The shortcut recorder reads the keys itself.
    readonly property bool pageRecordsKeys: guide.page !== null && guide.page.recordsKeys === true

    function tr(key) { return Localization.text(key, guide.uiLocale) }

    function loadPage() {
        const file = guide.pageFiles[flow.stepName]
        pageLoader.setSource(file === undefined ? "" : Qt.resolvedUrl(file), { controller: flow })
    }

    color: SovriTheme.windowBackground
    Accessible.role: Accessible.Pane
    Accessible.name: tr(QT_TRANSLATE_NOOP("Localizable", "设置向导"))

    OnboardingController {
        id: flow
        session: Session
        locale: guide.uiLocale
        reduceMotion: App.accessibility.reduceMotion
        headingItem: heading
        onStepChanged: guide.loadPage()
    }

    Component.onCompleted: {
        flow.restoreSavedStep()
        // Restoring may have moved already; the first step's page otherwise.
        if (pageLoader.source.toString() === "")
            guide.loadPage()
    }
    Component.onDestruction: flow.tearDown()

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: flow.isPrimaryEnabled && !guide.editingText && !guide.pageRecordsKeys
        onActivated: flow.advance()
    }

    // ---- Header
    Rectangle {
        id: header
        objectName: "onboardingHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 72
        color: SovriTheme.windowBackground

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            anchors.topMargin: 10
            anchors.bottomMargin: 10
            spacing: 9

            RowLayout {
                Layout.fillWidth: true
                spacing: 14

                SovriMark {
                    markHeight: 28
                    blinksOnAppear: true
                    reduceMotion: App.accessibility.reduceMotion
                }
                ColumnLayout {
                    spacing: 2
                    Text {
                        objectName: "headerShortTitle"
                        text: guide.tr(flow.stepShortTitle)
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyMediumFont
                        color: SovriTheme.textPrimary
                    }
                    Text {
                        objectName: "progressText"
                        text: flow.progressText
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
                Row {
                    spacing: 7
                    Accessible.ignored: true
                    Repeater {
                        model: flow.stepCount
                        delegate: Rectangle {
                            required property int index
                            width: 7
                            height: 7
                            radius: 3.5
                            color: index <= flow.step ? SovriTheme.accent : SovriTheme.fillInactive
                        }
                    }
                }
                SovriIconButton {
                    objectName: "closeGuideButton"
                    systemName: "xmark"
                    help: guide.tr(QT_TRANSLATE_NOOP("Localizable", "关闭引导"))
                    onClicked: flow.closeGuide()
                }
            }

            Rectangle {
                objectName: "progressBar"
                Layout.fillWidth: true
                height: 4
                radius: 2
                color: SovriTheme.fillInactive
                Accessible.role: Accessible.ProgressBar
                Accessible.name: guide.tr(QT_TRANSLATE_NOOP("Localizable", "设置进度"))
                Accessible.description: flow.progressText
                Rectangle {
                    width: parent.width * (flow.step + 1) / flow.stepCount
                    height: parent.height
                    radius: 2
                    color: SovriTheme.accent
                    Behavior on width {
                        enabled: !flow.reduceMotion
                        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: SovriTheme.border
        }
    }

    // ---- Body
    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom

        ScrollView {
            id: mainColumn
            objectName: "onboardingMainColumn"
            x: 0
            y: 0
            width: Math.round(body.width * 0.68)
            height: body.height
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            Item {
                width: mainColumn.availableWidth
                implicitHeight: content.implicitHeight + 60

                ColumnLayout {
                    id: content
                    x: Math.max(50, (parent.width - width) / 2)
                    y: 30
                    width: Math.min(650, parent.width - 100)
                    spacing: 24

                    // Made only where it shows: a hidden control still reaches the accessibility tree.
                    Loader {
                        id: backButton
                        active: flow.step > 0
                        visible: active
                        sourceComponent: AbstractButton {
                            id: back
                            objectName: "backButton"
                            text: guide.tr(QT_TRANSLATE_NOOP("Localizable", "返回"))
                            Accessible.name: text
                            Accessible.onPressAction: clicked()
                            onClicked: flow.goBack()
                            contentItem: Row {
                                spacing: 4
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 12
                                    height: 12
                                    sourceSize: Qt.size(12 * Screen.devicePixelRatio, 12 * Screen.devicePixelRatio)
                                    source: "image://sovri-glyph/symbols/chevron.left?color=" + encodeURIComponent(SovriTheme.accentText)
                                }
                                Text {
                                    text: back.text
                                    textFormat: Text.PlainText
                                    font: SovriTheme.bodyFont
                                    color: SovriTheme.accentText
                                }
                            }
                            background: Item {}
                        }
                    }

                    Text {
                        id: heading
                        objectName: "stepTitle"
                        Layout.fillWidth: true
                        text: guide.tr(flow.stepTitle)
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: SovriTheme.fontFamily
                        font.pixelSize: 24
                        font.weight: Font.DemiBold
                        font.letterSpacing: -0.15
                        color: SovriTheme.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }

                    // The page at its own height; the column is at least 520 points high.
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(pageLoader.implicitHeight,
                                                         520 - 60 - 24 * 3 - heading.height - footer.height
                                                         - (backButton.visible ? backButton.height + 24 : 0))
                        Loader {
                            id: pageLoader
                            objectName: "onboardingPage"
                            width: parent.width
                            onLoaded: {
                                // The practice editor takes the keyboard as its page shows.
                                if (flow.stepName === "dictation")
                                    flow.editorFocused = true
                                if (!App.accessibility.reduceMotion)
                                    fadeIn.restart()
                            }
                            NumberAnimation {
                                id: fadeIn
                                target: pageLoader
                                property: "opacity"
                                from: 0
                                to: 1
                                duration: 200
                                easing.type: Easing.InOutQuad
                            }
                        }
                    }

                    RowLayout {
                        id: footer
                        objectName: "onboardingFooter"
                        Layout.fillWidth: true
                        spacing: 12

                        Row {
                            visible: flow.blockingHint !== null && flow.blockingHint !== undefined
                            spacing: 5
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 13
                                height: 13
                                sourceSize: Qt.size(13 * Screen.devicePixelRatio, 13 * Screen.devicePixelRatio)
                                source: "image://sovri-glyph/symbols/exclamationmark.circle.fill?color=" + encodeURIComponent(SovriTheme.orange)
                            }
                            Text {
                                objectName: "blockingHint"
                                text: flow.blockingHint ? guide.tr(flow.blockingHint) : ""
                                textFormat: Text.PlainText
                                font: SovriTheme.captionFont
                                color: SovriTheme.orange
                            }
                        }
                        Item { Layout.fillWidth: true }
                        SovriButton {
                            objectName: "primaryButton"
                            kind: "primary"
                            text: guide.tr(flow.primaryButtonTitle)
                            enabled: flow.isPrimaryEnabled
                            onClicked: flow.advance()
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "onboardingSideColumn"
            anchors.left: mainColumn.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            color: SovriTheme.backdrop
            Accessible.ignored: true

            Column {
                anchors.centerIn: parent
                spacing: 14
                OnboardingIconView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: flow.stepIcon
                    size: 40
                    color: SovriTheme.accent
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: guide.tr(flow.stepShortTitle)
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textSecondary
                }
            }
        }
    }
}
