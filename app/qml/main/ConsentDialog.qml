import QtQuick
import Sovri

// The consent to the local model's download. It shows while the session presents it; its third
// button waits for a dictation that a capture left pending.
MainAlert {
    id: consent

    property string uiLocale: Localization.locale
    readonly property bool presented: Session.isModelDownloadConsentPresented
    readonly property bool offersBasicDictation: Session.pendingModelCaptureMode === "dictation"

    function approve() {
        const duringOnboarding = Session.isOnboardingPresented
        Session.approveModelDownload()
        // The approval selected the intelligence tab; the guide keeps its own window.
        if (!duringOnboarding)
            App.showSettings()
    }

    objectName: "consentAlert"
    title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "下载本地 AI 模型？"), uiLocale)
    message: Localization.text(QT_TRANSLATE_NOOP("Localizable",
        "Sovri 将从 Hugging Face 下载约 3.03 GB 的 Qwen3.5 4B 模型并保存在这台电脑。听写内容、选中文字与生成结果留在本机。"), uiLocale)
    buttons: {
        const list = [{ objectName: "consentApprove",
                        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "下载并启用"), uiLocale),
                        run: consent.approve }]
        if (offersBasicDictation)
            list.push({ objectName: "consentBasicDictation",
                        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "使用基础听写"), uiLocale),
                        run: function () { Session.continueWithoutLocalModel() } })
        list.push({ objectName: "consentLater",
                    text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "稍后"), uiLocale),
                    run: function () { Session.dismissModelDownloadConsent() } })
        return list
    }

    onPresentedChanged: presented ? open() : close()
    Component.onCompleted: if (presented) open()
    // Closed by any button: the session no longer presents it.
    onClosed: {
        if (Session.isModelDownloadConsentPresented)
            Session.isModelDownloadConsentPresented = false
    }
}
