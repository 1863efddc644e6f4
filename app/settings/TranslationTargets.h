#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

// The rules of the translation targets the general settings edit: at most three, never one
// language twice, the first never removed. Each edit returns the whole new list; the view writes
// it back in one assignment. Registered for QML as the singleton `TranslationTargets`.
class TranslationTargets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Maps {identifier, title}: the languages a target may be, in the pickers' order; `title` is a
    // "Localizable" key.
    Q_PROPERTY(QVariantList options READ options CONSTANT)

public:
    static constexpr qsizetype maximumCount = 3;

    explicit TranslationTargets(QObject* parent = nullptr) : QObject(parent) {}

    static const QStringList& identifiers();
    // The first language of the options the list does not hold.
    static std::optional<QString> next(const QStringList& targets);
    static QStringList added(const QStringList& targets);
    static QStringList removed(const QStringList& targets, qsizetype position);
    // `language` at `position`; a row that held it already takes the old value (the rows swap).
    static QStringList chosen(const QStringList& targets, const QString& language, qsizetype position);
    // The entry at `position`, or "en_US" outside the list.
    static QString languageAt(const QStringList& targets, qsizetype position);

    QVariantList options() const;
    Q_INVOKABLE bool canAdd(const QStringList& targets) const;
    Q_INVOKABLE QStringList add(const QStringList& targets) const { return added(targets); }
    Q_INVOKABLE QStringList remove(const QStringList& targets, int position) const { return removed(targets, position); }
    Q_INVOKABLE QStringList choose(const QStringList& targets, const QString& language, int position) const
    {
        return chosen(targets, language, position);
    }
    Q_INVOKABLE QString language(const QStringList& targets, int position) const
    {
        return languageAt(targets, position);
    }
};

}  // namespace sovri
