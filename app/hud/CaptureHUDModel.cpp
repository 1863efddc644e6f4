/*
 * Derives what the capture HUD shows and speaks from one session. The session's signals lead to
 * refresh(), which recomputes the values, stores them together and then signals the ones that
 * differ. Speech takes two routes: changes of visual state are gathered into one queued,
 * high-priority announcement, while a live transcript waits for a quiet spell and is read at low
 * priority. Both routes look at the state again when they run, so speech that no longer fits is
 * dropped.
 */
#include "app/hud/CaptureHUDModel.h"

#include "app/hud/HUDApplicationIconProvider.h"
#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "core/async/CancellationError.h"

#include <QQmlEngine>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cmath>

namespace sovri {

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// Waits out the transcript's quiet time and reads it out if the HUD still listens; holds the
// model weakly and checks it after the wait.
QCoro::Task<> announceTranscriptWhenQuiet(QPointer<CaptureHUDModel> model, QPointer<AppSession> session,
                                          QString transcript, SessionTask task)
{
    // The parameters are values and weak pointers because this coroutine goes on after its caller
    // has returned; a reference to the caller's transcript would dangle during the wait.
    try {
        co_await session->clock().sleep(std::chrono::milliseconds(CaptureHUDModel::transcriptAnnouncementDelayMs),
                                        task.token);
    } catch (const CancellationError&) {
        // Cancelling is the ordinary end here: a newer transcript or a state other than listening
        // stops the wait, and nothing is read out.
        co_return;
    }
    // The wait may finish normally just before a cancellation, which then raises no exception, so
    // the token is checked as well.
    if (!model || !session || task.token.isCancelled())
        co_return;
    if (session->hudVisualState() != CaptureHUDVisualState::listening)
        co_return;
    model->announcer()->announce(transcript, HUDAnnouncer::Priority::low);
}

}  // namespace

CaptureHUDModel::CaptureHUDModel(QObject* parent)
    : QObject(parent), m_announcer(new HUDAnnouncer(this))
{
}

CaptureHUDModel::~CaptureHUDModel()
{
    // Ends a wait still running instead of leaving it to last its full delay for a model that is
    // gone.
    cancelTranscriptAnnouncement();
}

QObject* CaptureHUDModel::sessionObject() const
{
    return m_session.data();
}

void CaptureHUDModel::setSessionObject(QObject* session)
{
    // An object of any other type casts to null and so leaves the model without a session.
    setSession(qobject_cast<AppSession*>(session));
}

void CaptureHUDModel::setSession(AppSession* session)
{
    if (session == m_session)
        return;
    // The old session may live on, so its connections are cut; otherwise its signals would keep
    // refreshing this model and restarting announcements.
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    cancelTranscriptAnnouncement();
    m_session = session;
    // Makes the next refresh() take the new session's state as a starting point, so that moving
    // from one session to another is not announced as a state change.
    m_hasState = false;
    if (session) {
        using S = void (AppSession::*)();
        // Every session value the decisions read; a change recomputes them all.
        const S inputs[] = {
            &AppSession::phaseChanged, &AppSession::activeModeChanged, &AppSession::isStartingCaptureChanged,
            &AppSession::isWaitingForSpeechResourcesChanged, &AppSession::captureElapsedChanged,
            &AppSession::isHandsFreeCaptureChanged, &AppSession::isSilenceWarningVisibleChanged,
            &AppSession::silenceWarningDeviceNameChanged, &AppSession::captureErrorChanged,
            &AppSession::hudDeliveryFeedbackChanged, &AppSession::recoveryPresentationChanged,
            &AppSession::dictionaryLearningToastChanged, &AppSession::activeSessionChanged,
            &AppSession::hudVisualStateChanged, &AppSession::activeCaptureUsesIntelligenceChanged,
            &AppSession::showsHandsFreeStopHintChanged, &AppSession::activeModeShortcutDisplayNameChanged,
            &AppSession::canCancelCaptureChanged, &AppSession::translationLanguagePairTextChanged,
            &AppSession::preferencesChanged, &AppSession::committedTextDeliverySessionIDChanged,
        };
        for (S input : inputs)
            m_connections.append(connect(session, input, this, &CaptureHUDModel::refresh));
        // The transcript has its own slot because a change must also restart the quiet time, which
        // refresh() does not do.
        m_connections.append(connect(session, &AppSession::partialTranscriptChanged, this,
                                     &CaptureHUDModel::onTranscriptChanged));
        // The target's identifier stays the same when only the icons change, so refresh() would
        // find no difference; the signal is sent directly.
        m_connections.append(connect(session, &AppSession::availableApplicationsChanged, this, [this] {
            ++m_iconRevision;
            emit targetApplicationChanged();
        }));
        m_connections.append(connect(session, &QObject::destroyed, this, [this] { setSession(nullptr); }));
    }
    // Comes before sessionChanged() so that its handlers already find the new session's values.
    refresh();
    emit sessionChanged();
    // As when the view is first shown: the transcript it starts with may be read out.
    if (session)
        scheduleTranscriptAnnouncement(session->partialTranscript());
}

