/*
 * Builds the picker's flat row list from the session's applications and dictation counts, the
 * exclusions and the query. No rows are stored: a changed input leads to rowsChanged, and the next
 * read of rows() or isEmpty() groups everything afresh. The session is held weakly, so the reading
 * methods test it and give empty results without one.
 */
#include "app/tones/ApplicationPickerModel.h"

#include "app/session/AppSession.h"
#include "core/text/ApplicationPickerGrouping.h"

namespace sovri {

ApplicationPickerModel::ApplicationPickerModel(QObject* parent) : QObject(parent) {}

QObject* ApplicationPickerModel::sessionObject() const
{
    return m_session.data();
}

void ApplicationPickerModel::setSessionObject(QObject* object)
{
    AppSession* session = qobject_cast<AppSession*>(object);
    if (session == m_session)
        return;
    // Drops every connection from the old session to this object; otherwise its changes would go
    // on emitting rowsChanged here.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (m_session) {
        connect(m_session, &AppSession::availableApplicationsChanged, this, &ApplicationPickerModel::rowsChanged);
        connect(m_session, &AppSession::applicationDictationCountsChanged, this, &ApplicationPickerModel::rowsChanged);
    }
    // Both signals are needed: the rows come from the session, so their bindings must be read
    // again too.
    emit sessionChanged();
    emit rowsChanged();
}

void ApplicationPickerModel::setExcludedBundleIdentifiers(const QStringList& value)
{
    if (value == m_excluded)
        return;
    m_excluded = value;
    emit rowsChanged();
}

void ApplicationPickerModel::setQuery(const QString& value)
{
    if (value == m_query)
        return;
    m_query = value;
    emit rowsChanged();
}

QVariantList ApplicationPickerModel::rows() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    const QList<ApplicationPickerSection> sections = ApplicationPickerGrouping::sections(
        m_session->availableApplications(), m_session->applicationDictationCounts(),
        QSet<QString>(m_excluded.begin(), m_excluded.end()), m_query);
    // Two sections with two and one applications give five rows: header, two applications, header,
    // one application. The section name is repeated in the application rows, so a row can be
    // placed without looking back for its header.
    for (const ApplicationPickerSection& section : sections) {
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                                {QStringLiteral("section"), json::caseName(section.kind)}});
        for (const ApplicationDescriptor& application : section.applications)
            rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("application")},
                                    {QStringLiteral("section"), json::caseName(section.kind)},
                                    {QStringLiteral("bundleIdentifier"), application.bundleIdentifier},
                                    {QStringLiteral("name"), application.name}});
    }
    return rows;
}

bool ApplicationPickerModel::isEmpty() const
{
    // Groups the whole list just to test it. A header is a row too, so the answer depends on
    // whether there is a section at all.
    return rows().isEmpty();
}

QVariantMap ApplicationPickerModel::application(const QString& bundleIdentifier) const
{
    // Searches the session's full list, so the query and the exclusions do not hide an application
    // here. The first match wins; an unknown id gives an empty map.
    if (m_session)
        for (const ApplicationDescriptor& application : m_session->availableApplications())
            if (application.bundleIdentifier == bundleIdentifier)
                return {{QStringLiteral("bundleIdentifier"), application.bundleIdentifier},
                        {QStringLiteral("name"), application.name}};
    return {};
}

}  // namespace sovri
