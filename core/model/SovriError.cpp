/*
 * Builds the shared failure value, words it for the user in translated text, and turns any caught
 * exception into a message. Callers enter through the named factories, because the constructor is
 * private; each factory fills in only the reason or the limit that its case carries. The
 * constructor renders the text once into the bytes behind what(), whereas errorDescription()
 * translates afresh on each call. userFacingErrorText() sits at the receiving end and picks the
 * wording by the type of the exception it is handed.
 */
#include "core/model/SovriError.h"

#include "core/model/Json.h"

#include <QCoreApplication>

// kindName() returns these strings, so changing one also changes the label that the capture trace
// shows for that case.
SOVRI_JSON_ENUM(sovri::SovriError::Kind, {sovri::SovriError::Kind::permissionRequired, "permissionRequired"},
                {sovri::SovriError::Kind::speechUnavailable, "speechUnavailable"},
                {sovri::SovriError::Kind::insertionFailed, "insertionFailed"},
                {sovri::SovriError::Kind::localData, "localData"},
                {sovri::SovriError::Kind::modelUnavailable, "modelUnavailable"},
                {sovri::SovriError::Kind::remoteUnavailable, "remoteUnavailable"},
                {sovri::SovriError::Kind::translationUnavailable, "translationUnavailable"},
                {sovri::SovriError::Kind::selectionTooLong, "selectionTooLong"},
                {sovri::SovriError::Kind::emptyTranscription, "emptyTranscription"},
                {sovri::SovriError::Kind::secureField, "secureField"},
                {sovri::SovriError::Kind::cancelled, "cancelled"})

namespace sovri {

// m_what must stay the last member declared: members are initialised in declaration order, and
// errorDescription() reads the kind, the reason and the limit. The text behind what() therefore
// keeps the language in force when the error was made.
SovriError::SovriError(Kind kind, QString reason, qint64 limit)
    : m_kind(kind), m_reason(std::move(reason)), m_limit(limit), m_what(errorDescription().toUtf8())
{
}

SovriError SovriError::permissionRequired(QString permission) { return {Kind::permissionRequired, std::move(permission), 0}; }
SovriError SovriError::speechUnavailable(QString reason) { return {Kind::speechUnavailable, std::move(reason), 0}; }
SovriError SovriError::insertionFailed(QString reason) { return {Kind::insertionFailed, std::move(reason), 0}; }
SovriError SovriError::localData(QString reason) { return {Kind::localData, std::move(reason), 0}; }
SovriError SovriError::modelUnavailable(QString reason) { return {Kind::modelUnavailable, std::move(reason), 0}; }
SovriError SovriError::remoteUnavailable(QString reason) { return {Kind::remoteUnavailable, std::move(reason), 0}; }
SovriError SovriError::translationUnavailable(QString reason) { return {Kind::translationUnavailable, std::move(reason), 0}; }
SovriError SovriError::selectionTooLong(qint64 limit) { return {Kind::selectionTooLong, QString(), limit}; }
SovriError SovriError::emptyTranscription() { return {Kind::emptyTranscription, QString(), 0}; }
SovriError SovriError::secureField() { return {Kind::secureField, QString(), 0}; }
SovriError SovriError::cancelled() { return {Kind::cancelled, QString(), 0}; }

QString SovriError::errorDescription() const
{
    // One placeholder each, filled in one pass.
    switch (m_kind) {
    case Kind::permissionRequired:
        return QCoreApplication::translate("Localizable", "需要开启%1权限").arg(m_reason);
    case Kind::speechUnavailable:
        return QCoreApplication::translate("Localizable", "语音识别暂不可用：%1").arg(m_reason);
    case Kind::insertionFailed:
        return QCoreApplication::translate("Localizable", "文本写入失败：%1").arg(m_reason);
    case Kind::localData:
        return QCoreApplication::translate("Localizable", "本地数据处理失败：%1").arg(m_reason);
    case Kind::modelUnavailable:
        return QCoreApplication::translate("Localizable", "本地模型暂不可用：%1").arg(m_reason);
    case Kind::remoteUnavailable:
        return QCoreApplication::translate("Localizable", "远程模型暂不可用：%1").arg(m_reason);
    case Kind::translationUnavailable:
        return QCoreApplication::translate("Localizable", "设备端翻译暂不可用：%1").arg(m_reason);
    case Kind::selectionTooLong:
        // The limit goes in as plain digits, so 2000 reads "最多支持 2000 字符".
        return QCoreApplication::translate("Localizable", "选中文字最多支持 %1 字符，请缩小选区后重试").arg(QString::number(m_limit));
    case Kind::emptyTranscription:
        return QCoreApplication::translate("Localizable", "没有识别到语音");
    case Kind::secureField:
        return QCoreApplication::translate("Localizable", "为保护敏感信息，密码输入框中已停用语音输入");
    case Kind::cancelled:
        return QCoreApplication::translate("Localizable", "已取消");
    }
    // Reached only when m_kind holds none of the listed values. With no default label, compilers
    // can warn when a new Kind has no text here.
    return {};
}

QString SovriError::kindName() const { return kindName(m_kind); }

QString SovriError::kindName(Kind kind) { return json::caseName(kind); }

QString userFacingErrorText(const QString& prefix, const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so a missing error returns the
    // prefix alone, without the colon.
    if (!error)
        return prefix;
    QString text;
    try {
        // An exception_ptr does not reveal its type; rethrowing lets the handlers below sort it
        // out.
        std::rethrow_exception(error);
    } catch (const SovriError& sovriError) {
        // This handler has to come first. SovriError is also a UserFacingError and a
        // std::exception, so either later handler would match it and put the prefix before a text
        // that is already complete.
        return sovriError.errorDescription();
    } catch (const UserFacingError& ours) {
        text = ours.errorDescription();
    } catch (const std::exception& other) {
        text = QString::fromUtf8(other.what());
    } catch (...) {
    }
    // For example, the prefix "导出失败" and a what() of "disk full" give "导出失败：disk full".
    return prefix + u'：' + text;
}

}  // namespace sovri
