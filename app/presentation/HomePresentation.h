#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/text/DailyWordCount.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// What the home page says about its figures, chart and latest results, as texts. The views ask
// the singleton `HomePresentation`; the rules live in the static functions, which tests call.
class HomePresentation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The lowest bar, so that a day without words still shows.
    static constexpr double minimumBarHeight = 4;

    // A span of seconds as a figure: its value and its unit's key.
    struct Duration {
        QString value;
        QString unitKey;
        friend bool operator==(const Duration&, const Duration&) = default;
    };
    static Duration duration(double seconds);
    // The height of a bar of `words` in a chart whose busiest day has `maximum`.
    static double barHeight(qint64 words, qint64 maximum, double chartHeight);
    // An integer grouped as the locale groups.
    static QString integerText(qint64 value, const QLocale& locale);
    // A figure for assistive technology: range, value, unit when there is one, label.
    static QString figureLabel(const QString& rangeTitle, const QString& value, const std::optional<QString>& unit,
                               const QString& label);
    // The chart for assistive technology: "近 7 天字数", then each day with its words.
    static QString chartLabel(const QList<DailyWordCount>& days, const QLocale& locale);
    // The label under a bar: "今天" for the last, else the weekday's narrow name.
    static QString dayLabel(const QDateTime& day, bool isToday, const QLocale& locale);
    // A recent result on one line: its final text (else its raw text), line breaks dropped.
    static QString recentText(const QString& finalText, const QString& rawText);
    // When a recent result was made: the time today, "昨天", else month and day.
    static QString recentTime(const QDateTime& createdAt, const QDateTime& now, const QTimeZone& zone,
                              const QLocale& locale);
    // The empty page's invitation, naming the first dictation shortcut.
    static QString tryItSentence(const QList<HotkeyDefinition>& hotkeys, const QLocale& locale);
    // "zh-Hans" or "en", as the views name the interface language.
    static QLocale localeNamed(const QString& identifier);

    Q_INVOKABLE QString durationValue(double seconds) const { return duration(seconds).value; }
    Q_INVOKABLE QString durationUnit(double seconds, const QString& locale) const;
    Q_INVOKABLE QString integer(double value, const QString& locale) const;
    Q_INVOKABLE QString figureAccessibleLabel(const QString& rangeTitle, const QString& value, const QVariant& unit,
                                              const QString& label) const;
    Q_INVOKABLE QString recentDisplayText(const QString& finalText, const QString& rawText) const
    {
        return recentText(finalText, rawText);
    }
    // On the session's clock and in its time zone.
    Q_INVOKABLE QString recentTimeText(sovri::AppSession* session, const QDateTime& createdAt,
                                       const QString& locale) const;
    // Over the preferences' shortcut rows ({action, displayName}), so that a binding follows them.
    Q_INVOKABLE QString tryItText(const QVariantList& hotkeys, const QString& locale) const;
};

}  // namespace sovri
