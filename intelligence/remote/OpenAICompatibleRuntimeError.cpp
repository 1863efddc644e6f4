#include "intelligence/remote/OpenAICompatibleRuntimeError.h"

#include <QCoreApplication>

namespace sovri {

OpenAICompatibleRuntimeError::OpenAICompatibleRuntimeError(Kind kind)
    : m_kind(kind), m_what(errorDescription(kind).toUtf8())
{
}

QString OpenAICompatibleRuntimeError::errorDescription(Kind kind)
{
    const char* text = "";
    switch (kind) {
    case Kind::invalidEndpoint: text = QT_TRANSLATE_NOOP("Localizable", "模型服务地址无效"); break;
    case Kind::insecureEndpoint: text = QT_TRANSLATE_NOOP("Localizable", "模型服务需要使用 HTTPS；本机 loopback 服务可以使用 HTTP"); break;
    case Kind::missingCredential: text = QT_TRANSLATE_NOOP("Localizable", "API Key 为空"); break;
    case Kind::invalidRequest: text = QT_TRANSLATE_NOOP("Localizable", "模型服务拒绝了请求参数"); break;
    case Kind::authenticationFailed: text = QT_TRANSLATE_NOOP("Localizable", "API Key 无效或没有访问权限"); break;
    case Kind::paymentRequired: text = QT_TRANSLATE_NOOP("Localizable", "模型账户余额或计费状态不可用"); break;
    case Kind::modelUnavailable: text = QT_TRANSLATE_NOOP("Localizable", "模型名称或服务地址不可用"); break;
    case Kind::rateLimited: text = QT_TRANSLATE_NOOP("Localizable", "模型服务请求过于频繁，请稍后重试"); break;
    case Kind::serviceUnavailable: text = QT_TRANSLATE_NOOP("Localizable", "模型服务暂时不可用"); break;
    case Kind::redirectBlocked: text = QT_TRANSLATE_NOOP("Localizable", "模型服务返回了不安全的重定向"); break;
    case Kind::timedOut: text = QT_TRANSLATE_NOOP("Localizable", "模型服务连接超时"); break;
    case Kind::responseTooLarge: text = QT_TRANSLATE_NOOP("Localizable", "模型服务返回的数据超出安全上限"); break;
    case Kind::invalidResponse: text = QT_TRANSLATE_NOOP("Localizable", "模型服务返回了无法识别的数据"); break;
    case Kind::emptyResponse: text = QT_TRANSLATE_NOOP("Localizable", "模型服务没有返回有效文本"); break;
    case Kind::networkUnavailable: text = QT_TRANSLATE_NOOP("Localizable", "当前无法连接模型服务"); break;
    case Kind::cancelled: text = QT_TRANSLATE_NOOP("Localizable", "模型请求已取消"); break;
    }
    return QCoreApplication::translate("Localizable", text);
}

QString OpenAICompatibleRuntimeError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::invalidEndpoint: return QStringLiteral("invalidEndpoint");
    case Kind::insecureEndpoint: return QStringLiteral("insecureEndpoint");
    case Kind::missingCredential: return QStringLiteral("missingCredential");
    case Kind::invalidRequest: return QStringLiteral("invalidRequest");
    case Kind::authenticationFailed: return QStringLiteral("authenticationFailed");
    case Kind::paymentRequired: return QStringLiteral("paymentRequired");
    case Kind::modelUnavailable: return QStringLiteral("modelUnavailable");
    case Kind::rateLimited: return QStringLiteral("rateLimited");
    case Kind::serviceUnavailable: return QStringLiteral("serviceUnavailable");
    case Kind::redirectBlocked: return QStringLiteral("redirectBlocked");
    case Kind::timedOut: return QStringLiteral("timedOut");
    case Kind::responseTooLarge: return QStringLiteral("responseTooLarge");
    case Kind::invalidResponse: return QStringLiteral("invalidResponse");
    case Kind::emptyResponse: return QStringLiteral("emptyResponse");
    case Kind::networkUnavailable: return QStringLiteral("networkUnavailable");
    case Kind::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

}  // namespace sovri
