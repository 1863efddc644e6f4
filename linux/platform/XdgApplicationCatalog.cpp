#include "linux/platform/XdgApplicationCatalog.h"

#include "core/storage/ApplicationIdentity.h"

#include <QBuffer>
#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <unistd.h>

namespace sovri {

namespace {

constexpr int iconSide = 64;

struct Scan {
    QList<XdgApplicationEntry> entries;
    QList<X11Client> clients;
};

QString processExecutable(qint64 pid)
{
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

// The icon theme's own fallback, for a platform theme that names no theme: the hicolor theme of
// the data folders (sizes nearest 64 first), then the legacy pixmaps folders.
QIcon fallbackIcon(const QString& name, const QProcessEnvironment& environment)
{
    static const char* const sizes[] = {"64x64", "scalable", "128x128", "96x96", "72x72", "48x48", "256x256",
                                        "512x512", "32x32", "24x24", "22x22", "16x16"};
    QStringList candidates;
    const QStringList folders = XdgApplicationEntries::dataFolders(environment);
    for (const QString& folder : folders) {
        for (const char* size : sizes) {
            const QString base = folder + QStringLiteral("/icons/hicolor/") + QLatin1String(size) + QStringLiteral("/apps/") + name;
            candidates << base + QStringLiteral(".png") << base + QStringLiteral(".svg");
        }
    }
    for (const QString& folder : folders)
        candidates << folder + QStringLiteral("/pixmaps/") + name + QStringLiteral(".png")
                   << folder + QStringLiteral("/pixmaps/") + name + QStringLiteral(".svg")
                   << folder + QStringLiteral("/pixmaps/") + name + QStringLiteral(".xpm");
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        // A format without its image plugin (SVG) draws nothing: try the next one.
        if (QIcon icon(candidate); !icon.pixmap(iconSide, iconSide).isNull())
            return icon;
    }
    return {};
}

}  // namespace

XdgApplicationCatalog::XdgApplicationCatalog(QLocale interfaceLocale, ClientSource clients,
                                             QProcessEnvironment environment)
    : m_locale(std::move(interfaceLocale)),
      m_clients(std::move(clients)),
      m_environment(std::move(environment))
{
}

std::optional<QString> XdgApplicationCatalog::desktopIdOf(const X11Client& client,
                                                          const QList<XdgApplicationEntry>& entries)
{
    if (client.pid && *client.pid == qint64(getpid()))
        return ApplicationIdentity::bundleIdentifier;
    if (!client.applicationId.isEmpty()) {
        QString id = client.applicationId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        return id;
    }
    for (const XdgApplicationEntry& entry : entries) {
        const auto wmClass = entry.entry.string(QStringLiteral("StartupWMClass"));
        if (wmClass && !wmClass->isEmpty() && (*wmClass == client.className || *wmClass == client.instanceName))
            return entry.id;
    }
    if (!client.pid)
        return std::nullopt;
    const QString running = processExecutable(*client.pid);
    if (running.isEmpty())
        return std::nullopt;
    for (const XdgApplicationEntry& entry : entries) {
        if (entry.executable() == running)
            return entry.id;
    }
    return std::nullopt;
}

QList<ApplicationDescriptor> XdgApplicationCatalog::merge(const QList<XdgApplicationEntry>& entries,
                                                          const QList<X11Client>& clients, const QLocale& locale)
{
    QHash<QString, ApplicationDescriptor> table;
    for (const XdgApplicationEntry& entry : entries) {
        if (!entry.isListed() || table.contains(entry.id))
            continue;
        table.insert(entry.id, {entry.id, entry.entry.localeString(QStringLiteral("Name"), locale).value_or(entry.id),
                                entry.path, std::nullopt, false});
    }
    // Unlisted entries (NoDisplay) still name the application a window belongs to.
    for (const X11Client& client : clients) {
        auto id = desktopIdOf(client, entries);
        if (!id && client.className.isEmpty())
            continue;  // nothing to name it by
        if (!id)
            id = QStringLiteral("wmclass.") + client.className.toLower();
        auto found = table.find(*id);
        if (found != table.end()) {
            found->isRunning = true;
            continue;
        }
        const auto entry = std::find_if(entries.cbegin(), entries.cend(), [&](const auto& e) { return e.id == *id; });
        ApplicationDescriptor descriptor{*id, *id, std::nullopt, std::nullopt, true};
        if (entry != entries.cend()) {
            descriptor.name = entry->entry.localeString(QStringLiteral("Name"), locale).value_or(*id);
            descriptor.bundleURL = entry->path;
        } else if (*id == ApplicationIdentity::bundleIdentifier) {
            descriptor.name = ApplicationIdentity::displayName;
        } else if (!client.className.isEmpty()) {
            descriptor.name = client.className;
        }
        table.insert(*id, descriptor);
    }

    QList<ApplicationDescriptor> sorted = table.values();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ApplicationDescriptor& a, const ApplicationDescriptor& b) {
        if (a.isRunning != b.isRunning)
            return a.isRunning;
        if (const int order = collator.compare(a.name, b.name); order != 0)
            return order < 0;
        return a.bundleIdentifier < b.bundleIdentifier;
    });
    return sorted;
}

std::optional<QByteArray> XdgApplicationCatalog::iconPng(const QString& iconName, const QProcessEnvironment& environment)
{
    // QIcon draws through pixmaps: only with a GUI application, on its thread.
    if (iconName.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    QIcon icon = iconName.startsWith(QLatin1Char('/')) ? QIcon(iconName) : QIcon::fromTheme(iconName);
    if (icon.isNull() && !iconName.contains(QLatin1Char('/')))
        icon = fallbackIcon(iconName, environment);
    if (icon.isNull())
        return std::nullopt;
    QImage image(iconSide, iconSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, iconSide, iconSide));
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

QCoro::Task<QList<ApplicationDescriptor>> XdgApplicationCatalog::applications()
{
    const ClientSource clients = m_clients;
    const QProcessEnvironment environment = m_environment;
    // The folder scan and the client list run on a pool thread: both can take a while.
    QFuture<Scan> scanning = QtConcurrent::run(
        [clients, environment] { return Scan{XdgApplicationEntries::all(environment), clients()}; });
    const Scan scan = co_await scanning;
    QList<ApplicationDescriptor> applications = merge(scan.entries, scan.clients, m_locale);

    QHash<QString, QString> icons;
    for (const XdgApplicationEntry& entry : scan.entries)
        icons.insert(entry.id, entry.entry.string(QStringLiteral("Icon")).value_or(QString()));
    for (ApplicationDescriptor& application : applications) {
        if (application.bundleURL)
            application.iconData = iconPng(icons.value(application.bundleIdentifier), m_environment);
    }
    co_return applications;
}

}  // namespace sovri
