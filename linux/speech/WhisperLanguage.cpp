/*
 * Turns a locale identifier into the language code, spelling and prompt that whisper is given. The
 * identifier is split once; its first part decides whether whisper knows the language, and the
 * parts after it decide the Chinese script.
 */
#include "linux/speech/WhisperLanguage.h"

#include "linux/speech/whisper/WhisperEngine.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace sovri {

namespace {

// One spelling for one locale: "zh-CN", "zh_cn" and "ZH_CN" are all "zh_CN"; "zh-hant-tw" is
// "zh_Hant_TW". The language is lower case, a script title case, a region upper case.
QString resolvedIdentifier(const QStringList &parts)
{
    QStringList resolved;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (i == 0)
            resolved.append(part.toLower());
        else if (part.size() == 4)
            resolved.append(part.left(1).toUpper() + part.mid(1).toLower());
        else
            resolved.append(part.toUpper());
    }
    return resolved.join(u'_');
}

} // namespace

// "zh_CN", "zh-Hans" and plain "zh" count as simplified, while "zh-Hant", "zh_TW", "zh_HK" and
// "zh_MO" do not. Surrounding blanks are trimmed before the split.
std::optional<WhisperLanguage> WhisperLanguage::forLocale(const QString &identifier)
{
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QStringList parts = identifier.trimmed().split(separator);
    const QString language = parts.value(0).toLower();
    if (!WhisperEngine::knowsLanguage(language.toStdString()))
        return std::nullopt;
    WhisperLanguage result{resolvedIdentifier(parts), language.toStdString(), false};
    if (language == QLatin1String("zh")) {
        static const QStringList traditional{QStringLiteral("hant"), QStringLiteral("tw"), QStringLiteral("hk"),
                                             QStringLiteral("mo")};
        // The language part is skipped. For plain "zh" the range is then empty and none_of yields
        // true, so simplified is the default.
        result.simplifiedChinese = std::none_of(parts.begin() + 1, parts.end(), [](const QString &part) {
            return traditional.contains(part.toLower());
        });
    }
    return result;
}

std::string WhisperLanguage::initialPrompt() const
{
    // The prompt says, in simplified characters, that Mandarin sentences written in simplified
    // Chinese follow.
    return simplifiedChinese ? std::string("以下是普通话的句子，使用简体中文。") : std::string();
}

} // namespace sovri
