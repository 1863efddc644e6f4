/*
 * Strips brackets and one final dot, then compares the name with localhost or parses it as an IP
 * address, without any DNS lookup.
 */
#include "intelligence/network/LoopbackHost.h"

#include <QHostAddress>

namespace sovri {

bool isLoopbackHost(const QString &host)
{
    QString name = host;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Other host names do not parse, leave the address null and count as not loopback.
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

} // namespace sovri
