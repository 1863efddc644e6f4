/*
 * Builds the hub client's exceptions, encoding the description as UTF-8 once at construction so
 * that what() can return a pointer without converting or throwing.
 */
#include "intelligence/hub/ModelHubError.h"

namespace sovri {

// m_what reads the member m_description, since the parameter has been moved from by then; this
// relies on the header declaring m_description before m_what.
ModelHubError::ModelHubError(Kind kind, QString description)
    : m_kind(kind), m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

QString ModelHubError::kindName() const
{
    switch (m_kind) {
    case Kind::invalidIdentifier: return QStringLiteral("invalidIdentifier");
    case Kind::insecureAddress: return QStringLiteral("insecureAddress");
    case Kind::network: return QStringLiteral("network");
    case Kind::httpStatus: return QStringLiteral("httpStatus");
    case Kind::invalidListing: return QStringLiteral("invalidListing");
    case Kind::unsafePath: return QStringLiteral("unsafePath");
    case Kind::noMatchingFile: return QStringLiteral("noMatchingFile");
    case Kind::checksumMismatch: return QStringLiteral("checksumMismatch");
    case Kind::file: return QStringLiteral("file");
    }
    // Reached only by a value outside the enumerators; a new Kind without a case above would also
    // end here, with an empty name.
    return QString();
}

ModelHubError ModelHubError::invalidIdentifier(const QString &identifier)
{
    return ModelHubError(Kind::invalidIdentifier, QStringLiteral("Invalid Hugging Face repository ID: '") + identifier
                                                      + QStringLiteral("'. Expected format 'namespace/name'."));
}

} // namespace sovri
