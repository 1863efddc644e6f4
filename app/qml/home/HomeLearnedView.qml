import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Sovri
import Sovri.Kit

// Up to three entries learned from the user's corrections in the last week; each opens the
// dictionary page.
ColumnLayout {
    id: learned

    property string uiLocale: Localization.locale

    function openDictionary() {
        if (Session.destination !== "dictionary")
            Session.destination = "dictionary"
    }

    objectName: "homeLearned"
    spacing: 0

    SovriSectionHeader {
        Layout.fillWidth: true
        Layout.topMargin: 18
        Layout.bottomMargin: 6
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "最近学到"), learned.uiLocale)
        actionTitle: Localization.text(QT_TRANSLATE_NOOP("Localizable", "打开词典"), learned.uiLocale)
        action: learned.openDictionary
    }
    RowLayout {
        spacing: 8

        Repeater {
            model: Session.recentlyLearnedEntries.slice(0, 3)
            delegate: T.AbstractButton {
                required property var modelData

                objectName: "learned-" + modelData.entryID
                implicitWidth: chip.implicitWidth
                implicitHeight: chip.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: modelData.phrase + " → " + modelData.replacement
                onClicked: learned.openDictionary()

                contentItem: SovriChip {
                    id: chip
                    Text {
                        text: parent.parent.parent.modelData.phrase + " → "
                        textFormat: Text.PlainText
                        font.family: SovriTheme.captionFont.family
                        font.pixelSize: SovriTheme.captionFont.pixelSize
                        font.weight: SovriTheme.captionFont.weight
                        font.letterSpacing: -0.15
                        color: SovriTheme.textSecondary
                        Accessible.ignored: true
                    }
                    Text {
                        Layout.leftMargin: -6
                        text: parent.parent.parent.modelData.replacement
                        textFormat: Text.PlainText
                        font.family: SovriTheme.captionFont.family
                        font.pixelSize: SovriTheme.captionFont.pixelSize
                        font.letterSpacing: -0.15
                        font.weight: Font.DemiBold
                        color: SovriTheme.textPrimary
                        Accessible.ignored: true
                    }
                }
            }
        }
        Item { Layout.fillWidth: true }
    }
}
