#pragma once

#include "app/history/HistoryEntriesFollower.h"
#include "core/model/history/HistoryEntry.h"
#include "core/text/TextDiff.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;
class RecordingPlayer;

// The detail pane's texts for the entry shown: header summary, the modes offered, route, timings,
// start-up, window, context sent to AI, the recording, and the text area written into a
// TextEdit's document as character runs (the comparison of raw and final text is worked out once
// per entry shown). Owns the pane's one player, stopped whenever another entry is shown and when
// the pane goes. Texts in `locale`. User-interface thread only.
class HistoryDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QString entryID READ entryID WRITE setEntryID NOTIFY entryChanged)
    Q_PROPERTY(QString locale READ localeName WRITE setLocaleName NOTIFY textsChanged)
    // The mode the user chose: result, diff or raw; it carries over to the next entry.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString effectiveMode READ effectiveMode NOTIFY modeChanged)
    Q_PROPERTY(QStringList availableModes READ availableModes NOTIFY entryChanged)
    Q_PROPERTY(QObject* player READ player CONSTANT)

    Q_PROPERTY(bool hasEntry READ hasEntry NOTIFY entryChanged)
    Q_PROPERTY(QString applicationName READ applicationName NOTIFY entryChanged)
    Q_PROPERTY(QString bundleIdentifier READ bundleIdentifier NOTIFY entryChanged)
    Q_PROPERTY(QString finalText READ finalText NOTIFY entryChanged)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY textsChanged)
    Q_PROPERTY(QString routeTitle READ routeTitle NOTIFY textsChanged)
    // The "耗时" row: shown when transcription + processing + delivery > 0.
    Q_PROPERTY(bool showsTiming READ showsTiming NOTIFY entryChanged)
    Q_PROPERTY(QString timingTotalText READ timingTotalText NOTIFY textsChanged)
    Q_PROPERTY(QString timingBreakdownText READ timingBreakdownText NOTIFY textsChanged)
    // The bar's parts, each a share of the whole (a negative phase counts as 0).
    Q_PROPERTY(QVariantList timingShares READ timingShares NOTIFY entryChanged)
    Q_PROPERTY(bool showsStartup READ showsStartup NOTIFY entryChanged)
    Q_PROPERTY(QString startupText READ startupText NOTIFY textsChanged)
    Q_PROPERTY(QString startupBreakdownText READ startupBreakdownText NOTIFY textsChanged)
    // Null when the row is not shown.
    Q_PROPERTY(QVariant windowTitle READ windowTitle NOTIFY entryChanged)
    Q_PROPERTY(QVariant sentContextText READ sentContextText NOTIFY textsChanged)
    // Empty without a recording row.
    Q_PROPERTY(QUrl recordingURL READ recordingURL NOTIFY entryChanged)
    Q_PROPERTY(double duration READ duration NOTIFY entryChanged)
    // The spoken form of the comparison.
    Q_PROPERTY(QString diffAccessibleText READ diffAccessibleText NOTIFY entryChanged)

public:
    explicit HistoryDetailModel(QObject* parent = nullptr);
    ~HistoryDetailModel() override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    const QString& entryID() const { return m_entryID; }
    void setEntryID(const QString& id);
    QString localeName() const { return m_localeName; }
    void setLocaleName(const QString& name);
    QString mode() const { return m_mode; }
    void setMode(const QString& mode);
    QString effectiveMode() const;
    QStringList availableModes() const;
    QObject* player() const;
    RecordingPlayer* recordingPlayer() const { return m_player; }

    bool hasEntry() const { return m_entry.has_value(); }
    QString applicationName() const;
    QString bundleIdentifier() const;
    QString finalText() const;
    QString summaryLine() const;
    QString routeTitle() const;
    bool showsTiming() const;
    QString timingTotalText() const;
    QString timingBreakdownText() const;
    QVariantList timingShares() const;
    bool showsStartup() const;
    QString startupText() const;
    QString startupBreakdownText() const;
    QVariant windowTitle() const;
    QVariant sentContextText() const;
    QUrl recordingURL() const;
    double duration() const;
    QString diffAccessibleText() const;

    // The recording row's clock: the total (the player's duration once known, else the entry's),
    // with the elapsed part in front while `progress` > 0.
    Q_INVOKABLE QString clockText(double progress, double playerDuration) const;
    // Writes the text of the effective mode into `document` with these colours: primary,
    // secondary, muted, accentText and accentTint; 6 px between lines.
    Q_INVOKABLE void render(QQuickTextDocument* document, const QVariantMap& colors);

    // The comparison, as last worked out (for tests).
    const QList<TextDiff::Segment>& segments();

signals:
    void sessionChanged();
    void entryChanged();
    void textsChanged();
    void modeChanged();

private:
    void refreshEntry();
    QLocale locale() const;
    QString text(const char* key) const;

    QPointer<AppSession> m_session;
    QString m_entryID;
    QString m_localeName = QStringLiteral("zh-Hans");
    QString m_mode = QStringLiteral("result");
    std::optional<HistoryEntry> m_entry;
    std::optional<QList<TextDiff::Segment>> m_segments;
    RecordingPlayer* const m_player;
    HistoryEntriesFollower m_follower;
};

}  // namespace sovri
