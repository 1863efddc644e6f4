/*
 * Keeps the mode a settings page shows apart from the mode saved in the session's preferences.
 * Picking a card changes m_shownMode at once, then asks the session to save the mode, asks for
 * download consent or leaves a notice in the draft model. Preference changes come back through
 * followSavedMode(), which compares them with m_lastSavedMode so that only a real change of the
 * saved mode moves the shown one. Without a session, raw is reported as saved and the remote and
 * local descriptions are empty.
 */
#include "app/settings/IntelligenceSettingsModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/settings/LocalModelCardText.h"

namespace sovri {

IntelligenceSettingsModel::IntelligenceSettingsModel(QObject* parent)
    : QObject(parent), m_draft(new ProviderDraftModel(this))
{
    // The descriptions are built in m_locale but notify through descriptionsChanged, so a new
    // locale has to be passed on to it.
    connect(this, &IntelligenceSettingsModel::localeChanged, this, &IntelligenceSettingsModel::descriptionsChanged);
}

QObject* IntelligenceSettingsModel::sessionObject() const
{
    return m_session;
}

void IntelligenceSettingsModel::setSessionObject(QObject* object)
{
    auto* session = qobject_cast<AppSession*>(object);
    if (session == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    m_draft->setSession(session);
    // A null session leaves the shown mode as it was; only the signals below go out.
    if (session) {
        m_lastSavedMode = session->preferences().intelligenceMode();
        m_shownMode = m_lastSavedMode;
        connect(session, &AppSession::preferencesChanged, this, &IntelligenceSettingsModel::followSavedMode);
        connect(session, &AppSession::modelStatusChanged, this, &IntelligenceSettingsModel::descriptionsChanged);
    }
    emit sessionChanged();
    emit shownModeChanged();
    emit descriptionsChanged();
}

void IntelligenceSettingsModel::setLocale(const QString& locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    emit localeChanged();
}

void IntelligenceSettingsModel::followSavedMode()
{
    // Sent before the early return, because a changed provider alters the remote description even
    // when the mode stays the same.
    emit descriptionsChanged();
    const IntelligenceMode saved = m_session->preferences().intelligenceMode();
    // With raw saved and the remote card open, a change that leaves the mode raw returns here and
    // the remote card stays open. Comparing with m_shownMode alone would throw the user back to
    // raw.
    if (saved == m_lastSavedMode)
        return;
    m_lastSavedMode = saved;
    if (m_shownMode != saved) {
        m_shownMode = saved;
        emit shownModeChanged();
    }
}

QString IntelligenceSettingsModel::shownMode() const
{
    return json::caseName(m_shownMode);
}

QString IntelligenceSettingsModel::savedMode() const
{
    return json::caseName(m_session ? m_session->preferences().intelligenceMode() : IntelligenceMode::raw);
}

QString IntelligenceSettingsModel::rawDescription() const
{
    return localizedString(key(QT_TRANSLATE_NOOP("Localizable", "直接写入本机识别结果")), QLocale(m_locale));
}

QString IntelligenceSettingsModel::remoteDescription() const
{
    if (!m_session)
        return {};
    const UserPreferences& preferences = m_session->preferences();
    // Readiness is tested first, so an incomplete provider reads "未配置" even while remote is the
    // saved mode.
    const char* state = !preferences.remoteProvider.isReadyForUse() ? QT_TRANSLATE_NOOP("Localizable", "未配置")
                        : preferences.intelligenceMode() == IntelligenceMode::remote
                            ? QT_TRANSLATE_NOOP("Localizable", "已启用")
                            : QT_TRANSLATE_NOOP("Localizable", "已配置");
    return displayName(preferences.remoteProvider.provider) + QStringLiteral(" · ")
        + localizedString(key(state), QLocale(m_locale));
}

QString IntelligenceSettingsModel::localDescription() const
{
    if (!m_session)
        return {};
    return QStringLiteral("Qwen3.5 4B · ") + LocalModelCardText::statusText(m_session->modelStatus(), QLocale(m_locale));
}

void IntelligenceSettingsModel::selectMode(const QString& name)
{
    const std::optional<IntelligenceMode> mode = json::caseNamed<IntelligenceMode>(name);
    if (!mode || !m_session)
        return;
    m_draft->setNotice(std::nullopt);
    // Set before the session is asked to save, so that followSavedMode() finds both modes equal
    // and sends no second shownModeChanged.
    if (m_shownMode != *mode) {
        m_shownMode = *mode;
        emit shownModeChanged();
    }
    switch (*mode) {
    case IntelligenceMode::raw: m_session->setIntelligenceMode(IntelligenceMode::raw); return;
    case IntelligenceMode::remote:
        // Completeness comes before the comparison with the saved provider. Switching with unsaved
        // edits would enable the stored provider, not the one on the form.
        if (!m_draft->isValid())
            m_draft->setNotice(key(QT_TRANSLATE_NOOP("Localizable", "请先填写完整的 API 配置。")));
        else if (!m_draft->hasUnsavedChanges())
            m_session->setIntelligenceMode(IntelligenceMode::remote);
        else
            m_draft->setNotice(key(QT_TRANSLATE_NOOP("Localizable", "配置有未保存的更改，请点击“保存”。")));
        return;
    case IntelligenceMode::local:
        // Without the approval the consent, which the main window shows; not through
        // prepareLocalModel(), whose storage check would hide it.
        if (m_session->preferences().hasApprovedModelDownload)
            m_session->setIntelligenceMode(IntelligenceMode::local);
        else
            m_session->requestModelDownloadConsent();
        return;
    }
}

void IntelligenceSettingsModel::reload()
{
    if (!m_session)
        return;
    // resetToSaved() replaces the draft only; the test outcome and the inline message need
    // clearNotices().
    m_draft->resetToSaved();
    m_draft->clearNotices();
    m_lastSavedMode = m_session->preferences().intelligenceMode();
    if (m_shownMode != m_lastSavedMode) {
        m_shownMode = m_lastSavedMode;
        emit shownModeChanged();
    }
}

void IntelligenceSettingsModel::performPrimaryModelAction()
{
    if (!m_session)
        return;
    if (!m_session->preferences().hasApprovedModelDownload) {
        m_session->prepareLocalModel();
        return;
    }
    m_session->setIntelligenceMode(IntelligenceMode::local);
    // Read after the mode is set, so the state at that moment decides; only a paused download
    // needs the extra call here.
    if (m_session->modelStatus().state == LocalModelState::paused)
        m_session->prepareLocalModel();
}

}  // namespace sovri
