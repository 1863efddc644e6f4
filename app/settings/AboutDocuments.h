#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// What the about tab opens: the documents installed beside the program (share/app.sovri.mac/
// documents, relative to the program's folder), only when present, and the release notes on the
// product's site. Each goes to xdg-open with the one path or address as its argument. Registered
// for QML as the singleton `AboutDocuments`.
class AboutDocuments : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit AboutDocuments(QObject* parent = nullptr) : QObject(parent) {}

    // The documents folder for a program in `applicationDirectory`.
    static QString documentsFolder(const QString& applicationDirectory);
    // The file of "PrivacyPolicy" or "TermsOfUse" (no other name), or empty when it is missing.
    static QString documentPath(const QString& folder, const QString& name);
    // The licences folder, or empty when it is missing.
    static QString licensesPath(const QString& folder);
    static QString releaseNotesAddress();
    // xdg-open found on the environment's PATH, started detached.
    static bool openWithDesktop(const QString& target, const QProcessEnvironment& environment);

    Q_INVOKABLE bool openDocument(const QString& name) const;
    Q_INVOKABLE bool openThirdPartyLicenses() const;
    Q_INVOKABLE bool openReleaseNotes() const;
};

}  // namespace sovri
