/*
 * Holds the current interface language and forwards lookups to the localisation functions. The
 * lookups use the locale passed to them and not the stored one.
 */
#include "app/localization/Localization.h"

#include "app/localization/LocalizedStrings.h"

#include <QLocale>

namespace sovri {

Localization::Localization(QObject* parent) : QObject(parent), m_locale(QStringLiteral("zh-Hans")) {}

void Localization::setLocale(const QString& identifier)
{
    // Reducing before comparing avoids needless signals: "en_GB" while "en" is current changes
    // nothing.
    const QString normalised = appLocaleIdentifier(QLocale(identifier));
    if (normalised == m_locale)
        return;
    m_locale = normalised;
    emit localeChanged();
}

QString Localization::text(const QString& key, const QString& locale) const
{
    return localizedString(key, QLocale(locale));
}

QString Localization::format(const QString& key, const QStringList& arguments, const QString& locale) const
{
    const QString pattern = localizedString(key, QLocale(locale));
    switch (arguments.size()) {
    case 0: return pattern;
    case 1: return pattern.arg(arguments.at(0));
    case 2: return pattern.arg(arguments.at(0), arguments.at(1));
    // Three or more arguments land here, and those after the third are ignored.
    default: return pattern.arg(arguments.at(0), arguments.at(1), arguments.at(2));
    }
}

QString Localization::modelStatus(const QString& message, const QString& locale) const
{
    return localizedModelStatusMessage(message, QLocale(locale));
}

}  // namespace sovri
