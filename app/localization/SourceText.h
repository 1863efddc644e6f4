#pragma once

#include "app/localization/LocalizedStrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>

namespace sovri {

// A text as the source writes it (a Chinese literal marked with QT_TRANSLATE_NOOP), which is also
// its key in the "Localizable" tables.
inline QString key(const char* text)
{
    return QString::fromUtf8(text);
}

// The same text through the application's installed translators.
inline QString text(const char* key)
{
    return QCoreApplication::translate("Localizable", key);
}

// The same text in `locale`, from the tables themselves.
inline QString text(const char* key, const QLocale& locale)
{
    return localizedString(QString::fromUtf8(key), locale);
}

}  // namespace sovri