void CaptureHUDModel::componentComplete()
{
    // QML calls this once the initial properties are assigned, so a session bound by the view is
    // already set. An object created outside QML has no engine and installs nothing.
    if (QQmlEngine* engine = qmlEngine(this))
        HUDApplicationIconProvider::install(engine, m_session);
}

QString CaptureHUDModel::text(const char* literal) const
{
    return localized(key(literal));
}

QString CaptureHUDModel::localized(const QString& text) const
{
    // Without a session there is no interface language to ask for, so Chinese is used.
    return m_session ? m_session->localizedText(text) : localizedString(text, QLocale(QLocale::Chinese));
}

// Counts up from 5 seconds, then from 480 shows the time left until 540 and sets the second field.
// 75.9 seconds read 1:15, 479 read 7:59, 480 read 1:00, 485 read 0:55 and 600 read 0:00.
std::optional<CaptureHUDModel::TimerReadout> CaptureHUDModel::timerReadout(CaptureHUDVisualState state,
                                                                           double captureElapsed)
{
    // Written as a negated comparison so that a NaN is turned away too; a plain `< 5` would let it
    // through to the integer conversion.
    if (state != CaptureHUDVisualState::listening || !(captureElapsed >= 5))
        return std::nullopt;
    // Whole seconds; anything past the limit reads 0:00.
    const qint64 seconds = captureElapsed > 1e9 ? qint64(1e9) : qint64(std::trunc(captureElapsed));
    const qint64 shown = seconds < 480 ? seconds : seconds <= 540 ? 540 - seconds : 0;
    return TimerReadout{QString::asprintf("%lld:%02lld", shown / 60, shown % 60), seconds >= 480};
}

double CaptureHUDModel::liveTextMaximumWidth() const
{
    // Timer and hint each take their share of the row: 400 with neither, 352 with the timer, 368
    // with the hint and 320 with both.
    double width = showsTimer() ? 352 : 400;
    if (showsHint())
        width -= 32;
    return width;
}

QVariant CaptureHUDModel::languagePairText() const
{
    // QML receives null for a missing pair, which it can tell from an empty text.
    return m_texts.languagePair ? QVariant(*m_texts.languagePair) : qmlNull();
}

QVariant CaptureHUDModel::targetApplicationId() const
{
    return m_targetApplicationId ? QVariant(*m_targetApplicationId) : qmlNull();
}

