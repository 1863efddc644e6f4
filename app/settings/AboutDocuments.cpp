/*
 * Works out what to open (an installed HTML page, the licences folder or the changelog address)
 * and hands it to xdg-open. The helpers that find a target return an empty string when there is
 * none, and openWithDesktop turns that into false, so the invokable methods chain the two without
 * checks of their own. Folder and environment come in as arguments; the invokable methods supply
 * those of the running process.
 */
#include "app/settings/AboutDocuments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#ifndef SOVRI_WEBSITE
#define SOVRI_WEBSITE "https://sovri.app"
#endif

namespace sovri {

QString AboutDocuments::documentsFolder(const QString& applicationDirectory)
{
    // cleanPath resolves the ".." in the text alone, without looking at the disk: "/opt/x/bin"
    // gives "/opt/x/share/app.sovri.mac/documents".
    return QDir::cleanPath(applicationDirectory + QStringLiteral("/../share/app.sovri.mac/documents"));
}

QString AboutDocuments::documentPath(const QString& folder, const QString& name)
{
    // Fixed names only: nothing from outside becomes a path.
    if (name != u"PrivacyPolicy" && name != u"TermsOfUse")
        return {};
    const QFileInfo file(QDir(folder).filePath(name + QStringLiteral(".html")));
    // A folder of that name counts as missing. The path must be absolute, because openWithDesktop
    // knows a local path by its leading slash.
    return file.isFile() ? file.absoluteFilePath() : QString();
}

QString AboutDocuments::licensesPath(const QString& folder)
{
    const QFileInfo licenses(QDir(folder).filePath(QStringLiteral("ThirdPartyLicenses")));
    return licenses.isDir() ? licenses.absoluteFilePath() : QString();
}

QString AboutDocuments::releaseNotesAddress()
{
    const QUrl site(QStringLiteral(SOVRI_WEBSITE));
    // A build may define its own SOVRI_WEBSITE; one that is not a valid https address gives an
    // empty target, so nothing is opened.
    if (!site.isValid() || site.scheme() != u"https")
        return {};
    return site.toString(QUrl::StripTrailingSlash) + QStringLiteral("/changelog");
}

bool AboutDocuments::openWithDesktop(const QString& target, const QProcessEnvironment& environment)
{
    if (target.isEmpty())
        return false;
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"), path);
    if (program.isEmpty())
        return false;
    // A local path is handed over as a file address, so that no name reads as an option.
    const QString argument = target.startsWith(u'/') ? QUrl::fromLocalFile(target).toString() : target;
    // True means only that xdg-open was started: it runs detached, and its exit status is not seen
    // here.
    return QProcess::startDetached(program, {argument});
}

bool AboutDocuments::openDocument(const QString& name) const
{
    return openWithDesktop(documentPath(documentsFolder(QCoreApplication::applicationDirPath()), name),
                           QProcessEnvironment::systemEnvironment());
}

bool AboutDocuments::openThirdPartyLicenses() const
{
    return openWithDesktop(licensesPath(documentsFolder(QCoreApplication::applicationDirPath())),
                           QProcessEnvironment::systemEnvironment());
}

bool AboutDocuments::openReleaseNotes() const
{
    return openWithDesktop(releaseNotesAddress(), QProcessEnvironment::systemEnvironment());
}

}  // namespace sovri
