#pragma once

#include "app/hud/HUDAnnouncer.h"
#include "app/hud/HUDContent.h"
#include "app/hud/HUDLayoutKey.h"
#include "app/session/AppSession.h"
#include "app/session/SessionEnums.h"
#include "app/session/SessionTask.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {


// The capture HUD's decisions over the session: which row the card shows, its layout key, the
// timer readout, the texts outside the rows' own labels, the spoken summary, and the
// announcements made when the state changes. The view draws these and calls session operations;
// it decides nothing itself. Of the active capture only the target application's id is exposed.
//
// Every value is a notify property recomputed whenever one of the session values it reads
// changes, notified only when it differs. Texts are in the session's interface language.
// User-interface thread only.
class CaptureHUDModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    // The session to follow (the AppSession object).
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)

    // The session's visual state by case name, and whether the card is on screen (not idleHidden).
    Q_PROPERTY(QString visualState READ qmlVisualState NOTIFY visualStateChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY visualStateChanged)
    // The row of the card by case name: flat, preparingSpeech, listening, liveText, silence,
    // polishing, deliveredRawFallback, error, recovery, dictionaryLearned.
    Q_PROPERTY(QString content READ qmlContent NOTIFY contentChanged)
    // Animate the card's size whenever this changes.
    Q_PROPERTY(sovri::HUDLayoutKey layoutKey READ layoutKey NOTIFY layoutKeyChanged)

    // The live transcript, trimmed; hasLiveText when it is not empty.
    Q_PROPERTY(bool hasLiveText READ hasLiveText NOTIFY liveTextChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY liveTextChanged)
    // Widest the live line may be: 400, less 48 with the timer, less 32 with the hint.
    Q_PROPERTY(double liveTextMaximumWidth READ liveTextMaximumWidth NOTIFY layoutKeyChanged)

    // The timer readout ("0:05", "7:59"; from 480 s the countdown "1:00"… in the warning colour).
    Q_PROPERTY(bool showsTimer READ showsTimer NOTIFY timerChanged)
    Q_PROPERTY(QString timerText READ timerText NOTIFY timerChanged)
    Q_PROPERTY(bool timerWarning READ timerWarning NOTIFY timerChanged)
    // The key-cap hint of hands-free listening: the shortcut's name, shown as it stands.
    Q_PROPERTY(bool showsHint READ showsHint NOTIFY hintChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY hintChanged)
    // The polishing row's cancel button.
    Q_PROPERTY(bool showsCancel READ showsCancel NOTIFY layoutKeyChanged)

    // Texts of the rows (localised; user data inside them as it stands).
    // preparingSpeech: "正在准备语音资源"; silence: the silence message; else empty.
    Q_PROPERTY(QString statusText READ statusText NOTIFY textsChanged)
    Q_PROPERTY(QString silenceMessage READ silenceMessage NOTIFY textsChanged)
    // "翻译中…" for a translation, else "AI 润色中…".
    Q_PROPERTY(QString shimmerText READ shimmerText NOTIFY textsChanged)
    // The capture error in the interface language (a message the table or its composition rules
    // do not know stays as it stands), else "没有听到声音".
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY textsChanged)
    // "未能写入 <app>，已复制", or "未能写入 <app>，未能复制" when the copy failed; empty without a notice.
    Q_PROPERTY(QString recoveryMessage READ recoveryMessage NOTIFY textsChanged)
    // The learning toast: with two or more corrections learnedCountText ("已学会 3 项修正") and no
    // pair; with one, learnedCountText empty and the phrase → replacement pair.
    Q_PROPERTY(QString learnedCountText READ learnedCountText NOTIFY textsChanged)
    Q_PROPERTY(QString learnedPhrase READ learnedPhrase NOTIFY textsChanged)
    Q_PROPERTY(QString learnedReplacement READ learnedReplacement NOTIFY textsChanged)
    // "中 → EN" during a translation, else null.
    Q_PROPERTY(QVariant languagePairText READ languagePairText NOTIFY textsChanged)

    // The application the capture writes into: its desktop-file id (null without one), and the
    // image source of its icon ("" without an id; load it with `asynchronous: false, cache: false`).
    Q_PROPERTY(QVariant targetApplicationId READ targetApplicationId NOTIFY targetApplicationChanged)
    Q_PROPERTY(QString targetApplicationIconSource READ targetApplicationIconSource NOTIFY targetApplicationChanged)

    // The accessibility label of the whole HUD.
    Q_PROPERTY(QString accessibilitySummary READ accessibilitySummary NOTIFY accessibilitySummaryChanged)
    // Listening in hold mode: a double click on the card, and the hidden accessible button
    // "进入免按住模式", enter hands-free mode (session.enterHandsFreeMode).
    Q_PROPERTY(bool acceptsHandsFreeAction READ acceptsHandsFreeAction NOTIFY acceptsHandsFreeActionChanged)
    // The learning toast: pointer entering and leaving the card is reported
    // (session.setDictionaryLearningToastHovering); in any other state hovering does nothing.
    Q_PROPERTY(bool tracksHover READ tracksHover NOTIFY visualStateChanged)

    Q_PROPERTY(sovri::HUDAnnouncer* announcer READ announcer CONSTANT)