// The identifier is percent-encoded so that a slash or question mark in it cannot split the
// address. The three arguments are filled in by one arg() call: with chained calls, an encoded
// `%2F` would itself be read as a placeholder.
QString CaptureHUDModel::targetApplicationIconSource() const
{
    if (!m_targetApplicationId)
        return {};
    // The revision makes the view ask again when the catalogue changes.
    return QStringLiteral("image://%1/%2?%3")
        .arg(QLatin1String(HUDApplicationIconProvider::providerId),
             QString::fromUtf8(QUrl::toPercentEncoding(*m_targetApplicationId)), QString::number(m_iconRevision));
}

QString CaptureHUDModel::qmlVisualState() const
{
    return json::caseName(m_visualState);
}

QString CaptureHUDModel::qmlContent() const
{
    return json::caseName(m_layoutKey.content);
}

namespace {

QString listeningText(CaptureMode mode, const CaptureHUDModel& model)
{
    // Dictation and ask share the second wording.
    return mode == CaptureMode::translation ? model.localized(key(QT_TRANSLATE_NOOP("Localizable", "正在翻译")))
                                            : model.localized(key(QT_TRANSLATE_NOOP("Localizable", "正在听写")));
}

}  // namespace

QString CaptureHUDModel::stateChangeAnnouncement(CaptureHUDVisualState from, CaptureHUDVisualState to) const
{
    if (!m_session)
        return {};
    switch (to) {
    case CaptureHUDVisualState::idleHidden:
        // Tested before the previous state, because a capture cancelled during processing also
        // goes from processing to hidden and would otherwise be announced as written.
        if (m_session->phase() == CapturePhase::cancelled)
            return text(QT_TRANSLATE_NOOP("Localizable", "听写已取消"));
        if (from == CaptureHUDVisualState::processing)
            return text(QT_TRANSLATE_NOOP("Localizable", "已写入"));
        return {};
    case CaptureHUDVisualState::arming:
        // Always the microphone wording, whereas summaryFor() names the speech resources when
        // those are awaited.
        return text(QT_TRANSLATE_NOOP("Localizable", "正在准备麦克风"));
    case CaptureHUDVisualState::listening:
        return from == CaptureHUDVisualState::listening ? QString() : listeningText(m_session->activeMode(), *this);
    case CaptureHUDVisualState::processing:
    // These states are spoken in the same words as their summary.
    case CaptureHUDVisualState::deliveredRawFallback:
    case CaptureHUDVisualState::error:
    case CaptureHUDVisualState::recovery:
    case CaptureHUDVisualState::dictionaryLearned:
        break;
    }
    return summaryFor(to);
}

