/*
 * Joins the key filter, the gesture state and QML. An input from the filter goes through handle(),
 * which lets m_state work out the result and then compares it with copies taken beforehand to
 * decide which signals to emit. m_state emits nothing itself, so a method here that changes it has
 * to emit stateChanged. The filter follows the capture item's window through followWindow() and is
 * switched on and off along with the state.
 */
#include "app/shortcuts/ShortcutRecorderController.h"

#include "app/localization/LocalizedStrings.h"

#include <QCoreApplication>
#include <QLocale>
#include <QQuickWindow>
#include <QVariantMap>

namespace sovri {

namespace {

// Only the exact identifier "en" gives English. Anything else, be it the default "zh-Hans" or
// "en-US", gives zh_CN.
QLocale localeOf(const QString& identifier)
{
    return QLocale(identifier == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh_CN"));
}

}  // namespace

ShortcutRecorderController::ShortcutRecorderController(QObject* parent) : QObject(parent)
{
    m_filter.setHandler([this](const ShortcutRecorderInput& input) { handle(input); });
    m_filter.setEscapeHandler([this] { emit escapePressed(); });
    // Nothing is captured yet: the filter also needs a window, which comes with setCaptureItem().
    m_filter.setActive(true);
}

void ShortcutRecorderController::setCaptureItem(QQuickItem* item)
{
    if (m_captureItem == item)
        return;
    if (m_captureItem)
        disconnect(m_captureItem, nullptr, this, nullptr);
    m_captureItem = item;
    if (item)
        connect(item, &QQuickItem::windowChanged, this, &ShortcutRecorderController::followWindow);
    // windowChanged reports later changes only, so the window the item already has is taken up
    // here. A null item takes the filter off its window.
    followWindow();
    emit captureItemChanged();
}

void ShortcutRecorderController::followWindow()
{
    QWindow* window = m_captureItem ? m_captureItem->window() : nullptr;
    if (window == m_window)
        return;
    // windowActiveChanged() looks at m_window, not at the sender, so the previous window's signal
    // has to be cut before m_window changes.
    disconnect(m_activeConnection);
    m_window = window;
    m_filter.setWindow(window);
    if (window)
        m_activeConnection = connect(window, &QWindow::activeChanged, this, &ShortcutRecorderController::windowActiveChanged);
}

void ShortcutRecorderController::windowActiveChanged()
{
    if (!m_window || m_window->isActive() || !m_state.isRecording)
        return;
    // Keys held now are released elsewhere and never reach us: the gesture is dropped, silently,
    // and recording goes on.
    m_filter.forgetHeldKeys();
    if (!m_state.sequence)
        return;
    // Stop followed by start clears the gesture, keeps the validated draft and ends with
    // isRecording true. Going to m_state directly posts neither announcement, and the single
    // stateChanged afterwards spares QML the state in between.
    m_state.handle(ShortcutRecorderInput::stop());
    m_state.handle(ShortcutRecorderInput::start());
    emit stateChanged();
}

void ShortcutRecorderController::setLocale(const QString& locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    emit localeChanged();
}

QString ShortcutRecorderController::displayedName() const
{
    if (m_state.liveShortcut)
        return m_state.liveShortcut->displayName;
    return m_state.validatedShortcut ? m_state.validatedShortcut->displayName : QString();
}

QString ShortcutRecorderController::liveName() const
{
    return m_state.liveShortcut ? m_state.liveShortcut->displayName : QString();
}

QVariant ShortcutRecorderController::validatedShortcut() const { return toVariant(m_state.validatedShortcut); }

bool ShortcutRecorderController::validatedIsModifierOnly() const
{
    // Tests whether a key code is present, not its value: the A key has stored code 0 and still
    // counts as a key.
    return m_state.validatedShortcut && !m_state.validatedShortcut->keyCode && !m_state.validatedShortcut->usesFunctionKey;
}

void ShortcutRecorderController::setRecording(bool active, bool announce)
{
    // Starting while already recording is not ignored: it drops the gesture in progress.
    m_state.handle(active ? ShortcutRecorderInput::start() : ShortcutRecorderInput::stop());
    m_filter.setActive(active);
    emit stateChanged();
    if (announce)
        post(m_state.announcement);
}

void ShortcutRecorderController::stopSilently()
{
    if (m_state.isRecording)
        m_state.handle(ShortcutRecorderInput::stop());
    m_filter.setActive(false);
    emit stateChanged();
}

void ShortcutRecorderController::syncValidatedShortcut(const QVariant& shortcut)
{
    const auto draft = fromVariant(shortcut);
    // A host that passes back the draft it got from shortcutRecorded ends here, so no signal
    // answers it and the message stays.
    if (draft == m_state.validatedShortcut)
        return;
    m_state.validatedShortcut = draft;
    m_state.validationMessage.clear();
    emit stateChanged();
}

void ShortcutRecorderController::handle(const ShortcutRecorderInput& input)
{
    const auto validated = m_state.validatedShortcut;
    const QString announcement = m_state.announcement;
    m_state.handle(input);
    emit stateChanged();
    // Recording the same shortcut again leaves an equal draft and emits nothing here.
    if (m_state.validatedShortcut != validated)
        emit shortcutRecorded(toVariant(m_state.validatedShortcut));
    // A new gesture clears the announcement when it begins, so the same result twice is posted
    // twice. Lock keys skip that clearing: two Caps Lock inputs in a row leave the same text and
    // are posted once.
    if (!m_state.announcement.isEmpty() && m_state.announcement != announcement)
        post(m_state.announcement);
}

void ShortcutRecorderController::post(const QString& announcement)
{
    if (!announcement.isEmpty())
        emit announced(localizedAnnouncement(announcement, m_locale));
}

QString ShortcutRecorderController::localizedAnnouncement(const QString& announcement, const QString& locale)
{
    const QLocale qlocale = localeOf(locale);
    const QString refused = QStringLiteral("快捷键无法使用：");
    const QString recognised = QStringLiteral("已识别快捷键 ");
    // Both prefixes must equal, character for character, those finishSequence() puts in front. The
    // reason behind this one is a table key itself, so it is translated before it fills %1.
    if (announcement.startsWith(refused)) {
        const QString format = localizedString(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "快捷键无法使用：%1")), qlocale);
        return format.arg(localizedString(announcement.mid(refused.size()), qlocale));
    }
    if (announcement.startsWith(recognised)) {
        const QString format = localizedString(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "已识别快捷键 %1")), qlocale);
        // The shortcut name goes in untranslated, for example "Ctrl+F5".
        return format.arg(announcement.mid(recognised.size()));
    }
    return localizedString(announcement, qlocale);
}

