#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <QHash>
#include <QLocale>
#include <QString>

#include <optional>

namespace sovri {

// Every text the user sees is written as a Chinese literal, and that literal is its key in the
// "Localizable" context of the English table (resources/translations/sovri_en.ts). Chinese has no
// table: the key is the text. Format keys take Qt's placeholders ("需要开启%1权限").

// The interface locale, always Chinese ("zh-Hans") or English ("en"). The fixture mode's
// SOVRI_FIXTURE_LANGUAGE ("en" or "zh-Hans", spelled exactly) wins over the preference; `system`
// follows the process's locale, where every Chinese locale gives Simplified Chinese and every
// other language, or none ("C"), gives English.
QLocale resolvedAppLocale(AppLanguage language, const QHash<QString, QString>& environment);

// "zh-Hans" for a Chinese locale, otherwise "en": the two interface languages by name.
QString appLocaleIdentifier(const QLocale& locale);

// The text to show for `key`. English asks the library's own English table (never the
// translators installed in the application); a key it lacks may still be a message composed at
// run time from a Chinese template and inserted values, which is rendered piece by piece. The
// worst case is the key itself.
QString localizedString(const QString& key, const QLocale& locale);

// The English rendering of a message composed from one of the known Chinese templates (an error
// prefix and its detail, a permission, a recording deletion, a language, a microphone, a
// selection limit), each piece looked up again; nothing when no template matches or the message
// is itself a format key.
std::optional<QString> localizedComposedMessage(const QString& message, const QLocale& locale);

// The local model's status message: a download progress ("正在下载本地模型 · 42%") through its
// localised format, anything else as a plain lookup.
QString localizedModelStatusMessage(const QString& message, const QLocale& locale);

}  // namespace sovri