QString CaptureHUDModel::summaryFor(CaptureHUDVisualState state) const
{
    // Needs a session: refresh() and stateChangeAnnouncement() both return early without one, and
    // a new caller must do the same.
    const AppSession& session = *m_session;
    switch (state) {
    case CaptureHUDVisualState::idleHidden:
        return text(QT_TRANSLATE_NOOP("Localizable", "Sovri 已就绪"));
    case CaptureHUDVisualState::arming:
        return session.isWaitingForSpeechResources() ? text(QT_TRANSLATE_NOOP("Localizable", "正在准备语音资源"))
                                                     : text(QT_TRANSLATE_NOOP("Localizable", "正在准备麦克风"));
    case CaptureHUDVisualState::listening:
        // The silence warning comes first, so it replaces the hands-free wording as well, in line
        // with the content chosen in refresh().
        if (session.isSilenceWarningVisible())
            return text(QT_TRANSLATE_NOOP("Localizable", "没有听到声音"));
        // Translation and ask return from the inner switch; dictation leaves it and takes the
        // wording below.
        if (session.isHandsFreeCapture()) {
            switch (session.activeMode()) {
            case CaptureMode::translation:
                return text(QT_TRANSLATE_NOOP("Localizable", "已锁定，免按住翻译进行中"));
            case CaptureMode::ask:
                return text(QT_TRANSLATE_NOOP("Localizable", "已锁定，免按住指令进行中"));
            case CaptureMode::dictation:
                break;
            }
            return text(QT_TRANSLATE_NOOP("Localizable", "已锁定，免按住听写进行中"));
        }
        return listeningText(session.activeMode(), *this);
    case CaptureHUDVisualState::processing:
        switch (session.activeMode()) {
        case CaptureMode::translation:
            return text(QT_TRANSLATE_NOOP("Localizable", "正在翻译"));
        case CaptureMode::ask:
            return text(QT_TRANSLATE_NOOP("Localizable", "正在处理"));
        case CaptureMode::dictation:
            break;
        }
        return text(QT_TRANSLATE_NOOP("Localizable", "正在处理听写"));
    case CaptureHUDVisualState::deliveredRawFallback:
        return text(QT_TRANSLATE_NOOP("Localizable", "AI 未响应，已写入原文"));
    case CaptureHUDVisualState::error:
        // The capture error keeps its words; only the language is the interface's.
        if (const auto& error = session.captureError())
            return localized(*error);
        return text(QT_TRANSLATE_NOOP("Localizable", "听写失败，可以重试"));
    case CaptureHUDVisualState::recovery: {
        const auto& notice = session.recoveryPresentation();
        if (notice && !notice->copied)
            return text(QT_TRANSLATE_NOOP("Localizable", "写入失败，未能复制到剪贴板"));
        return text(QT_TRANSLATE_NOOP("Localizable", "写入失败，内容已复制到剪贴板"));
    }
    case CaptureHUDVisualState::dictionaryLearned:
        return text(QT_TRANSLATE_NOOP("Localizable", "已将修正加入词典"));
    }
    return {};
}

