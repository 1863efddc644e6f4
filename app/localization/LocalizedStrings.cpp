/*
 * Turns Chinese source texts into the interface language: Chinese locales get the key back, others
 * get English. `localizedString` asks the translation table first, then tries to read the text as
 * a composed message, and last falls back to a phrase map or the key itself. A composed message is
 * cut along a split template, its values are rendered by kind and put into the localised format.
 * Translated values go through `localizedString` again, so the functions recurse. Templates, table
 * and phrases are statics built on first use and only read afterwards.
 */
#include "app/localization/LocalizedStrings.h"

#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QTranslator>

#include <array>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(localizationLog, "app.sovri.mac.localization")

const char* const context = "Localizable";

// How a value inserted into a template is rendered: looked up again, kept as it stands (a file
// name, a language identifier, a device name), or read as a whole number.
enum class Part { translated, kept, integer };

// One composed message: its format key in UTF-8 and how to render each value.
struct TemplateRule {
    const char* format;
    Part first;
    // Has no effect for a format without %2.
    Part second = Part::kept;
};

// The templates that messages are composed from at run time, tried in this order. Each format is
// itself a key of the English table; the message matches when it reads as the format's fixed
// pieces around its values.
constexpr std::array composedTemplates{
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "需要开启%1权限"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "语音识别暂不可用：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "没有语音模型，下载失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "文本写入失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "本地数据处理失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "本地模型暂不可用：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "远程模型暂不可用：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "设备端翻译暂不可用：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "应用目录准备失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "设置文件读取失败，已使用安全默认值。原文件保持不变：%1"),
                 Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "词典读取失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "历史索引读取失败，录音目录保持不变：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "历史记录加载失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "词典保存失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "词条删除失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "词典导入失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "无法确认录音索引状态，已保留文件等待下次对账：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "登录项迁移需要在系统设置中确认：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "自动词典保存失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "无法完成录音目录清理：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "麦克风测试错误：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "音频导出失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "快捷键服务启动失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "智能处理失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "语音输入失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "复制失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "撤销词典学习失败：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "API 密钥未能移入系统密钥环，暂留在原设置文件中：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "API 密钥已移入系统密钥环，但设置文件未能改写：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "其他设置已保存，但未能从系统密钥环中删除 API 密钥：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留：%1"), Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "设置保存失败：%1；登录启动状态恢复失败：%2"), Part::translated,
                 Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "无法删除录音 %1：%2"), Part::kept, Part::translated},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "不支持语言 %1"), Part::kept},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "无法使用所选麦克风（%1）"), Part::kept},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "麦克风录音已中断（%1）"), Part::kept},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "未能写入 %1"), Part::kept},
    TemplateRule{QT_TRANSLATE_NOOP("Localizable", "选中文字最多支持 %1 字符，请缩小选区后重试"), Part::integer},
};

// Kept out of `composedTemplates`, so only `localizedModelStatusMessage` recognises it. The last
// "%" is literal text: in "正在下载本地模型 · 42%" the value is 42.
constexpr TemplateRule downloadProgressTemplate{QT_TRANSLATE_NOOP("Localizable", "正在下载本地模型 · %1%"), Part::integer};

// The permissions whose names fill "需要开启%1权限", so that the table keeps their English names.
[[maybe_unused]] constexpr std::array permissionNames{
    QT_TRANSLATE_NOOP("Localizable", "麦克风"),
    QT_TRANSLATE_NOOP("Localizable", "辅助功能"),
};

// A template split at its placeholders: head %1 middle [%2 tail] for two values, head %1 middle
// for one.
struct SplitTemplate {
    // Kept whole because it is the key by which the localised format is found.
    QString format;
    QString head;
    // With one value this is everything after %1, often empty; with two it is the separator
    // between them.
    QString middle;
    QString tail;
    int values = 1;
    Part first = Part::kept;
    Part second = Part::kept;
};

// Needs %1 in the format, and ahead of %2 if there is one. In "无法删除录音 %1：%2" the placeholders
// stand at 7 and 10, so the head is the first 7 characters, the middle is the 10 - 7 - 2 = 1
// character "：", and the tail is empty.
SplitTemplate split(const TemplateRule& rule)
{
    SplitTemplate result;
    result.format = QString::fromUtf8(rule.format);
    result.first = rule.first;
    result.second = rule.second;
    const qsizetype one = result.format.indexOf(QLatin1String("%1"));
    const qsizetype two = result.format.indexOf(QLatin1String("%2"));
    result.head = result.format.left(one);
    if (two < 0) {
        result.middle = result.format.mid(one + 2);
    } else {
        result.values = 2;
        result.middle = result.format.mid(one + 2, two - one - 2);
        result.tail = result.format.mid(two + 2);
    }
    return result;
}

