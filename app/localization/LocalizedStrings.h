#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <QHash>
#include <QLocale>
#include <QString>

namespace sovri {

// The text to show for a Chinese text key in `locale`.
QString localizedString(QString key, const QLocale& locale);

// The interface locale: in the visual fixture mode a fixture language of exactly "en" or
// "zh-Hans"; otherwise the preference.
QLocale resolvedAppLocale(AppLanguage language, const QHash<QString, QString>& environment);

}  // namespace sovri
