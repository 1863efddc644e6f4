import QtQuick
import QtQuick.Controls
import Sovri.Kit

// Every kit component in every state, on the window background of the current theme. The test
// sets `language` ("zh" or "en") and the theme's inputs, then grabs the window. As a view does, the
// gallery hands the kit texts already in its language.
Rectangle {
    id: gallery
    property string language: "zh"
    function t(zh, en) { return language === "zh" ? zh : en }

    width: 980
    height: 840
    color: SovriTheme.windowBackground

    component Caption: Text {
        font: SovriTheme.footnoteFont
        color: SovriTheme.textMuted
        textFormat: Text.PlainText
    }

    Column {
        x: 20
        y: 16
        spacing: 14

        Row {
            spacing: 24
            SovriWordmark { markHeight: 40 }
            SovriMark { markHeight: 40 }
            SovriMark { markHeight: 40; cursorOpacity: 0.15 }
            SovriMark { markHeight: 20 }
            Column {
                spacing: 4
                Caption { text: gallery.t("文本层级", "Text levels") }
                Text { text: gallery.t("主要文本 12345", "Primary 12345"); font: SovriTheme.bodyFont; color: SovriTheme.textPrimary }
                Text { text: gallery.t("次要文本", "Secondary"); font: SovriTheme.bodyFont; color: SovriTheme.textSecondary }
                Text { text: gallery.t("三级文本", "Tertiary"); font: SovriTheme.bodyFont; color: SovriTheme.textTertiary }
                Text { text: gallery.t("链接文本", "Accent text"); font: SovriTheme.bodyMediumFont; color: SovriTheme.accentText }
            }
            Column {
                spacing: 2
                Text { text: "1,234"; font: SovriTheme.statFont; color: SovriTheme.textPrimary }
                Text { text: gallery.t("标题 Headline", "Headline"); font: SovriTheme.headlineFont; color: SovriTheme.textPrimary }
                Text { text: gallery.t("说明文字", "Caption"); font: SovriTheme.captionFont; color: SovriTheme.textSecondary }
            }
        }

        Caption { text: gallery.t("字形（基础与强调光标）", "Glyphs (plain and accent cursor)") }
        Row {
            spacing: 10
            Repeater {
                model: 15
                Column {
                    required property int index
                    spacing: 4
                    SovriGlyphView { glyph: index; size: 24 }
                    SovriGlyphView { glyph: index; size: 24; accentCursor: true }
                }
            }
        }

        Caption { text: gallery.t("符号", "Symbols") }
        Flow {
            width: 940
            spacing: 2
            Repeater {
                model: ["checkmark", "checkmark.circle", "checkmark.circle.fill", "checkmark.shield", "xmark",
                        "xmark.circle", "xmark.circle.fill", "plus", "minus.circle", "info.circle",
                        "exclamationmark.circle.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill",
                        "doc.on.doc", "doc.on.clipboard", "trash", "text.quote", "square.and.arrow.up",
                        "record.circle", "circle.inset.filled", "power", "play.fill", "pause.fill", "pause.circle",
                        "ellipsis", "ellipsis.circle", "chevron.left", "chevron.right", "arrow.right",
                        "arrow.clockwise", "waveform", "waveform.circle.fill", "accessibility", "keyboard", "speedometer"]
                SovriIconButton { required property string modelData; systemName: modelData }
            }
        }

        Caption { text: gallery.t("按钮：常态、悬停、按下、停用", "Buttons: normal, hover, pressed, disabled") }
        Repeater {
            model: ["primary", "secondary", "destructive"]
            Row {
                id: buttonRow
                required property string modelData
                spacing: 10
                Repeater {
                    model: [false, true]
                    Row {
                        required property bool modelData
                        spacing: 8
                        SovriButton { kind: buttonRow.modelData; compact: modelData; text: gallery.t("保存", "Save") }
                        SovriButton { kind: buttonRow.modelData; compact: modelData; text: gallery.t("悬停", "Hover"); hovering: true }
                        SovriButton { kind: buttonRow.modelData; compact: modelData; text: gallery.t("按下", "Pressed"); down: true }
                        SovriButton { kind: buttonRow.modelData; compact: modelData; text: gallery.t("停用", "Disabled"); enabled: false }
                    }
                }
            }
        }

        Row {
            spacing: 24
            Column {
                spacing: 6
                Caption { text: gallery.t("图标按钮", "Icon buttons") }
                Row {
                    spacing: 6
                    SovriIconButton { systemName: "doc.on.doc"; help: gallery.t("复制", "Copy") }
                    SovriIconButton { systemName: "trash"; hovering: true }
                    SovriIconButton { systemName: "xmark"; down: true }
                    SovriIconButton { systemName: "plus"; enabled: false }
                    SovriIconButton { glyph: SovriGlyph.dictate }
                    SovriIconButton { glyph: SovriGlyph.about; hovering: true }
                }
            }
            Column {
                spacing: 6
                Caption { text: gallery.t("按压样式：常态、按下、减少动态、停用", "Press style: normal, pressed, reduced motion, disabled") }
                Row {
                    spacing: 8
                    Repeater {
                        model: [[false, false, true], [true, false, true], [true, true, true], [false, false, false]]
                        SovriPressButton {
                            required property var modelData
                            down: modelData[0]
                            reduceMotion: modelData[1]
                            enabled: modelData[2]
                            contentItem: Rectangle {
                                implicitWidth: 64; implicitHeight: 28; radius: 14
                                color: SovriTheme.hudSurface
                                Text { anchors.centerIn: parent; text: gallery.t("胶囊", "Pill"); color: SovriTheme.hudText; font: SovriTheme.captionFont }
                            }
                        }
                    }
                }
            }
        }

        Caption { text: gallery.t("键帽", "Key caps") }
        Row {
            spacing: 16
            SovriShortcutKeys { displayName: "Ctrl+Alt+V" }
            SovriShortcutKeys { displayName: "Ctrl+Page Down" }
            SovriShortcutKeys { displayName: "Ctrl++" }
            SovriShortcutKeys { displayName: "⌥⌘Page Up" }
            SovriShortcutKeys { displayName: "Fn ⇧" }
            Rectangle {
                width: accentKeys.width + 16; height: 32; radius: 8; color: SovriTheme.accentFill
                SovriShortcutKeys { id: accentKeys; anchors.centerIn: parent; displayName: "Super+Space"; onAccent: true }
            }
        }

        Row {
            spacing: 24
            Column {
                spacing: 6
                Caption { text: gallery.t("应用图标与状态点", "App icons and status dots") }
                Row {
                    spacing: 8
                    SovriAppIcon { name: "Editor"; size: 40 }
                    SovriAppIcon { name: "微信"; size: 40 }
                    SovriAppIcon { name: "   "; size: 40 }
                    SovriAppIcon { name: "éclair"; size: 24 }
                    Column {
                        spacing: 6
                        anchors.verticalCenter: parent.verticalCenter
                        Repeater {
                            model: [SovriTheme.green, SovriTheme.orange, SovriTheme.red, SovriTheme.textTertiary]
                            SovriStatusDot { required property color modelData; color: modelData }
                        }
                    }
                }
            }
            Column {
                spacing: 6
                Caption { text: gallery.t("标签", "Chips") }
                Row {
                    spacing: 6
                    SovriChip { Label { text: gallery.t("今天", "Today") } }
                    SovriChip { SovriStatusDot { color: SovriTheme.green } Label { text: gallery.t("模型已就绪", "Model ready") } }
                    SovriChip { SovriGlyphView { glyph: SovriGlyph.translate; size: 14 } Label { text: "English" } }
                }
            }
            Column {
                spacing: 6
                width: 300
                Caption { text: gallery.t("分区标题", "Section headers") }
                SovriSectionHeader { width: parent.width; title: gallery.t("最近", "Recent"); actionTitle: gallery.t("全部", "All"); action: function() {} }
                SovriSectionHeader { width: parent.width; title: gallery.t("最近", "Recent"); actionTitle: gallery.t("全部", "All") }
                SovriSectionHeader { width: parent.width; title: gallery.t("最近", "Recent") }
            }
        }

        Row {
            spacing: 12
            Repeater {
                model: [[true, gallery.t("还没有记录", "No history yet"), gallery.t("按下快捷键开始听写", "Press the shortcut to start dictating")],
                        [false, gallery.t("还没有记录", "No history yet"), undefined],
                        [false, gallery.t("词典是空的", "The dictionary is empty"), ""]]
                Rectangle {
                    required property var modelData
                    width: 300; height: 150; radius: 10
                    color: SovriTheme.cardBackground
                    border.color: SovriTheme.border
                    SovriEmptyState {
                        anchors.fill: parent
                        reduceMotion: true
                        title: modelData[1]
                        hint: modelData[2]
                    }
                }
            }
        }
    }
}