void CaptureHUDModel::refresh()
{
    if (!m_session) {
        // Read before the state is overwritten, so that hiding is signalled once and a HUD already
        // hidden stays quiet.
        const bool wasShown = isShown();
        m_visualState = CaptureHUDVisualState::idleHidden;
        if (wasShown)
            emit visualStateChanged();
        return;
    }
    const AppSession& session = *m_session;
    const CaptureHUDVisualState state = session.hudVisualState();
    // Trimmed first, so a transcript of spaces alone counts as empty and the listening row stays.
    const QString transcript = trimmed(session.partialTranscript());

    HUDContent content = HUDContent::flat;
    switch (state) {
    case CaptureHUDVisualState::idleHidden:
        break;
    case CaptureHUDVisualState::arming:
        content = session.isWaitingForSpeechResources() ? HUDContent::preparingSpeech : HUDContent::flat;
        break;
    case CaptureHUDVisualState::listening:
        // The silence warning wins over a live transcript.
        content = session.isSilenceWarningVisible() ? HUDContent::silence
                : !transcript.isEmpty()             ? HUDContent::liveText
                                                    : HUDContent::listening;
        break;
    case CaptureHUDVisualState::processing:
        // A raw dictation keeps the flat row: no language model is involved.
        content = session.activeCaptureUsesIntelligence() ? HUDContent::polishing : HUDContent::flat;
        break;
    case CaptureHUDVisualState::deliveredRawFallback:
        content = HUDContent::deliveredRawFallback;
        break;
    case CaptureHUDVisualState::error:
        content = HUDContent::error;
        break;
    case CaptureHUDVisualState::recovery:
        content = HUDContent::recovery;
        break;
    case CaptureHUDVisualState::dictionaryLearned:
        content = HUDContent::dictionaryLearned;
        break;
    }

    const std::optional<TimerReadout> timer = timerReadout(state, session.captureElapsed());
    const std::optional<QString> shortcut = session.activeModeShortcutDisplayName();
    // The hint names the shortcut, so it needs one to exist as well as the session's wish to show
    // it.
    const bool showsHint = state == CaptureHUDVisualState::listening && session.showsHandsFreeStopHint() && shortcut;
    // The transcript belongs to the key only while it is the content shown. Under the silence
    // warning, for example, new words change the live text but not the layout key. Cancelling
    // likewise counts only while polishing.
    HUDLayoutKey layoutKey{content, timer.has_value(), showsHint,
                           content == HUDContent::polishing && session.canCancelCapture(),
                           content == HUDContent::liveText ? transcript : QString()};

    Texts texts;
    const QLocale locale = session.appLocale();
    // The template is translated first and the device name put in afterwards; the finished
    // sentence would match no translation key.
    if (const auto& device = session.silenceWarningDeviceName())
        texts.silence = localizedString(key(QT_TRANSLATE_NOOP("Localizable", "%1 · 没有听到声音")), locale).arg(*device);
    else
        texts.silence = text(QT_TRANSLATE_NOOP("Localizable", "没有听到声音"));
    // For every other content the status text stays empty.
    if (content == HUDContent::preparingSpeech)
        texts.status = text(QT_TRANSLATE_NOOP("Localizable", "正在准备语音资源"));
    else if (content == HUDContent::silence)
        texts.status = texts.silence;
    texts.shimmer = session.activeMode() == CaptureMode::translation ? text(QT_TRANSLATE_NOOP("Localizable", "翻译中…"))
                                                                     : text(QT_TRANSLATE_NOOP("Localizable", "AI 润色中…"));
    // The session keeps messages in Chinese, composed from their templates: rendered for the
    // interface language here, as every view does.
    texts.error = localized(session.captureError().value_or(key(QT_TRANSLATE_NOOP("Localizable", "没有听到声音"))));
    if (const auto& notice = session.recoveryPresentation()) {
        const QString format = notice->copied ? key(QT_TRANSLATE_NOOP("Localizable", "未能写入 %1，已复制"))
                                              : key(QT_TRANSLATE_NOOP("Localizable", "未能写入 %1，未能复制"));
        texts.recovery = localizedString(format, locale).arg(notice->applicationName);
    }
    if (const auto& toast = session.dictionaryLearningToast()) {
        // Either the count or the word pair is filled, and the other stays empty: three
        // corrections give a count text in the locale's digits, a single one gives its phrase and
        // replacement.
        if (toast->count >= 2) {
            texts.learnedCount = localizedString(key(QT_TRANSLATE_NOOP("Localizable", "已学会 %1 项修正")), locale)
                                     .arg(locale.toString(toast->count));
        } else {
            texts.learnedPhrase = toast->phrase;
            texts.learnedReplacement = toast->replacement;
        }
    }
    texts.languagePair = session.translationLanguagePairText();

    std::optional<QString> target;
    // An empty identifier is treated like a missing one, so the view gets null and no icon
    // address.
    if (const auto& capture = session.activeSession(); capture && capture->context().bundleIdentifier
                                                       && !capture->context().bundleIdentifier->isEmpty())
        target = capture->context().bundleIdentifier;

    const QString summary = summaryFor(state);
    // Offered only until the capture is locked; a capture that is already hands-free has nothing
    // left to accept.
    const bool acceptsHandsFree = state == CaptureHUDVisualState::listening && !session.isHandsFreeCapture();

    // Store everything first, then notify: a handler reading one value sees the others current.
    const bool hadState = m_hasState;
    // Each comparison reads the old member, so all of them must stand before the assignments
    // below; one moved after them would find no change and lose its signal.
    const bool stateChanged = state != m_visualState;
    const bool contentChanged = content != m_layoutKey.content;
    const bool keyChanged = layoutKey != m_layoutKey;
    const bool liveChanged = transcript != m_liveText;
    const bool timerChanged = timer != m_timer;
    // One signal covers both the hint's visibility and its text, so a renamed shortcut is
    // signalled even while the hint is hidden.
    const bool hintChanged = showsHint != m_layoutKey.showsHint || (shortcut.value_or(QString()) != m_hintText);
    const bool textsChanged = texts != m_texts;
    const bool targetChanged = target != m_targetApplicationId;
    const bool summaryChanged = summary != m_summary;
    const bool handsFreeChanged = acceptsHandsFree != m_acceptsHandsFreeAction;
    m_visualState = state;
    m_hasState = true;
    m_layoutKey = layoutKey;
    m_liveText = transcript;
    m_timer = timer;
    m_hintText = shortcut.value_or(QString());
    m_texts = texts;
    m_targetApplicationId = target;
    m_summary = summary;
    m_acceptsHandsFreeAction = acceptsHandsFree;

    if (stateChanged)
        emit visualStateChanged();
    // The local flag hides the signal of the same name, hence `this->` here and in the similar
    // lines below.
    if (contentChanged)
        emit this->contentChanged();
    if (keyChanged)
        emit layoutKeyChanged();
    if (liveChanged)
        emit liveTextChanged();
    if (timerChanged)
        emit this->timerChanged();
    if (hintChanged)
        emit this->hintChanged();
    if (textsChanged)
        emit this->textsChanged();
    if (targetChanged)
        emit targetApplicationChanged();
    if (summaryChanged)
        emit accessibilitySummaryChanged();
    if (handsFreeChanged)
        emit acceptsHandsFreeActionChanged();

    // A transcript waiting to be read out is dropped once the HUD no longer listens.
    if (stateChanged && state != CaptureHUDVisualState::listening)
        cancelTranscriptAnnouncement();
    // Edge-triggered: never for the state the model starts in.
    if (!hadState) {
        // The starting state becomes the one later changes are compared with, and nothing is
        // spoken for it.
        m_announcedState = state;
    } else if (stateChanged && !m_isAnnouncementPending) {
        // The flag lets one queued call stand for several changes. Going from hidden through
        // arming to listening before the call runs gives one announcement, from hidden to
        // listening.
        m_isAnnouncementPending = true;
        QMetaObject::invokeMethod(this, &CaptureHUDModel::flushStateAnnouncement, Qt::QueuedConnection);
    }
}