const QList<SplitTemplate>& splitComposedTemplates()
{
    // Split once on the first call; the list keeps the table's order, on which matching relies.
    static const QList<SplitTemplate> templates = [] {
        QList<SplitTemplate> list;
        for (const TemplateRule& rule : composedTemplates)
            list.append(split(rule));
        return list;
    }();
    return templates;
}

// A signed 64-bit decimal: an optional sign, then ASCII digits only. QString::toLongLong alone
// would also take surrounding blanks.
std::optional<qint64> strictInteger(QStringView text)
{
    // An empty text and a lone sign both leave no digits and are refused below.
    const qsizetype digitsFrom = !text.isEmpty() && (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    // Digits alone do not ensure a fit: 9223372036854775808 is one too large, so `ok` turns false.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Gives nothing only when an integer part does not read as one, which makes the whole template
// fail to match.
std::optional<QString> renderedPart(Part part, const QString& value, const QLocale& locale)
{
    switch (part) {
    // The value may be a composed message itself: in "语音输入失败：需要开启麦克风权限" the part after the colon
    // matches another template, whose value "麦克风" is then looked up. This ends because every
    // template has a non-empty head, so each value is shorter than its message.
    case Part::translated: return localizedString(value, locale);
    case Part::kept: return value;
    case Part::integer:
        // Printing the parsed number normalises it: "+007" becomes "7".
        if (const auto number = strictInteger(value))
            return QString::number(*number);
        return std::nullopt;
    }
    return std::nullopt;
}

// The message rendered through the template's localised format, or nothing when it does not
// read as the template. Values fill the format in one pass, so a value never fills a placeholder
// of another.
std::optional<QString> rendered(const SplitTemplate& rule, const QString& message, const QLocale& locale)
{
    if (!message.startsWith(rule.head))
        return std::nullopt;
    const QStringView rest = QStringView(message).mid(rule.head.size());
    QString first;
    QString second;
    if (rule.values == 1) {
        // An empty middle always passes, and the value is then all that follows the head.
        if (!rest.endsWith(rule.middle))
            return std::nullopt;
        first = rest.chopped(rule.middle.size()).toString();
    } else {
        // The first separator splits the values, so the first value cannot contain it while the
        // second may. "无法删除录音 a.wav：x：y" gives "a.wav" and "x：y".
        const qsizetype separator = rest.indexOf(rule.middle);
        // The tail is sought only after the separator, so the two cannot overlap.
        if (separator < 0 || !rest.mid(separator + rule.middle.size()).endsWith(rule.tail))
            return std::nullopt;
        first = rest.left(separator).toString();
        second = rest.mid(separator + rule.middle.size()).chopped(rule.tail.size()).toString();
    }
    const auto firstText = renderedPart(rule.first, first, locale);
    if (!firstText)
        return std::nullopt;
    // The format goes through the same lookup as other keys; if the table lacks it, the Chinese
    // format comes back and is filled instead.
    const QString format = localizedString(rule.format, locale);
    if (rule.values == 1)
        return format.arg(*firstText);
    const auto secondText = renderedPart(rule.second, second, locale);
    if (!secondText)
        return std::nullopt;
    // The two-argument form of `arg` does the single pass; chained calls would replace a "%2"
    // inside the first value.
    return format.arg(*firstText, *secondText);
}

// A format key carries a Qt placeholder: "%" and a digit, or "%L" and a digit.
bool hasPlaceholder(const QString& message)
{
    // Each "%" is examined in turn: "%L1" counts, whereas the sign in "42%" does not and the
    // search goes on.
    for (qsizetype i = message.indexOf(u'%'); i >= 0; i = message.indexOf(u'%', i + 1)) {
        qsizetype next = i + 1;
        if (next < message.size() && message[next] == u'L')
            ++next;
        if (next < message.size() && message[next] >= u'0' && message[next] <= u'9')
            return true;
    }
    return false;
}

// Owns the English translator and queries it directly. If loading fails, the object stays usable
// and its lookups come back empty, which sends callers to their fallbacks.
class EnglishTable {
public:
    EnglishTable()
    {
        if (!m_translator.load(QStringLiteral(":/i18n/sovri_en.qm")))
            qCWarning(localizationLog) << "the English table could not be loaded; texts stay Chinese";
    }

    // The translation, or an empty text when the table lacks the key.
    QString lookUp(const QString& key) const
    {
        // The context must equal the one used in the QT_TRANSLATE_NOOP marks, or no key would be
        // found.
        return m_translator.translate(context, key.toUtf8().constData());
    }

private:
    QTranslator m_translator;
};

const EnglishTable& englishTable()
{
    // Loaded at the first lookup for a locale that is not Chinese; `localizedString` returns
    // before this point for Chinese.
    static const EnglishTable table;
    return table;
}

// The menu icon's accessible phrases, English when the table has no entry of its own.
const QHash<QString, QString>& englishPhrases()
{
    static const QHash<QString, QString> phrases{
        {QStringLiteral("Sovri，空闲"), QStringLiteral("Sovri is idle")},
        {QStringLiteral("Sovri，正在听写"), QStringLiteral("Sovri is dictating")},
        {QStringLiteral("Sovri，正在处理"), QStringLiteral("Sovri is processing")},
        {QStringLiteral("Sovri，需要处理"), QStringLiteral("Sovri needs attention")},
    };
    return phrases;
}

// Compares the language alone, so script and region do not matter: "zh-Hant" counts as Chinese
// too.
bool isChinese(const QLocale& locale) { return locale.language() == QLocale::Chinese; }

}  // namespace

// Picks one of two fixed locales from the language setting, unless the environment forces one.
QLocale resolvedAppLocale(AppLanguage language, const QHash<QString, QString>& environment)
{
    static const QLocale chinese(QStringLiteral("zh-Hans"));
    static const QLocale english(QStringLiteral("en"));
    // The forced language counts only when the mode is exactly "1". A value other than "en" or
    // "zh-Hans" falls through to the setting.
    if (environment.value(QStringLiteral("SOVRI_FIXTURE_MODE")) == QLatin1String("1")) {
        const QString forced = environment.value(QStringLiteral("SOVRI_FIXTURE_LANGUAGE"));
        if (forced == QLatin1String("en"))
            return english;
        if (forced == QLatin1String("zh-Hans"))
            return chinese;
    }
    // "C" and unreadable names give the C locale, which has no language: English.
    return isChinese(QLocale(localeIdentifier(language))) ? chinese : english;
}

QString appLocaleIdentifier(const QLocale& locale)
{
    return isChinese(locale) ? QStringLiteral("zh-Hans") : QStringLiteral("en");
}

// Never fails: a text that nothing recognises comes back unchanged. The order matters, as an exact
// table entry takes precedence over a template that would also match.
QString localizedString(const QString& key, const QLocale& locale)
{
    // Keys are the Chinese texts themselves, so no table is needed.
    if (isChinese(locale))
        return key;
    const QString found = englishTable().lookUp(key);
    // An entry equal to its key is treated as missing, so the later steps still get a chance.
    if (!found.isEmpty() && found != key)
        return found;
    if (const auto composed = localizedComposedMessage(key, locale))
        return *composed;
    return englishPhrases().value(key, key);
}

std::optional<QString> localizedComposedMessage(const QString& message, const QLocale& locale)
{
    // This also stops endless recursion. `rendered` looks up the format itself, and one missing
    // from the table would otherwise match its own template with "%1" as the value and be looked
    // up again.
    if (hasPlaceholder(message))
        return std::nullopt;
    // The first template that yields a text wins; one whose value cannot be rendered is passed
    // over.
    for (const SplitTemplate& rule : splitComposedTemplates()) {
        if (const auto text = rendered(rule, message, locale))
            return text;
    }
    return std::nullopt;
}

QString localizedModelStatusMessage(const QString& message, const QLocale& locale)
{
    static const SplitTemplate progress = split(downloadProgressTemplate);
    // Progress is tried first because the general lookup has no template for it. A value that is
    // not a whole number, as in "正在下载本地模型 · abc%", falls through to that lookup.
    if (const auto text = rendered(progress, message, locale))
        return *text;
    return localizedString(message, locale);
}

}  // namespace sovri
