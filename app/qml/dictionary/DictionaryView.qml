import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The dictionary page: the entries as a sortable table with multiple selection, narrowed by the
// scope and the session's search text; the learned suggestions in the fifth scope; the editor
// sheet, the deletion confirmation and the CSV exchange. All changes go through the session.
Item {
    id: page
    objectName: "dictionaryPage"

    readonly property string uiLocale: Localization.locale
    // "" while no editor is shown, "new", or the id of the entry edited.
    property string editorTarget: ""
    // Ids waiting for the deletion confirmation.
    property var pendingDeletion: []
    readonly property bool hasSearch: Session.dictionarySearch.length > 0
    readonly property var scopes: [
        ["all", QT_TRANSLATE_NOOP("Localizable", "全部")],
        ["learned", QT_TRANSLATE_NOOP("Localizable", "自动学习")],
        ["manual", QT_TRANSLATE_NOOP("Localizable", "手动")],
        ["snippets", QT_TRANSLATE_NOOP("Localizable", "快捷语")],
        ["suggestions", QT_TRANSLATE_NOOP("Localizable", "建议")]
    ]
    readonly property alias table: tableModel
    readonly property alias csvExchange: csv

    function t(key) { return Localization.text(key, page.uiLocale) }
    function sourceTitle(kind) {
        return kind === "learned" ? t(QT_TRANSLATE_NOOP("Localizable", "自动学习"))
             : kind === "term" ? t(QT_TRANSLATE_NOOP("Localizable", "手动"))
             : t(QT_TRANSLATE_NOOP("Localizable", "快捷语"))
    }
    function openEditor(target) {
        page.editorTarget = ""
        page.editorTarget = target
    }
    // The primary action (double-click, Return) on a set of ids: the editor for exactly one.
    function primaryAction(ids) {
        const entries = tableModel.entriesFor(ids)
        if (ids.length === 1 && entries.length === 1)
            openEditor(entries[0].entryID)
    }
    function requestDeletion(ids) {
        const entries = tableModel.entriesFor(ids)
        if (entries.length === 0)
            return
        page.pendingDeletion = entries.map(e => e.entryID)
        deleteDialog.open()
    }
    function confirmDeletion() {
        const ids = page.pendingDeletion
        Session.deleteDictionaryEntries(ids)
        tableModel.deselect(ids)
        page.pendingDeletion = []
        deleteDialog.close()
    }

    Component.onCompleted: {
        Session.refreshApplicationCatalog()
        if (Session.visualFixturePresentation === "dictionary-suggestions")
            tableModel.scope = "suggestions"
    }

    DictionaryTableModel {
        id: tableModel
        session: Session
    }
    DictionaryCSVExchange {
        id: csv
        session: Session
        onImportStateChanged: if (importedLines > 0) importResultTimer.restart()
    }
    Timer {
        id: importResultTimer
        interval: 4000
    }

    // The header ToolBar's items.
    property Component toolbarContent: Component {
        RowLayout {
            // Short of room (a narrow window, long counts), the search field and then the scope
            // picker give way, so that "新建" stays in the window.
            width: parent && parent.availableWidth !== undefined ? Math.min(implicitWidth, parent.availableWidth)
                                                                 : implicitWidth
            spacing: 8

            TextField {
                id: searchField
                objectName: "dictionarySearchField"
                Layout.fillWidth: true
                Layout.minimumWidth: 110
                Layout.preferredWidth: 200
                Layout.maximumWidth: 200
                placeholderText: page.t(QT_TRANSLATE_NOOP("Localizable", "搜索词典"))
                text: Session.dictionarySearch
                onTextEdited: Session.dictionarySearch = text
                color: SovriTheme.textPrimary
                placeholderTextColor: SovriTheme.textTertiary
                font: SovriTheme.bodyFont
                background: Rectangle {
                    radius: 6
                    color: SovriTheme.fillSubtle
                    border.width: 1
                    border.color: searchField.activeFocus ? SovriTheme.accent : SovriTheme.border
                }
            }
            Item { Layout.fillWidth: true }
            // The scope picker: title and count of each scope. Narrowed, its segments lose their
            // padding first, then their labels shrink, down to 10 pixels.
            Rectangle {
                id: scopePicker
                objectName: "dictionaryScopePicker"
                readonly property var labelWidths: page.scopes.map(scope => Math.ceil(segmentMetrics.advanceWidth(
                    page.t(scope[1]) + " " + (tableModel.scopeCounts[scope[0]] ?? 0))))
                readonly property real labelsWidth: labelWidths.reduce((sum, w) => sum + w, 0)
                readonly property real chrome: 4 + scopeRow.spacing * (page.scopes.length - 1)
                readonly property real inner: width - chrome
                // Each segment's padding and the labels' share of their natural width.
                readonly property real padding: Math.max(8, Math.min(20, (inner - labelsWidth) / page.scopes.length))
                readonly property real labelScale: Math.min(1, (inner - padding * page.scopes.length) / labelsWidth)
                readonly property real naturalWidth: labelsWidth + 20 * page.scopes.length + chrome
                implicitWidth: naturalWidth
                implicitHeight: 28
                Layout.fillWidth: true
                Layout.preferredWidth: naturalWidth
                Layout.maximumWidth: naturalWidth
                Layout.minimumWidth: labelsWidth * 10 / SovriTheme.bodyMediumFont.pixelSize
                    + 8 * page.scopes.length + chrome
                radius: 7
                color: SovriTheme.controlFill
                Accessible.role: Accessible.PageTabList
                Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "词条来源"))
                // The selected segment's font, the wider of the two.
                FontMetrics {
                    id: segmentMetrics
                    font: SovriTheme.bodyMediumFont
                }
                Row {
                    id: scopeRow
                    anchors.centerIn: parent
                    spacing: 2
                    Repeater {
                        model: page.scopes
                        delegate: AbstractButton {
                            id: segment
                            required property var modelData
                            readonly property bool selected: tableModel.scope === modelData[0]
                            objectName: "scope-" + modelData[0]
                            required property int index
                            text: page.t(modelData[1]) + " " + (tableModel.scopeCounts[modelData[0]] ?? 0)
                            implicitHeight: 24
                            implicitWidth: Math.floor(scopePicker.labelWidths[index] * scopePicker.labelScale
                                                      + scopePicker.padding)
                            checkable: true
                            checked: selected
                            Accessible.role: Accessible.PageTab
                            Accessible.name: text
                            Accessible.onPressAction: tableModel.scope = modelData[0]
                            onClicked: tableModel.scope = modelData[0]
                            background: Rectangle {
                                radius: 5
                                color: segment.selected ? SovriTheme.cardBackground : "transparent"
                                border.width: segment.selected ? 1 : 0
                                border.color: SovriTheme.border
                            }
                            contentItem: Text {
                                id: label
                                text: segment.text
                                textFormat: Text.PlainText
                                font: segment.selected ? SovriTheme.bodyMediumFont : SovriTheme.bodyFont
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 10
                                color: segment.selected ? SovriTheme.textPrimary : SovriTheme.textSecondary
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            // The history scan, in the suggestions scope only.
            SovriButton {
                objectName: "scanButton"
                visible: tableModel.scope === "suggestions" && !Session.dictionarySuggestionScan
                kind: "secondary"
                text: page.t(QT_TRANSLATE_NOOP("Localizable", "从历史找词"))
                enabled: Session.isAIProcessingAvailable
                onClicked: Session.startDictionarySuggestionScan()
            }
            RowLayout {
                visible: tableModel.scope === "suggestions" && !!Session.dictionarySuggestionScan
                spacing: 8
                ProgressBar {
                    objectName: "scanProgress"
                    Layout.preferredWidth: 96
                    from: 0
                    to: Session.dictionarySuggestionScan ? Math.max(1, Session.dictionarySuggestionScan.total) : 1
                    value: Session.dictionarySuggestionScan ? Session.dictionarySuggestionScan.processed : 0
                }
                SovriButton {
                    objectName: "stopScanButton"
                    kind: "secondary"
                    text: page.t(QT_TRANSLATE_NOOP("Localizable", "停止"))
                    onClicked: Session.stopDictionarySuggestionScan()
                }
            }
            SovriIconButton {
                id: moreButton
                objectName: "dictionaryMoreButton"
                systemName: "ellipsis"
                help: page.t(QT_TRANSLATE_NOOP("Localizable", "更多"))
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
            }
            SovriButton {
                objectName: "newEntryButton"
                kind: "primary"
                text: page.t(QT_TRANSLATE_NOOP("Localizable", "新建"))
                onClicked: page.openEditor("new")
            }
        }
    }

    Menu {
        id: moreMenu
        MenuItem {
            objectName: "importCSVItem"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "导入 CSV…"))
            enabled: !csv.isChoosing
            // The desktop's chooser; the dialog below where none answers. Titled without the
            // item's ellipsis.
            onTriggered: csv.chooseImportFile(page.Window.window, text.replace(/…$/, ""),
                                              page.t(QT_TRANSLATE_NOOP("Localizable", "CSV 或文本文件")))
            Accessible.onPressAction: { moreMenu.close(); triggered() }
        }
        MenuItem {
            objectName: "exportCSVItem"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "导出 CSV…"))
            enabled: (tableModel.scopeCounts["all"] ?? 0) > 0
            onTriggered: exportDialog.open()
            Accessible.onPressAction: { moreMenu.close(); triggered() }
        }
    }
    Connections {
        target: csv
        function onFallbackRequested(folder) {
            importDialog.currentFolder = folder
            importDialog.open()
        }
    }
    FileDialog {
        id: importDialog
        objectName: "importDialog"
        fileMode: FileDialog.OpenFile
        nameFilters: [page.t(QT_TRANSLATE_NOOP("Localizable", "CSV 或文本文件")) + " (*.csv *.txt)"]
        onAccepted: csv.importFile(selectedFile)
    }
    FileDialog {
        id: exportDialog
        fileMode: FileDialog.SaveFile
        nameFilters: ["CSV (*.csv)"]
        defaultSuffix: "csv"
        onVisibleChanged: if (visible) selectedFile = currentFolder + "/" + page.t(QT_TRANSLATE_NOOP("Localizable", "词典")) + ".csv"
        onAccepted: csv.exportFile(selectedFile)
    }

    Rectangle {
        anchors.fill: parent
        color: SovriTheme.windowBackground
    }

    // ---- The suggestions scope
    Item {
        anchors.fill: parent
        visible: tableModel.scope === "suggestions"

        ListView {
            id: suggestionList
            objectName: "suggestionList"
            anchors.fill: parent
            anchors.margins: 16
            visible: count > 0
            clip: true
            spacing: 4
            model: tableModel.suggestionRows
            delegate: Rectangle {
                id: suggestionRow
                required property var modelData
                width: ListView.view.width
                height: 40
                radius: 8
                color: SovriTheme.cardBackground
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    anchors.topMargin: 2
                    anchors.bottomMargin: 2
                    spacing: 8
                    Text {
                        text: suggestionRow.modelData.phrase
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                        elide: Text.ElideRight
                        Layout.maximumWidth: 240
                    }
                    Image {
                        Accessible.ignored: true
                        sourceSize: Qt.size(12, 12)
                        source: "image://sovri-glyph/symbols/arrow.right?color=" + encodeURIComponent(SovriTheme.textSecondary)
                    }
                    Text {
                        text: suggestionRow.modelData.replacement
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyMediumFont
                        color: SovriTheme.textPrimary
                        elide: Text.ElideRight
                        Layout.maximumWidth: 320
                    }
                    Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }
                    Text {
                        text: "×" + suggestionRow.modelData.occurrences
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textSecondary
                    }
                    SovriButton {
                        objectName: "acceptSuggestion"
                        kind: "primary"
                        text: page.t(QT_TRANSLATE_NOOP("Localizable", "加入"))
                        onClicked: Session.acceptDictionarySuggestion(suggestionRow.modelData.suggestionID)
                    }
                    SovriButton {
                        objectName: "ignoreSuggestion"
                        kind: "secondary"
                        text: page.t(QT_TRANSLATE_NOOP("Localizable", "忽略"))
                        onClicked: Session.ignoreDictionarySuggestion(suggestionRow.modelData.suggestionID)
                    }
                }
            }
        }
        SovriEmptyState {
            objectName: "suggestionsEmptyState"
            anchors.fill: parent
            visible: suggestionList.count === 0
            reduceMotion: App.accessibility.reduceMotion
            title: page.hasSearch && (tableModel.scopeCounts["suggestions"] ?? 0) > 0
                   ? page.t(QT_TRANSLATE_NOOP("Localizable", "没有匹配词语"))
                   : Session.isAIProcessingAvailable ? page.t(QT_TRANSLATE_NOOP("Localizable", "还没有建议"))
                                                      : page.t(QT_TRANSLATE_NOOP("Localizable", "需要启用 AI"))
        }
    }

    // ---- The entries
    SovriEmptyState {
        objectName: "dictionaryEmptyState"
        anchors.fill: parent
        visible: tableModel.scope !== "suggestions" && tableModel.displayedCount === 0
        reduceMotion: App.accessibility.reduceMotion
        title: page.hasSearch ? page.t(QT_TRANSLATE_NOOP("Localizable", "没有匹配词语"))
                              : page.t(QT_TRANSLATE_NOOP("Localizable", "建立您的个人词典"))
        hint: page.hasSearch ? page.t(QT_TRANSLATE_NOOP("Localizable", "尝试新的关键词，或清空当前搜索。"))
                             : page.t(QT_TRANSLATE_NOOP("Localizable", "添加姓名、品牌、缩写与专业术语，让每次听写更准确。"))
    }

    Rectangle {
        id: tableCard
        anchors.fill: parent
        anchors.margins: 16
        visible: tableModel.scope !== "suggestions" && tableModel.displayedCount > 0
        radius: 10
        color: SovriTheme.cardBackground
        border.width: 1
        border.color: SovriTheme.border
        clip: true

        // Minimum and ideal widths of 听到, 写成, 范围, 来源, 使用; the rest of the width goes to the
        // first two.
        readonly property var minimumWidths: [100, 140, 90, 64, 48]
        readonly property var idealWidths: [180, 260, 140, 84, 60]
        function columnWidth(column) {
            return Math.floor(idealColumnWidth(column))
        }
        function idealColumnWidth(column) {
            const available = tableView.width
            const ideal = idealWidths.reduce((a, b) => a + b, 0)
            if (available <= 0)
                return idealWidths[column]
            if (available >= ideal) {
                const extra = available - ideal
                return idealWidths[column] + (column === 0 ? extra * 0.4 : column === 1 ? extra * 0.6 : 0)
            }
            return Math.max(minimumWidths[column], idealWidths[column] * available / ideal)
        }
        readonly property var headers: [
            QT_TRANSLATE_NOOP("Localizable", "听到"), QT_TRANSLATE_NOOP("Localizable", "写成"),
            QT_TRANSLATE_NOOP("Localizable", "范围"), QT_TRANSLATE_NOOP("Localizable", "来源"),
            QT_TRANSLATE_NOOP("Localizable", "使用")
        ]

        HorizontalHeaderView {
            id: header
            objectName: "dictionaryHeader"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            anchors.topMargin: 1
            syncView: tableView
            clip: true
            delegate: Rectangle {
                id: headerCell
                required property int index
                implicitHeight: 30
                implicitWidth: 80
                color: SovriTheme.cardBackground
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: SovriTheme.border
                }
                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: Text.AlignVCenter
                    horizontalAlignment: headerCell.index === 4 ? Text.AlignRight : Text.AlignLeft
                    text: page.t(tableCard.headers[headerCell.index])
                          + (tableModel.sortColumn === headerCell.index ? (tableModel.sortAscending ? " ▲" : " ▼") : "")
                    textFormat: Text.PlainText
                    font: SovriTheme.labelFont
                    color: SovriTheme.textSecondary
                    elide: Text.ElideRight
                }
                TapHandler {
                    onTapped: tableModel.sortBy(headerCell.index)
                }
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: page.t(tableCard.headers[headerCell.index])
                Accessible.onPressAction: tableModel.sortBy(headerCell.index)
            }
        }

        TableView {
            id: tableView
            objectName: "dictionaryTable"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: parent.bottom
            anchors.margins: 1
            clip: true
            focus: true
            boundsBehavior: Flickable.StopAtBounds
            model: tableModel
            columnWidthProvider: function (column) { return tableCard.columnWidth(column) }
            onWidthChanged: forceLayout()
            ScrollBar.vertical: ScrollBar {}
            Accessible.role: Accessible.Table
            Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "词典"))

            Keys.onDeletePressed: page.requestDeletion(tableModel.selectedIDs)
            Keys.onReturnPressed: page.primaryAction(tableModel.selectedIDs)
            Keys.onEnterPressed: page.primaryAction(tableModel.selectedIDs)

            delegate: Rectangle {
                id: cell
                required property int row
                required property int column
                required property string display
                required property string entryID
                required property string kind
                required property bool isRecentlyLearned
                required property bool isSelected
                required property string bundleIdentifier
                required property string scopeTitle

                objectName: "cell-" + row + "-" + column
                implicitHeight: 32
                color: isSelected ? SovriTheme.accentTint : (row % 2 ? SovriTheme.fillSubtle : SovriTheme.cardBackground)
                Accessible.role: Accessible.Cell
                Accessible.name: column === 2 && bundleIdentifier !== "" ? scopeTitle
                               : column === 2 ? page.t(QT_TRANSLATE_NOOP("Localizable", "全局"))
                               : column === 3 ? page.sourceTitle(kind) : display
                Accessible.selected: isSelected
                // The row's menu (edit, promote, delete) for assistive technology.
                Accessible.onPressAction: {
                    if (!isSelected)
                        tableModel.clickRow(row, 0)
                    rowMenu.targets = tableModel.menuTargets(row)
                    rowMenu.popup(cell, 0, cell.height)
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 6

                    SovriAppIcon {
                        visible: cell.column === 2 && cell.bundleIdentifier !== ""
                        bundleIdentifier: cell.bundleIdentifier
                        name: cell.scopeTitle
                        size: 16
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                    }
                    Item { visible: cell.column === 4; Layout.fillWidth: true }
                    Text {
                        Layout.fillHeight: true
                        Layout.maximumWidth: cell.width - 20 - (cell.column === 2 ? 22 : 0) - (badgeBox.visible ? 36 : 0)
                        verticalAlignment: Text.AlignVCenter
                        text: cell.column === 2 ? (cell.bundleIdentifier !== "" ? cell.scopeTitle
                                                                                 : page.t(QT_TRANSLATE_NOOP("Localizable", "全局")))
                            : cell.column === 3 ? page.sourceTitle(cell.kind)
                            : cell.display
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        horizontalAlignment: cell.column === 4 ? Text.AlignRight : Text.AlignLeft
                        font: cell.column === 1 && cell.kind === "snippet"
                              ? Qt.font({ family: "monospace", pixelSize: 12 })
                              : cell.column === 1 ? SovriTheme.bodyMediumFont : SovriTheme.bodyFont
                        color: (cell.column === 1 && cell.kind === "snippet") || cell.column >= 3
                               || (cell.column === 2 && cell.bundleIdentifier === "")
                               ? SovriTheme.textSecondary : SovriTheme.textPrimary
                    }
                    // "新": learned in the last seven days.
                    Rectangle {
                        id: badgeBox
                        visible: cell.column === 1 && cell.isRecentlyLearned
                        implicitWidth: badge.implicitWidth + 12
                        implicitHeight: badge.implicitHeight + 2
                        radius: height / 2
                        color: SovriTheme.accentTint
                        Accessible.role: Accessible.StaticText
                        Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "最近学到"))
                        Accessible.ignored: !visible
                        Text {
                            id: badge
                            anchors.centerIn: parent
                            text: page.t(QT_TRANSLATE_NOOP("Localizable", "新"))
                            textFormat: Text.PlainText
                            font.family: SovriTheme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: SovriTheme.accentText
                        }
                    }
                    Item { visible: cell.column !== 4; Layout.fillWidth: true }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onPressed: function (mouse) {
                        tableView.forceActiveFocus()
                        if (mouse.button === Qt.RightButton) {
                            rowMenu.targets = tableModel.menuTargets(cell.row)
                            rowMenu.popup()
                        } else {
                            tableModel.clickRow(cell.row, mouse.modifiers)
                        }
                    }
                    onDoubleClicked: function (mouse) {
                        if (mouse.button === Qt.LeftButton)
                            page.primaryAction([cell.entryID])
                    }
                }
            }
        }
    }

    // A CSV import while it runs, and for a moment after it how many lines it brought in; its
    // failures go to the session's error banner. Nothing here blocks the page.
    Rectangle {
        objectName: "importStatus"
        visible: csv.importingLines > 0 || importResultTimer.running
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        width: importRow.implicitWidth + 24
        height: 32
        radius: 8
        color: SovriTheme.cardBackground
        border.width: 1
        border.color: SovriTheme.border
        Accessible.role: Accessible.StatusBar
        Accessible.name: importStatusText.text
        RowLayout {
            id: importRow
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                visible: csv.importingLines > 0
                running: visible
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                padding: 0
            }
            Text {
                id: importStatusText
                objectName: "importStatusText"
                text: csv.importingLines > 0
                      ? page.t(QT_TRANSLATE_NOOP("Localizable", "正在导入 %1 行…")).arg(csv.importingLines)
                      : page.t(QT_TRANSLATE_NOOP("Localizable", "已导入 %1 行")).arg(csv.importedLines)
                textFormat: Text.PlainText
                font: SovriTheme.bodyFont
                color: SovriTheme.textPrimary
            }
        }
    }

    // The menu of a row or of the selection it belongs to.
    Menu {
        id: rowMenu
        objectName: "dictionaryRowMenu"
        property var targets: []
        readonly property var items: tableModel.entriesFor(targets)
        MenuItem {
            objectName: "editItem"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "编辑"))
            visible: rowMenu.items.length === 1
            height: visible ? implicitHeight : 0
            onTriggered: page.openEditor(rowMenu.items[0].entryID)
            // A menu item's press through assistive technology does nothing by itself.
            Accessible.onPressAction: { rowMenu.close(); triggered() }
        }
        MenuItem {
            objectName: "promoteItem"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "提升为全局"))
            visible: tableModel.anyScoped(rowMenu.targets)
            height: visible ? implicitHeight : 0
            onTriggered: Session.promoteDictionaryEntriesToGlobal(rowMenu.targets)
            Accessible.onPressAction: { rowMenu.close(); triggered() }
        }
        MenuItem {
            objectName: "deleteItem"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "删除"))
            visible: rowMenu.items.length > 0
            height: visible ? implicitHeight : 0
            onTriggered: page.requestDeletion(rowMenu.targets)
            Accessible.onPressAction: { rowMenu.close(); triggered() }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteDialog"
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: 340
        closePolicy: Popup.CloseOnEscape
        title: page.pendingDeletion.length === 1 ? page.t(QT_TRANSLATE_NOOP("Localizable", "删除这个词语？"))
                                                 : page.t(QT_TRANSLATE_NOOP("Localizable", "删除 %1 个词条？"))
                                                       .arg(Number(page.pendingDeletion.length).toLocaleString(Qt.locale(page.uiLocale), "f", 0))
        onClosed: page.pendingDeletion = []
        background: Rectangle {
            radius: 12
            color: SovriTheme.cardBackground
            border.width: 1
            border.color: SovriTheme.border
        }
        header: Text {
            objectName: "deleteDialogTitle"
            text: deleteDialog.title
            textFormat: Text.PlainText
            font: SovriTheme.headlineFont
            color: SovriTheme.textPrimary
            padding: 20
            bottomPadding: 4
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "删除后无法恢复。"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
            wrapMode: Text.Wrap
        }
        leftPadding: 20
        rightPadding: 20
        footer: Item {
            implicitHeight: 56
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.top: parent.top
                anchors.topMargin: 12
                spacing: 8
                SovriButton {
                    objectName: "deleteCancelButton"
                    kind: "secondary"
                    text: page.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
                    onClicked: deleteDialog.close()
                }
                SovriButton {
                    objectName: "deleteConfirmButton"
                    kind: "destructive"
                    text: page.t(QT_TRANSLATE_NOOP("Localizable", "删除"))
                    onClicked: page.confirmDeletion()
                }
        
            }
        }
    }

    Loader {
        id: editorLoader
        active: page.editorTarget !== ""
        sourceComponent: DictionaryEditorSheet {
            target: page.editorTarget
            onClosed: page.editorTarget = ""
        }
        onLoaded: item.open()
    }
}
