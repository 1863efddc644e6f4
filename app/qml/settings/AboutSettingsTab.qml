import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The last settings tab: the program's name and version, the update check, the release notes, the
// guide again and the documents installed beside the program.
Item {
    id: tab
    readonly property string uiLocale: Localization.locale
    function t(key) { return Localization.text(key, tab.uiLocale) }

    objectName: "aboutSettingsTab"
    implicitWidth: 620
    implicitHeight: 500
    Accessible.role: Accessible.Pane
    Accessible.name: t(QT_TRANSLATE_NOOP("Localizable", "关于"))

    // A fixed height: what does not fit scrolls.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            height: Math.max(implicitHeight, scroller.height - 40)
            spacing: 16

            Item {
                Layout.fillWidth: true
                implicitHeight: identity.implicitHeight + 24

                Column {
                    id: identity
                    anchors.centerIn: parent
                    spacing: 6

                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 96
                        height: 96
                        radius: 22
                        color: SovriTheme.cardBackground
                        border.color: SovriTheme.border
                        Accessible.ignored: true
                        SovriMark {
                            anchors.centerIn: parent
                            markHeight: 52
                        }
                    }
                    Item { width: 1; height: 8 }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.t(QT_TRANSLATE_NOOP("Localizable", "Sovri"))
                        textFormat: Text.PlainText
                        font.family: SovriTheme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        color: SovriTheme.textPrimary
                    }
                    Text {
                        objectName: "versionLine"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Localization.format(QT_TRANSLATE_NOOP("Localizable", "版本 %1（%2）"),
                                                  [Session.appShortVersionString, Session.appBuildVersionString], tab.uiLocale)
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textSecondary
                    }
                    Item { width: 1; height: 10 }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        SovriButton {
                            objectName: "checkForUpdates"
                            kind: "secondary"
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "检查更新"))
                            // Without a running updater (the fixture, the tests) the check does nothing.
                            onClicked: if (Updates.isRunning) App.checkForUpdates()
                        }
                        SovriButton {
                            kind: "secondary"
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "版本说明"))
                            onClicked: AboutDocuments.openReleaseNotes()
                        }
                    }
                }
            }

            SettingsFormSection {
                SettingsLinkRow {
                    objectName: "revisitOnboarding"
                    title: tab.t(QT_TRANSLATE_NOOP("Localizable", "重新查看引导"))
                    onClicked: {
                        Session.restartOnboarding()
                        App.showMainWindow()
                    }
                }
                SettingsLinkRow {
                    objectName: "privacyPolicy"
                    title: tab.t(QT_TRANSLATE_NOOP("Localizable", "隐私政策"))
                    onClicked: AboutDocuments.openDocument("PrivacyPolicy")
                }
                SettingsLinkRow {
                    objectName: "termsOfUse"
                    title: tab.t(QT_TRANSLATE_NOOP("Localizable", "服务条款"))
                    onClicked: AboutDocuments.openDocument("TermsOfUse")
                }
                SettingsLinkRow {
                    objectName: "thirdPartyLicenses"
                    title: tab.t(QT_TRANSLATE_NOOP("Localizable", "开源许可"))
                    trailing: "Apache-2.0"
                    onClicked: AboutDocuments.openThirdPartyLicenses()
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
