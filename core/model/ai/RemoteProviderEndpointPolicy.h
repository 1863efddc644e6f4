#pragma once

#include <QString>

#include <optional>

namespace sovri {

// The verdict on a base address. `insecure`: well formed, but plain HTTP to a host other than this
// machine.
enum class RemoteProviderEndpointValidation { valid, invalid, insecure };

// Decides whether a base address may carry the API key. The address is judged as the user typed it:
// it is split here rather than by QUrl, which would rewrite hosts such as "127.1" or "0x7f.0.0.1" to
// 127.0.0.1 and so turn an insecure address into a loopback one.
namespace RemoteProviderEndpointPolicy {

RemoteProviderEndpointValidation validate(const QString& baseURL);

// "scheme://host:port" of a valid address (the port filled in from the scheme when not typed), or
// absent for any address that is not valid. The settings clear a typed key when it changes.
std::optional<QString> credentialOrigin(const QString& baseURL);

// "localhost", "::1", or a dotted quad of plain decimal parts whose first part is "127".
bool isLoopbackHost(const QString& host);

}  // namespace RemoteProviderEndpointPolicy

}  // namespace sovri