void CaptureHUDModel::flushStateAnnouncement()
{
    // Cleared before announcing, so a state change raised from there can queue a call of its own.
    m_isAnnouncementPending = false;
    // A state that changed and came back before this call ran equals the last announced one and is
    // not spoken.
    if (!m_hasState || m_visualState == m_announcedState)
        return;
    const CaptureHUDVisualState from = m_announcedState;
    // Stored before the text is built, which is why the previous state is copied first: the
    // wording depends on both, as when hidden after processing means written.
    m_announcedState = m_visualState;
    m_announcer->announce(stateChangeAnnouncement(from, m_visualState), HUDAnnouncer::Priority::high);
}

void CaptureHUDModel::onTranscriptChanged()
{
    // Runs first so that the model's values match the transcript before its announcement is
    // considered.
    refresh();
    if (m_session)
        scheduleTranscriptAnnouncement(m_session->partialTranscript());
}

void CaptureHUDModel::scheduleTranscriptAnnouncement(const QString& transcript)
{
    // Done before any check, so each change restarts the quiet time and an empty transcript also
    // drops the one still waiting.
    cancelTranscriptAnnouncement();
    const QString text = trimmed(transcript);
    if (text.isEmpty() || !m_session || m_session->hudVisualState() != CaptureHUDVisualState::listening)
        return;
    SessionTask task = SessionTask::make();
    // The member and the coroutine hold the same task; cancelling through the member is how the
    // wait is stopped, since the coroutine's own result is not kept.
    m_transcriptAnnouncement = task;
    announceTranscriptWhenQuiet(this, m_session, text, task);
}

void CaptureHUDModel::cancelTranscriptAnnouncement()
{
    // Does nothing when no announcement waits, so callers need not check first.
    if (m_transcriptAnnouncement)
        m_transcriptAnnouncement->cancel();
    m_transcriptAnnouncement.reset();
}


}  // namespace sovri