QVariant ShortcutRecorderController::toVariant(const std::optional<ShortcutBindingDraft>& draft)
{
    if (!draft)
        return {};
    QVariantMap map;
    map.insert(QStringLiteral("keyCode"), draft->keyCode ? QVariant(*draft->keyCode) : QVariant());
    map.insert(QStringLiteral("modifiers"), draft->modifiers);
    map.insert(QStringLiteral("usesFunctionKey"), draft->usesFunctionKey);
    map.insert(QStringLiteral("displayName"), draft->displayName);
    return map;
}

std::optional<ShortcutBindingDraft> ShortcutRecorderController::fromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QVariantMap map = value.toMap();
    // A value that is not a map converts to an empty map and is also taken as no draft.
    if (!map.contains(QStringLiteral("displayName")))
        return std::nullopt;
    ShortcutBindingDraft draft;
    const QVariant keyCode = map.value(QStringLiteral("keyCode"));
    if (keyCode.isValid() && !keyCode.isNull())
        draft.keyCode = keyCode.toLongLong();
    draft.modifiers = map.value(QStringLiteral("modifiers")).toULongLong();
    draft.usesFunctionKey = map.value(QStringLiteral("usesFunctionKey")).toBool();
    draft.displayName = map.value(QStringLiteral("displayName")).toString();
    return draft;
}

}  // namespace sovri
