/*
 * Turns a LocalModelStatus and the saved mode into what a model card shows. The static functions
 * decide from their arguments, so they also serve callers without an instance; the overloads
 * without arguments fetch the status, the mode and the locale and pass them on. No result is
 * cached: a new session, a new locale and the session's own signals end in changed(), after which
 * a view reads the values afresh. Without a session, a default status and the raw mode are used.
 */
#include "app/settings/LocalModelCardText.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/settings/ByteCountText.h"

#include <cmath>

namespace sovri {

LocalModelCardText::LocalModelCardText(QObject* parent) : QObject(parent)
{
    // The shown values notify through changed() alone. Chaining the two signals here lets the
    // setters emit just their own.
    connect(this, &LocalModelCardText::sessionChanged, this, &LocalModelCardText::changed);
    connect(this, &LocalModelCardText::localeChanged, this, &LocalModelCardText::changed);
}

QString LocalModelCardText::headerText(const LocalModelStatus& status, const QLocale& locale)
{
    // A total of 0 or less counts as not yet known, so the header shows a size before a download
    // has reported one.
    const qint64 size = status.totalBytes > 0 ? status.totalBytes : UserPreferences::defaultLocalModelApproximateBytes;
    return QStringLiteral("Qwen3.5 4B · ") + ByteCountText::bytes(size, locale);
}

QString LocalModelCardText::statusText(const LocalModelStatus& status, const QLocale& locale)
{
    // A message wins over the state: a failed status with a message shows that message, not
    // "准备失败".
    if (!status.message.isEmpty())
        return localizedModelStatusMessage(status.message, locale);
    switch (status.state) {
    case LocalModelState::unavailable: return text(QT_TRANSLATE_NOOP("Localizable", "等待下载"), locale);
    case LocalModelState::downloading: return text(QT_TRANSLATE_NOOP("Localizable", "正在下载"), locale);
    case LocalModelState::paused: return text(QT_TRANSLATE_NOOP("Localizable", "下载已暂停"), locale);
    case LocalModelState::ready: return text(QT_TRANSLATE_NOOP("Localizable", "模型已缓存"), locale);
    case LocalModelState::loading: return text(QT_TRANSLATE_NOOP("Localizable", "正在加载"), locale);
    case LocalModelState::loaded: return text(QT_TRANSLATE_NOOP("Localizable", "模型已加载"), locale);
    case LocalModelState::failed: return text(QT_TRANSLATE_NOOP("Localizable", "准备失败"), locale);
    }
    // The switch has no default, so a compiler can warn when a new state is not handled; this line
    // only serves values outside the listed ones.
    return {};
}

QString LocalModelCardText::statusColor(LocalModelState state)
{
    switch (state) {
    case LocalModelState::downloading:
    case LocalModelState::loading: return QStringLiteral("accent");
    case LocalModelState::paused: return QStringLiteral("orange");
    case LocalModelState::loaded: return QStringLiteral("green");
    case LocalModelState::failed: return QStringLiteral("red");
    // Waiting for the download and being cached are both idle states and share the neutral colour
    // below.
    case LocalModelState::unavailable:
    case LocalModelState::ready: break;
    }
    return QStringLiteral("tertiary");
}

bool LocalModelCardText::showsPause(LocalModelState state)
{
    // primaryTitleKey() returns no title for these same two states, since the pause button takes
    // the primary button's place. Change both together.
    return state == LocalModelState::downloading || state == LocalModelState::loading;
}

bool LocalModelCardText::showsStop(LocalModelState state)
{
    // Paused is the one state with a stop button but no pause button. showsProgress() follows this
    // result, so the progress line stays while a download is paused.
    return showsPause(state) || state == LocalModelState::paused;
}

std::optional<QString> LocalModelCardText::primaryTitleKey(const LocalModelStatus& status, IntelligenceMode savedMode)
{
    // Gives the untranslated key; primaryTitle() looks it up in the interface language.
    const auto key = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
    switch (status.state) {
    case LocalModelState::downloading:
    case LocalModelState::loading: return std::nullopt;
    case LocalModelState::unavailable: return key(QT_TRANSLATE_NOOP("Localizable", "下载并启用"));
    case LocalModelState::paused: return key(QT_TRANSLATE_NOOP("Localizable", "继续下载"));
    case LocalModelState::ready:
        // Ready does not by itself mean complete: progress 1 offers loading, 0.6 offers the
        // download again. A progress that is not a number fails the comparison and also offers the
        // download.
        return status.progress >= 1 ? key(QT_TRANSLATE_NOOP("Localizable", "加载并启用"))
                                    : key(QT_TRANSLATE_NOOP("Localizable", "下载并启用"));
    case LocalModelState::loaded:
        // Once loaded, the title depends on the saved mode. The "已启用" case is the very one
        // primaryDisabled() disables, so the button then only states a fact.
        return savedMode == IntelligenceMode::local ? key(QT_TRANSLATE_NOOP("Localizable", "已启用"))
                                                    : key(QT_TRANSLATE_NOOP("Localizable", "启用本地 AI"));
    case LocalModelState::failed: return key(QT_TRANSLATE_NOOP("Localizable", "重试"));
    }
    return std::nullopt;
}

bool LocalModelCardText::primaryDisabled(const LocalModelStatus& status, IntelligenceMode savedMode)
{
    return status.state == LocalModelState::loaded && savedMode == IntelligenceMode::local;
}

// The finite check has to come before the clamp, which would hand a NaN back unchanged. Infinity
// gives 0 too, not 1, while 1.2 gives 1.
double LocalModelCardText::progressValue(double progress)
{
    // Not a number reads as nothing done.
    return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
}

QString LocalModelCardText::progressText(const LocalModelStatus& status, const QLocale& locale)
{
    // Both counts must be known for the "done / total" form; otherwise the fraction is shown as a
    // percentage.
    if (status.downloadedBytes > 0 && status.totalBytes > 0)
        return ByteCountText::bytes(status.downloadedBytes, locale) + QStringLiteral(" / ")
            + ByteCountText::bytes(status.totalBytes, locale);
    // Rounded down so that 100% does not appear early: 0.999 becomes 99.9 and shows as 99%.
    const double percent = std::isfinite(status.progress) ? std::floor(status.progress * 100) : 0;
    return locale.toString(qint64(percent)) + u'%';
}

std::optional<QString> LocalModelCardText::remainingTimeText(const LocalModelStatus& status, const QLocale& locale)
{
    // The rate is tested for presence before it is read. The negated comparison turns away NaN as
    // well as 0 and negative rates, which protects the division below. An unknown total of 0 is
    // caught by the last condition.
    if (status.state != LocalModelState::downloading || !status.bytesPerSecond || !(*status.bytesPerSecond > 0)
        || status.downloadedBytes >= status.totalBytes)
        return std::nullopt;
    // With 3,000,000,000 bytes in total, 1,000,000,000 done and 10,000,000 per second, 200 seconds
    // remain.
    const double seconds = double(status.totalBytes - status.downloadedBytes) / *status.bytesPerSecond;
    return text(QT_TRANSLATE_NOOP("Localizable", "约 %1"), locale).arg(ByteCountText::duration(seconds, locale));
}

QObject* LocalModelCardText::sessionObject() const
{
    return m_session;
}

void LocalModelCardText::setSessionObject(QObject* session)
{
    // An object of another type casts to null and so detaches the card from its session.
    auto* value = qobject_cast<AppSession*>(session);
    if (value == m_session)
        return;
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = value;
    if (m_session) {
        connect(m_session, &AppSession::modelStatusChanged, this, &LocalModelCardText::changed);
        connect(m_session, &AppSession::preferencesChanged, this, &LocalModelCardText::changed);
    }
    emit sessionChanged();
}

void LocalModelCardText::setLocale(const QString& locale)
{
    if (locale == m_locale)
        return;
    m_locale = locale;
    emit localeChanged();
}

LocalModelStatus LocalModelCardText::status() const
{
    // The QPointer turns null when the session is destroyed, so a card that outlives it falls back
    // to the default status.
    return m_session ? m_session->modelStatus() : LocalModelStatus();
}

IntelligenceMode LocalModelCardText::savedMode() const
{
    return m_session ? m_session->preferences().intelligenceMode() : IntelligenceMode::raw;
}

QString LocalModelCardText::headerText() const { return headerText(status(), QLocale(m_locale)); }
QString LocalModelCardText::statusText() const { return statusText(status(), QLocale(m_locale)); }
QString LocalModelCardText::statusColor() const { return statusColor(status().state); }
bool LocalModelCardText::showsPause() const { return showsPause(status().state); }
bool LocalModelCardText::showsStop() const { return showsStop(status().state); }
bool LocalModelCardText::showsProgress() const { return showsProgress(status().state); }
bool LocalModelCardText::primaryDisabled() const { return primaryDisabled(status(), savedMode()); }
double LocalModelCardText::progressValue() const { return progressValue(status().progress); }
QString LocalModelCardText::progressText() const { return progressText(status(), QLocale(m_locale)); }

QString LocalModelCardText::primaryTitle() const
{
    // States without a primary title give an empty string, as the property has no way to say
    // "none".
    const std::optional<QString> key = primaryTitleKey(status(), savedMode());
    return key ? localizedString(*key, QLocale(m_locale)) : QString();
}

QString LocalModelCardText::remainingTimeText() const
{
    return remainingTimeText(status(), QLocale(m_locale)).value_or(QString());
}

}  // namespace sovri
