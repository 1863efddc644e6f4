// STUB, replaced at merge by the localisation code of the same name: it keeps the Chinese keys and
// resolves the locale without translations, so that the session builds and its tests run.
#include "app/localization/LocalizedStrings.h"

namespace sovri {

QString localizedString(QString key, const QLocale& locale)
{
    Q_UNUSED(locale);
    return key;
}

QLocale resolvedAppLocale(AppLanguage language, const QHash<QString, QString>& environment)
{
    if (environment.value(QStringLiteral("SOVRI_FIXTURE_MODE")) == u"1") {
        const QString fixture = environment.value(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"));
        if (fixture == u"en" || fixture == u"zh-Hans")
            return QLocale(fixture);
    }
    switch (language) {
    case AppLanguage::simplifiedChinese:
        return QLocale(QStringLiteral("zh-Hans"));
    case AppLanguage::english:
        return QLocale(QStringLiteral("en"));
    case AppLanguage::system:
        break;
    }
    return QLocale::system();
}

}  // namespace sovri
