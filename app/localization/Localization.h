#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace sovri {

// The views' way to the runtime texts. `locale` is the interface language ("zh-Hans" or "en");
// a binding passes it to each lookup, so that it is evaluated again when the language changes.
// lupdate does not see this call, so a literal key is marked for the table:
//     Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), Localization.locale)
// Registered for QML as the singleton `Localization` of the module `Sovri`, one instance that
// the session keeps current.
class Localization : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)

public:
    explicit Localization(QObject* parent = nullptr);

    QString locale() const { return m_locale; }
    // Any locale name; it is reduced to one of the two interface languages.
    void setLocale(const QString& identifier);

    Q_INVOKABLE QString text(const QString& key, const QString& locale) const;
    // `key`'s text with %1… filled from `arguments` in one pass (at most three).
    Q_INVOKABLE QString format(const QString& key, const QStringList& arguments, const QString& locale) const;
    // The local model's status message, a download progress included.
    Q_INVOKABLE QString modelStatus(const QString& message, const QString& locale) const;

signals:
    void localeChanged();

private:
    QString m_locale;
};

}  // namespace sovri
