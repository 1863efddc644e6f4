import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri
import Sovri.Kit

// The main window's left column: the word mark, the four destinations with their counts, the AI
// status card, the settings and update buttons and the version. It keeps no state: the selection
// is the session's destination.
Item {
    id: sidebar

    readonly property string uiLocale: Localization.locale
    // Fixed, so that a change of a count rebuilds no row.
    readonly property var rows: [
        { destination: "home", key: QT_TRANSLATE_NOOP("Localizable", "首页"), glyph: "home" },
        { destination: "history", key: QT_TRANSLATE_NOOP("Localizable", "历史"), glyph: "history" },
        { destination: "dictionary", key: QT_TRANSLATE_NOOP("Localizable", "词典"), glyph: "dictionary" },
        { destination: "appTones", key: QT_TRANSLATE_NOOP("Localizable", "应用语气"), glyph: "tones" }
    ]

    // The badge of a row: every stored history entry, the dictionary's entries, the app tones;
    // 0 shows none.
    function countOf(destination) {
        switch (destination) {
        case "history": return Session.historyUsageCount
        case "dictionary": return Session.dictionaryEntries.count
        case "appTones": return Session.preferences.appToneProfiles.length
        default: return 0
        }
    }

    // A glyph by its raw value. (The enumeration's names do not reach this module's views: its
    // singleton answers them with undefined.)
    function glyphNamed(raw) {
        for (let glyph = 0; SovriGlyph.imageNameOf(glyph) !== ""; ++glyph) {
            if (SovriGlyph.imageNameOf(glyph) === "glyph-" + raw)
                return glyph
        }
        return 0
    }

    // The settings window on `tab`, written only when it differs.
    function openSettings(tab) {
        if (Session.settingsTab !== tab)
            Session.settingsTab = tab
        App.showSettings()
    }

    implicitWidth: 220

    SovriWordmark {
        id: wordmark
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.topMargin: 4
        markHeight: 18
    }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.top: wordmark.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: footer.top
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        clip: true
        spacing: 2
        keyNavigationEnabled: true
        focus: true
        boundsBehavior: Flickable.StopAtBounds
        model: sidebar.rows
        Accessible.role: Accessible.List
        Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "导航"), sidebar.uiLocale)

        // The selection is the destination both ways: up and down set it, a change from elsewhere
        // moves the current row.
        function follow() {
            currentIndex = sidebar.rows.findIndex(row => row.destination === Session.destination)
        }
        Component.onCompleted: follow()
        Connections {
            target: Session
            function onDestinationChanged() { list.follow() }
        }
        onCurrentIndexChanged: {
            if (currentIndex >= 0 && sidebar.rows[currentIndex].destination !== Session.destination)
                Session.destination = sidebar.rows[currentIndex].destination
        }

        delegate: T.ItemDelegate {
            id: row

            required property var modelData
            required property int index
            readonly property bool selected: Session.destination === modelData.destination

            objectName: "sidebarRow-" + modelData.destination
            width: ListView.view.width
            implicitHeight: 30
            leftPadding: 10
            rightPadding: 10
            hoverEnabled: true
            text: Localization.text(modelData.key, sidebar.uiLocale)
            highlighted: selected
            Accessible.role: Accessible.ListItem
            Accessible.name: text
            Accessible.selected: selected
            Accessible.selectable: true
            // Assistive technology's press: Qt 6.4 hands it to the handler, not to the button.
            Accessible.onPressAction: row.clicked()
            onClicked: {
                if (Session.destination !== modelData.destination)
                    Session.destination = modelData.destination
            }

            contentItem: RowLayout {
                spacing: 8
                SovriGlyphView {
                    glyph: sidebar.glyphNamed(row.modelData.glyph)
                    size: 16
                    accentCursor: true
                    color: row.selected ? SovriTheme.textPrimary : SovriTheme.textSecondary
                }
                Text {
                    Layout.fillWidth: true
                    text: row.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: SovriTheme.bodyFont.family
                    font.pixelSize: SovriTheme.bodyFont.pixelSize
                    font.letterSpacing: -0.15
                    font.weight: row.selected ? Font.Medium : Font.Normal
                    color: SovriTheme.textPrimary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "badge"
                    readonly property int count: sidebar.countOf(row.modelData.destination)
                    visible: count > 0
                    text: Number(count).toLocaleString(Qt.locale(sidebar.uiLocale), "f", 0)
                    textFormat: Text.PlainText
                    font.family: SovriTheme.captionFont.family
                    font.pixelSize: SovriTheme.captionFont.pixelSize
                    font.weight: SovriTheme.captionFont.weight
                    font.letterSpacing: -0.15
                    color: SovriTheme.textSecondary
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                radius: 6
                color: row.selected ? SovriTheme.hoverBackground
                                    : row.hovered ? SovriTheme.fillSubtle : "transparent"
            }
        }
    }

    ColumnLayout {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 10
        spacing: 6

        T.AbstractButton {
            id: card
            objectName: "intelligenceCard"
            readonly property var summary: Session.intelligenceSummary

            Layout.fillWidth: true
            leftPadding: 10
            rightPadding: 10
            topPadding: 8
            bottomPadding: 8
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            Accessible.role: Accessible.Button
            Accessible.name: summary.title + " · " + summary.detail
            Accessible.onPressAction: card.clicked()
            onClicked: sidebar.openSettings("intelligence")

            contentItem: RowLayout {
                spacing: 8
                SovriStatusDot {
                    objectName: "intelligenceDot"
                    color: card.summary.isActive ? SovriTheme.success : SovriTheme.warning
                }
                Text {
                    objectName: "intelligenceText"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 0
                    textFormat: Text.StyledText
                    // Both parts are ours or a provider's display name; escaped all the same.
                    text: "<b>" + sidebar.escaped(card.summary.title) + "</b><font color=\""
                          + SovriTheme.textSecondary + "\"> · " + sidebar.escaped(card.summary.detail) + "</font>"
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    font.family: SovriTheme.footnoteFont.family
                    font.pixelSize: SovriTheme.footnoteFont.pixelSize
                    font.weight: SovriTheme.footnoteFont.weight
                    font.letterSpacing: -0.15
                    color: SovriTheme.textPrimary
                    Accessible.ignored: true
                }
            }
            background: Rectangle {
                radius: 10
                antialiasing: true
                color: Qt.rgba(SovriTheme.textPrimary.r, SovriTheme.textPrimary.g, SovriTheme.textPrimary.b, 0.06)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            spacing: 4

            SovriIconButton {
                id: gear
                objectName: "settingsButton"
                glyph: sidebar.glyphNamed("general")
                help: Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), sidebar.uiLocale)
                onClicked: sidebar.openSettings("general")
            }
            SovriIconButton {
                id: updateButton
                objectName: "updateButton"
                visible: Updates.updateAvailable
                glyph: sidebar.glyphNamed("update")
                help: Localization.text(QT_TRANSLATE_NOOP("Localizable", "发现新版本，立即下载"), sidebar.uiLocale)
                onClicked: {
                    if (Updates.isRunning)
                        App.checkForUpdates()
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "version"
                text: Session.appShortVersionString
                textFormat: Text.PlainText
                font.family: SovriTheme.captionFont.family
                font.pixelSize: SovriTheme.captionFont.pixelSize
                font.weight: SovriTheme.captionFont.weight
                font.letterSpacing: -0.15
                color: SovriTheme.textMuted
            }
        }
    }

    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }
}
