/*
 * Edits a list of target languages by returning a new list; the caller's list is left as it was.
 * An edit that cannot apply gives the list back unchanged, so there is no error to handle. One
 * fixed table supplies the picker's options and, through identifiers() and next(), the language
 * that an added row starts with. No state is kept between calls.
 */
#include "app/settings/TranslationTargets.h"

#include <QVariantMap>

namespace sovri {

namespace {

struct Option {
    const char* identifier;
    const char* title;
};

// The language names are keys of the table, so that English can spell them its way.
constexpr Option optionTable[] = {
    {"en_US", QT_TRANSLATE_NOOP("Localizable", "English")},
    {"zh_CN", QT_TRANSLATE_NOOP("Localizable", "简体中文")},
    {"zh_TW", QT_TRANSLATE_NOOP("Localizable", "繁體中文")},
    {"ja_JP", QT_TRANSLATE_NOOP("Localizable", "日本語")},
    {"es_ES", QT_TRANSLATE_NOOP("Localizable", "Español")},
};

}  // namespace

const QStringList& TranslationTargets::identifiers()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const QStringList list = [] {
        QStringList values;
        for (const Option& option : optionTable)
            values.append(QString::fromLatin1(option.identifier));
        return values;
    }();
    return list;
}

std::optional<QString> TranslationTargets::next(const QStringList& targets)
{
    // The table's order decides, not the list's: for zh_CN and ja_JP the answer is en_US, for
    // en_US and ja_JP it is zh_CN.
    for (const QString& identifier : identifiers()) {
        if (!targets.contains(identifier))
            return identifier;
    }
    return std::nullopt;
}

QStringList TranslationTargets::added(const QStringList& targets)
{
    // A list already longer than the maximum is also returned whole, not cut down.
    if (targets.size() >= maximumCount)
        return targets;
    const std::optional<QString> language = next(targets);
    if (!language)
        return targets;
    QStringList result = targets;
    result.append(*language);
    return result;
}

QStringList TranslationTargets::removed(const QStringList& targets, qsizetype position)
{
    // The size check keeps a single entry in place whatever the position, so an edit never empties
    // the list.
    if (targets.size() < 2 || position < 0 || position >= targets.size())
        return targets;
    QStringList result = targets;
    result.removeAt(position);
    return result;
}

QStringList TranslationTargets::chosen(const QStringList& targets, const QString& language, qsizetype position)
{
    if (position < 0 || position >= targets.size())
        return targets;
    QStringList result = targets;
    // Read before the overwrite below, since the other row needs it. Choosing ja_JP at position 0
    // of en_US, zh_CN, ja_JP gives ja_JP, zh_CN, en_US.
    const QString old = result.at(position);
    for (qsizetype other = 0; other < result.size(); ++other) {
        if (other != position && result.at(other) == language) {
            result[other] = old;
            break;
        }
    }
    result[position] = language;
    return result;
}

QString TranslationTargets::languageAt(const QStringList& targets, qsizetype position)
{
    return position >= 0 && position < targets.size() ? targets.at(position) : QStringLiteral("en_US");
}

QVariantList TranslationTargets::options() const
{
    QVariantList list;
    for (const Option& option : optionTable)
        list.append(QVariantMap{{QStringLiteral("identifier"), QString::fromLatin1(option.identifier)},
                                {QStringLiteral("title"), QString::fromUtf8(option.title)}});
    return list;
}

bool TranslationTargets::canAdd(const QStringList& targets) const
{
    // The same two conditions under which added() really appends a row; keep them in step.
    return targets.size() < maximumCount && next(targets).has_value();
}

}  // namespace sovri
