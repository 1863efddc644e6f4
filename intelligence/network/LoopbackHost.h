#pragma once

#include <QString>

namespace sovri {

// "localhost" (any case, a final dot allowed) or a loopback address (127.0.0.0/8, ::1, also in
// brackets or written as an IPv4-mapped IPv6 address): a host on this machine.
bool isLoopbackHost(const QString &host);

} // namespace sovri
