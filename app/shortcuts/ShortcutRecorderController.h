#pragma once

#include "app/shortcuts/ShortcutCaptureFilter.h"
#include "app/shortcuts/ShortcutRecorderState.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// The recorder card's state: a ShortcutRecorderState fed by a ShortcutCaptureFilter on the window
// of `captureItem` while recording. It starts recording over the host's draft without announcing
// it. A draft reaches QML as a map with keyCode (null for none), modifiers, usesFunctionKey and
// displayName. Texts are keys of the Localizable table, except announcements, which come in
// `locale`. User-interface thread only.
class ShortcutRecorderController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* captureItem READ captureItem WRITE setCaptureItem NOTIFY captureItemChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isPressed READ isPressed NOTIFY stateChanged)
    // The live draft's name while a gesture runs, else the validated one's; empty for none.
    Q_PROPERTY(QString displayedName READ displayedName NOTIFY stateChanged)
    Q_PROPERTY(QString liveName READ liveName NOTIFY stateChanged)
    Q_PROPERTY(QVariant validatedShortcut READ validatedShortcut NOTIFY stateChanged)
    // The validated draft is system modifiers alone (no key, no Fn).
    Q_PROPERTY(bool validatedIsModifierOnly READ validatedIsModifierOnly NOTIFY stateChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY stateChanged)

public:
    explicit ShortcutRecorderController(QObject* parent = nullptr);

    QQuickItem* captureItem() const { return m_captureItem; }
    void setCaptureItem(QQuickItem* item);
    const QString& locale() const { return m_locale; }
    void setLocale(const QString& locale);

    bool isRecording() const { return m_state.isRecording; }
    bool isPressed() const { return m_state.isPressed; }
    QString displayedName() const;
    QString liveName() const;
    QVariant validatedShortcut() const;
    bool validatedIsModifierOnly() const;
    const QString& validationMessage() const { return m_state.validationMessage; }
    const ShortcutRecorderState& state() const { return m_state; }
    ShortcutCaptureFilter& filter() { return m_filter; }

    // Detection on or off; with `announce` its announcement is posted.
    Q_INVOKABLE void setRecording(bool active, bool announce);
    // The card goes away: detection off, nothing posted.
    Q_INVOKABLE void stopSilently();
    // The host's draft (a map, or null): adopted when it differs, and the message cleared.
    Q_INVOKABLE void syncValidatedShortcut(const QVariant& shortcut);

    void handle(const ShortcutRecorderInput& input);

    static QVariant toVariant(const std::optional<ShortcutBindingDraft>& draft);
    static std::optional<ShortcutBindingDraft> fromVariant(const QVariant& value);
    // The announcement as the screen reader gets it in `locale`.
    static QString localizedAnnouncement(const QString& announcement, const QString& locale);

signals:
    void captureItemChanged();
    void localeChanged();
    void stateChanged();
    // A key event gave a new validated draft (a map).
    void shortcutRecorded(const QVariant& shortcut);
    void escapePressed();
    // Localised, never empty.
    void announced(const QString& text);

private:
    void followWindow();
    void windowActiveChanged();
    void post(const QString& announcement);

    ShortcutRecorderState m_state = ShortcutRecorderState::recording(std::nullopt);
    ShortcutCaptureFilter m_filter;
    QPointer<QQuickItem> m_captureItem;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_activeConnection;
    QString m_locale = QStringLiteral("zh-Hans");
};

}  // namespace sovri
