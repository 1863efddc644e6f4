#pragma once

#include <QString>

#include <optional>
#include <string>

namespace sovri {

// The recognition locale as whisper understands it.
struct WhisperLanguage {
    QString localeIdentifier; // the resolved locale, "zh_CN" for "zh-CN": what status and capture carry
    std::string code;         // whisper's language, "zh" for "zh_CN"
    // Chinese written in simplified characters (zh-Hans, mainland and Singapore forms, plain "zh").
    bool simplifiedChinese = false;

    // Nullopt for a locale whose language whisper's multilingual models lack.
    static std::optional<WhisperLanguage> forLocale(const QString &identifier);
    // Steers a multilingual model towards simplified characters; empty for other languages.
    std::string initialPrompt() const;

    bool operator==(const WhisperLanguage &) const = default;
};

} // namespace sovri
