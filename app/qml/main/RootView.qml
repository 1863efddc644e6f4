import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The main window's content: the toolbar, the sidebar beside the page of the session's
// destination, the first-run guide over both, the session's two alerts, and in the panel-only
// fixture the HUD or the panel alone. Everything shown is the session's; it keeps no state.
Item {
    id: root

    readonly property string uiLocale: Localization.locale
    readonly property bool reduceMotion: App.accessibility.reduceMotion
    readonly property bool onboarding: Session.isOnboardingPresented
    readonly property bool panelOnly: Session.isPanelOnlyVisualFixture
    readonly property string presentation: Session.visualFixturePresentation === null
                                           || Session.visualFixturePresentation === undefined
                                           ? "" : Session.visualFixturePresentation

    // The page of each destination (its case name), a file under app/qml/. A page is an Item; its
    // `toolbarContent` component, when it has one, shows in the toolbar. A destination without a
    // page shows an empty slot.
    readonly property var pages: ({
        "home": "../home/HomeView.qml",
        "history": "../history/HistoryView.qml",
        "dictionary": "../dictionary/DictionaryView.qml",
        "appTones": "../tones/AppTonesView.qml"
    })
    // The navigation title of each destination: the toolbar's leading label and the page's
    // accessible name.
    readonly property var titles: ({
        "home": QT_TRANSLATE_NOOP("Localizable", "首页"),
        "history": QT_TRANSLATE_NOOP("Localizable", "历史"),
        "dictionary": QT_TRANSLATE_NOOP("Localizable", "词典"),
        "appTones": QT_TRANSLATE_NOOP("Localizable", "应用语气")
    })
    readonly property string pageTitle: titles[Session.destination] === undefined
                                        ? "" : Localization.text(titles[Session.destination], uiLocale)
    // The first-run guide, laid over everything while onboarding is presented.
    property url onboardingSource: Qt.resolvedUrl("../onboarding/OnboardingView.qml")
    readonly property Item page: detail.item
    // Whether the window has been shown once: the hand-offs below act on changes after that.
    property bool shown: false

    // 1 while the guide shows, animated between (the split view's input and the toolbar follow
    // at once).
    property real guideAmount: onboarding ? 1 : 0
    Behavior on guideAmount {
        enabled: !root.reduceMotion
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }

    function handOffFixture() {
        if (root.presentation.startsWith("settings-"))
            App.showSettings()
    }

    Connections {
        target: root.Window.window

        function onVisibleChanged() {
            if (root.Window.window.visible && !root.shown) {
                root.shown = true
                root.handOffFixture()
            }
        }
    }
    Connections {
        target: Session

        function onVisualFixturePresentationChanged() {
            if (root.shown)
                root.handOffFixture()
        }
        // The start-up's value counts as the one at the first show: a window the user closed
        // meanwhile stays closed.
        function onIsOnboardingPresentedChanged() {
            if (root.shown && Session.hasFinishedStartup && Session.isOnboardingPresented)
                App.showMainWindow()
        }
    }
    Component.onCompleted: {
        if (root.Window.window && root.Window.window.visible) {
            root.shown = true
            root.handOffFixture()
        }
    }

    // ---- Normal mode

    // Out of the item tree while the guide covers it, as the split view below.
    ToolBar {
        id: toolbar
        objectName: "toolbar"
        parent: root.onboarding && root.guideAmount >= 1 ? null : root
        x: 0
        y: 0
        width: root.width
        visible: !root.onboarding && !root.panelOnly
        height: visible ? 44 : 0
        background: Rectangle {
            color: SovriTheme.windowBackground
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: SovriTheme.border
            }
        }

        Text {
            id: toolbarTitle
            objectName: "toolbarTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: sidebar.width + 20
            text: root.pageTitle
            textFormat: Text.PlainText
            font.family: SovriTheme.headlineFont.family
            font.pixelSize: SovriTheme.headlineFont.pixelSize
            font.weight: SovriTheme.headlineFont.weight
            font.letterSpacing: -0.15
            color: SovriTheme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Loader {
            id: toolbarItems
            objectName: "toolbarItems"
            // The room right of the title, which a page's items may fit themselves into.
            readonly property real availableWidth: Math.max(0, toolbar.width - toolbarTitle.x
                                                             - toolbarTitle.implicitWidth - 16 - 12)
            anchors.verticalCenter: parent.verticalCenter
            // Centred over the page, never over the title.
            x: Math.max(toolbarTitle.x + toolbarTitle.implicitWidth + 16,
                        sidebar.width + (toolbar.width - sidebar.width - width) / 2)
            sourceComponent: root.page && root.page.toolbarContent !== undefined ? root.page.toolbarContent : null
        }
    }

    // Out of the item tree while the guide covers it: Qt Quick lists hidden and ignored items'
    // children to assistive technology, so only a detached split view is missing from it. Kept
    // alive, with its page.
    Item {
        id: splitHolder
        parent: root.onboarding && root.guideAmount >= 1 ? null : root
        x: 0
        y: toolbar.height
        width: root.width
        height: root.height - toolbar.height
        visible: !root.panelOnly

        SplitView {
            id: split
            objectName: "split"
            anchors.fill: parent
            enabled: !root.onboarding
            Accessible.ignored: root.onboarding
            orientation: Qt.Horizontal

            handle: Rectangle {
                implicitWidth: 1
                color: SovriTheme.border
            }

            SidebarView {
                id: sidebar
                SplitView.minimumWidth: 200
                SplitView.preferredWidth: 220
                SplitView.maximumWidth: 260
            }

            Loader {
                id: detail
                objectName: "detail"
                SplitView.fillWidth: true
                source: root.pages[Session.destination] === undefined ? "" : Qt.resolvedUrl(root.pages[Session.destination])
                Accessible.role: Accessible.Pane
                Accessible.name: root.pageTitle
            }
        }
    }

    Loader {
        id: guide
        objectName: "guide"
        anchors.fill: parent
        z: 10
        active: !root.panelOnly && (root.onboarding || root.guideAmount > 0)
        // Fading out, it lets the clicks through to the content it uncovers.
        enabled: root.onboarding
        source: root.onboardingSource
        opacity: root.guideAmount
        scale: root.reduceMotion ? 1 : 0.985 + 0.015 * root.guideAmount
        transformOrigin: Item.Center
    }

    // ---- Panel-only fixture mode

    Rectangle {
        anchors.fill: parent
        visible: root.panelOnly
        color: SovriTheme.windowBackground

        Item {
            objectName: "hudFrame"
            anchors.centerIn: parent
            width: 750
            height: 500
            visible: root.panelOnly && root.presentation.startsWith("hud-")

            Loader {
                anchors.centerIn: parent
                active: parent.visible
                sourceComponent: CaptureHUD { session: Session }
            }
        }
        Loader {
            objectName: "panelFrame"
            anchors.centerIn: parent
            // The tray panel's view of the "menubar-panel" fixture presentations, with its chrome.
            active: root.panelOnly && root.presentation.startsWith("menubar-panel")
            sourceComponent: MenuBarPanelView { drawsChrome: true }
        }
    }

    // ---- Alerts: the consent first, an error waits until it closes

    ConsentDialog {
        id: consent
        uiLocale: root.uiLocale
    }
    ErrorDialog {
        id: errorAlert
        uiLocale: root.uiLocale
        waiting: consent.visible
    }
}
