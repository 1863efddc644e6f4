#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// Sizes and remaining times of a download as people read them: decimal multiples (1 KB = 1000
// bytes) with no decimals for KB, one for MB and two from GB on, trailing zeros dropped; a
// remaining time in whole hours and minutes, a zero unit left out. Memory sizes take binary
// multiples (1 KB = 1024 bytes) with the same units and decimals. Registered for QML as the
// singleton `ByteCountText`; `locale` is an interface language ("zh-Hans" or "en").
class ByteCountText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ByteCountText(QObject* parent = nullptr) : QObject(parent) {}

    static QString bytes(qint64 count, const QLocale& locale);
    static QString memoryBytes(quint64 count, const QLocale& locale);
    static QString duration(double seconds, const QLocale& locale);

    // Doubles: QML numbers.
    Q_INVOKABLE QString bytes(double count, const QString& locale) const;
    Q_INVOKABLE QString memoryBytes(double count, const QString& locale) const;
    Q_INVOKABLE QString duration(double seconds, const QString& locale) const;

private:
    static QString scaled(double value, double base, const QLocale& locale);
};

}  // namespace sovri