public:
    // How long the live transcript must rest before it is read out.
    static constexpr int transcriptAnnouncementDelayMs = 800;

    explicit CaptureHUDModel(QObject* parent = nullptr);
    ~CaptureHUDModel() override;

    AppSession* session() const { return m_session; }
    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    // Starts following `session`: its current state is the first value (no announcement for it);
    // the current transcript is scheduled for reading out as a new one would be.
    void setSession(AppSession* session);

    // ---- Decisions
    CaptureHUDVisualState visualState() const { return m_visualState; }
    bool isShown() const { return m_visualState != CaptureHUDVisualState::idleHidden; }
    HUDContent content() const { return m_layoutKey.content; }
    const HUDLayoutKey& layoutKey() const { return m_layoutKey; }
    bool hasLiveText() const { return !m_liveText.isEmpty(); }
    const QString& liveText() const { return m_liveText; }
    double liveTextMaximumWidth() const;
    bool showsTimer() const { return m_timer.has_value(); }
    QString timerText() const { return m_timer ? m_timer->text : QString(); }
    bool timerWarning() const { return m_timer && m_timer->warning; }
    bool showsHint() const { return m_layoutKey.showsHint; }
    const QString& hintText() const { return m_hintText; }
    bool showsCancel() const { return m_layoutKey.showsCancel; }
    const QString& statusText() const { return m_texts.status; }
    const QString& silenceMessage() const { return m_texts.silence; }
    const QString& shimmerText() const { return m_texts.shimmer; }
    const QString& errorMessage() const { return m_texts.error; }
    const QString& recoveryMessage() const { return m_texts.recovery; }
    const QString& learnedCountText() const { return m_texts.learnedCount; }
    const QString& learnedPhrase() const { return m_texts.learnedPhrase; }
    const QString& learnedReplacement() const { return m_texts.learnedReplacement; }
    QVariant languagePairText() const;
    QVariant targetApplicationId() const;
    QString targetApplicationIconSource() const;
    const QString& accessibilitySummary() const { return m_summary; }
    bool acceptsHandsFreeAction() const { return m_acceptsHandsFreeAction; }
    bool tracksHover() const { return m_visualState == CaptureHUDVisualState::dictionaryLearned; }
    HUDAnnouncer* announcer() const { return m_announcer; }

    // The readout for a state and an elapsed time; absent unless listening from 5 s on.
    struct TimerReadout {
        QString text;
        bool warning = false;
        friend bool operator==(const TimerReadout&, const TimerReadout&) = default;
    };
    static std::optional<TimerReadout> timerReadout(CaptureHUDVisualState state, double captureElapsed);
    // The announcement of a change of the visual state; empty for none.
    QString stateChangeAnnouncement(CaptureHUDVisualState from, CaptureHUDVisualState to) const;

    // ---- Calls from the view
    // `key` in the HUD's language (for the rows' fixed labels: "重试", "再次复制", "撤销", "关闭恢复提示",
    // "取消处理", "进入免按住模式", "实时转写").
    Q_INVOKABLE QString localized(const QString& key) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sessionChanged();
    void visualStateChanged();
    void contentChanged();
    void layoutKeyChanged();
    void liveTextChanged();
    void timerChanged();
    void hintChanged();
    void textsChanged();
    void targetApplicationChanged();
    void accessibilitySummaryChanged();
    void acceptsHandsFreeActionChanged();

private:
    struct Texts {
        QString status;
        QString silence;
        QString shimmer;
        QString error;
        QString recovery;
        QString learnedCount;
        QString learnedPhrase;
        QString learnedReplacement;
        std::optional<QString> languagePair;
        friend bool operator==(const Texts&, const Texts&) = default;
    };

    // Recomputes every value from the session and notifies what changed; announces a change of
    // the visual state.
    void refresh();
    void onTranscriptChanged();
    void scheduleTranscriptAnnouncement(const QString& transcript);
    void cancelTranscriptAnnouncement();
    // The announcement of the state changes since the last one, once the current event has been
    // handled: a step through an intermediate state (a notice closing before the phase returns to
    // idle) is not read out.
    void flushStateAnnouncement();
    QString summaryFor(CaptureHUDVisualState state) const;
    QString text(const char* key) const;
    QString qmlVisualState() const;
    QString qmlContent() const;

    QPointer<AppSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    HUDAnnouncer* const m_announcer;
    int m_iconRevision = 0;

    bool m_hasState = false;
    CaptureHUDVisualState m_visualState = CaptureHUDVisualState::idleHidden;
    CaptureHUDVisualState m_announcedState = CaptureHUDVisualState::idleHidden;
    bool m_isAnnouncementPending = false;
    HUDLayoutKey m_layoutKey;
    QString m_liveText;
    std::optional<TimerReadout> m_timer;
    QString m_hintText;
    Texts m_texts;
    std::optional<QString> m_targetApplicationId;
    QString m_summary;
    bool m_acceptsHandsFreeAction = false;
    QString m_lastTranscript;
    std::optional<SessionTask> m_transcriptAnnouncement;
};

}  // namespace sovri
