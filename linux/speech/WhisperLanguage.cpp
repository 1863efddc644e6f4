#include "linux/speech/WhisperLanguage.h"

#include "linux/speech/whisper/WhisperEngine.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace sovri {

std::optional<WhisperLanguage> WhisperLanguage::forLocale(const QString &identifier)
{
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QStringList parts = identifier.trimmed().split(separator);
    const QString language = parts.value(0).toLower();
    if (!WhisperEngine::knowsLanguage(language.toStdString()))
        return std::nullopt;
    WhisperLanguage result{identifier, language.toStdString(), false};
    if (language == QLatin1String("zh")) {
        static const QStringList traditional{QStringLiteral("hant"), QStringLiteral("tw"), QStringLiteral("hk"),
                                             QStringLiteral("mo")};
        result.simplifiedChinese = std::none_of(parts.begin() + 1, parts.end(), [](const QString &part) {
            return traditional.contains(part.toLower());
        });
    }
    return result;
}

std::string WhisperLanguage::initialPrompt() const
{
    return simplifiedChinese ? std::string("以下是普通话的句子，使用简体中文。") : std::string();
}

} // namespace sovri
