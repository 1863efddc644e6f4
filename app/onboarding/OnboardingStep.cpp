/*
 * Maps the guide's steps to what the guide shows for them, and turns a stored number back into a
 * step. The lookups hold no state and depend on the step alone. Both title functions return source
 * text that is only marked for translation, so the caller has to look it up before display.
 */
#include "app/onboarding/OnboardingStep.h"

#include <QCoreApplication>

namespace sovri::onboarding {

// The range is tested on the 64-bit value before it is narrowed. Narrowed first, 4294967296 would
// become 0 and pass as the privacy step; here it gives none, as do -1 and 8, while 7 gives tone.
std::optional<OnboardingStep> stepFromRawValue(qint64 raw)
{
    if (raw < 0 || raw >= stepCount)
        return std::nullopt;
    return OnboardingStep(int(raw));
}

QString title(OnboardingStep step)
{
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // without a title. The empty return below serves only values outside the enum.
    switch (step) {
    case OnboardingStep::privacy: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "选择数据保存方式"));
    case OnboardingStep::speech: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "准备本机听写"));
    case OnboardingStep::ai: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "选择 AI 能力"));
    case OnboardingStep::shortcut: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "设置听写快捷键"));
    case OnboardingStep::dictation: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "完成第一次听写"));
    case OnboardingStep::recovery: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "练习写入失败恢复"));
    case OnboardingStep::dictionary: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "让 Sovri 学会你的修正"));
    case OnboardingStep::tone: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "设置第一个应用语气"));
    }
    return {};
}

QString shortTitle(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::privacy: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "隐私"));
    case OnboardingStep::speech: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "听写"));
    case OnboardingStep::ai: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "AI"));
    case OnboardingStep::shortcut: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "快捷键"));
    case OnboardingStep::dictation: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "练习"));
    case OnboardingStep::recovery: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "恢复"));
    case OnboardingStep::dictionary: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "词典"));
    case OnboardingStep::tone: return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "语气"));
    }
    return {};
}

OnboardingIcon icon(OnboardingStep step)
{
    using enum OnboardingIcon::Kind;
    switch (step) {
    case OnboardingStep::privacy: return {glyph, QStringLiteral("privacy")};
    case OnboardingStep::speech: return {glyph, QStringLiteral("mic")};
    case OnboardingStep::ai: return {glyph, QStringLiteral("polish")};
    case OnboardingStep::shortcut: return {glyph, QStringLiteral("shortcuts")};
    case OnboardingStep::dictation: return {glyph, QStringLiteral("dictate")};
    // The one step that takes a system symbol; the others name a glyph.
    case OnboardingStep::recovery: return {system, QStringLiteral("doc.on.clipboard")};
    case OnboardingStep::dictionary: return {glyph, QStringLiteral("dictionary")};
    case OnboardingStep::tone: return {glyph, QStringLiteral("tones")};
    }
    // For a value outside the enum this is a glyph with an empty name.
    return {};
}

}  // namespace sovri::onboarding
