/*
 * Gathers its data in two stages: a pool thread takes the index snapshot and the client windows,
 * then the coroutine merges them and draws the icons after it resumes. One snapshot serves the
 * names, paths and icon names of a call, so a result never mixes two states of the index. Merging
 * works from its arguments alone, while drawing an icon depends on a running GUI application.
 */
#include "linux/platform/XdgApplicationCatalog.h"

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

namespace sovri {

namespace {

constexpr int iconSide = 64;

// What the pool thread brings back. The shared pointer keeps the snapshot alive while
// applications() merges from it and looks up icon names.
struct Scan {
    std::shared_ptr<const XdgApplicationIndex::Snapshot> index;
    QList<X11Client> clients;
};

// The icon theme's own fallback, for a platform theme that names no theme: the hicolor theme of
// the data folders (sizes nearest 64 first), then the legacy pixmaps folders.
QIcon fallbackIcon(const QString& name, const QProcessEnvironment& environment)
{
    static const char* const sizes[] = {"64x64", "scalable", "128x128", "96x96", "72x72", "48x48", "256x256",
                                        "512x512", "32x32", "24x24", "22x22", "16x16"};
    // Candidates are ordered by folder before size: a 16x16 icon in the first data folder is tried
    // before a 64x64 one in the second.
    QStringList candidates;
    const QStringList folders = XdgApplicationEntries::dataFolders(environment);
    for (const QString& folder : folders) {
        for (const char* size : sizes) {
            const QString base = folder + QStringLiteral("/icons/hicolor/") + QLatin1String(size) + QStringLiteral("/apps/") + name;
            candidates << base + QStringLiteral(".png") << base + QStringLiteral(".svg");
        }
    }
    // A loop of its own, so that a pixmap in the first folder does not come before a hicolor icon
    // in the last.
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

// The index is built from m_environment because the parameter has been moved from by then. This
// relies on m_environment being declared before m_index in the class.
XdgApplicationCatalog::XdgApplicationCatalog(QLocale interfaceLocale, ClientSource clients,
                                             QProcessEnvironment environment, std::shared_ptr<XdgApplicationIndex> index)
    : m_locale(std::move(interfaceLocale)),
      m_clients(std::move(clients)),
      m_environment(std::move(environment)),
      m_index(index ? std::move(index) : XdgApplicationIndex::create(m_environment))
{
}

QList<ApplicationDescriptor> XdgApplicationCatalog::merge(const XdgApplicationIndex::Snapshot& index,
                                                          const QList<X11Client>& clients, const QLocale& locale)
{
    // Name and file come from the one entry the id names, as for context capture.
    const auto describe = [&](const QString& id, const QString& fallbackName, bool running) {
        // Null for an id without an entry, such as a "wmclass." one. The descriptor then takes the
        // fallback name and has no path, which later tells applications() to skip its icon.
        const XdgApplicationEntry* entry = index.entry(id);
        return ApplicationDescriptor{id, index.name(id, locale).value_or(fallbackName),
                                     entry ? std::optional(entry->path) : std::nullopt, std::nullopt, running};
    };
    QHash<QString, ApplicationDescriptor> table;
    for (const XdgApplicationEntry& entry : index.entries()) {
        if (entry.isListed() && !table.contains(entry.id))
            table.insert(entry.id, describe(entry.id, entry.id, false));
    }
    // Unlisted entries (NoDisplay) still name the application a window belongs to.
    for (const X11Client& client : clients) {
        // The desktop id goes first, so that a window shares the row of its installed entry. The
        // window class is used only when the index has no answer.
        auto id = index.desktopIdOf(client);
        if (!id && client.className.isEmpty())
            continue;  // nothing to name it by
        if (!id)
            id = QStringLiteral("wmclass.") + client.className.toLower();
        // A second window, or a window of a listed entry, only marks the existing row as running,
        // so each id keeps one row.
        if (auto found = table.find(*id); found != table.end()) {
            found->isRunning = true;
            continue;
        }
        // A client of class "Foo" that no entry accounts for gets the id "wmclass.foo" but keeps
        // "Foo" as its name. With an empty class the id came from the index and stands in for a
        // missing name.
        table.insert(*id, describe(*id, client.className.isEmpty() ? *id : client.className, true));
    }

    // The hash gives its values in no fixed order. The ids are unique, so comparing them last
    // makes the final order the same on every call.
    QList<ApplicationDescriptor> sorted = table.values();
    QCollator collator(locale);
    // Digits compare as numbers: "App 2" comes before "App 10".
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
    // A name with a slash skips the fallback, which would paste it into folder paths.
    if (icon.isNull() && !iconName.contains(QLatin1Char('/')))
        icon = fallbackIcon(iconName, environment);
    if (icon.isNull())
        return std::nullopt;
    QImage image(iconSide, iconSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, which would show wherever the icon is transparent or does
    // not reach.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read for saving.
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
    // The task on the pool gets copies of its own and does not reach through this object. The
    // lines after the wait do use members, so the catalog must live until the task has finished.
    const ClientSource clients = m_clients;
    const std::shared_ptr<XdgApplicationIndex> index = m_index;
    // The client list (and a first scan of the entries) run on a pool thread: both can take a while.
    QFuture<Scan> scanning = QtConcurrent::run([clients, index] { return Scan{index->snapshot(), clients()}; });
    const Scan scan = co_await scanning;
    QList<ApplicationDescriptor> applications = merge(*scan.index, scan.clients, m_locale);
    for (ApplicationDescriptor& application : applications) {
        // Only rows with an entry file have an icon name to look up; rows named by window class
        // stay without an icon.
        if (application.bundleURL)
            application.iconData = iconPng(scan.index->iconName(application.bundleIdentifier), m_environment);
    }
    co_return applications;
}

}  // namespace sovri
