/*
 * Turns the kind of a failed microphone test into an untranslated identifier and a translated
 * sentence for the user.
 */
#include "core/contracts/MicrophoneLevelTesting.h"

#include <QCoreApplication>

namespace sovri {

QString MicrophoneLevelTestError::kindName() const
{
    switch (m_kind) {
    case Kind::cannotSelectDevice:
        return QStringLiteral("cannotSelectDevice");
    case Kind::inputUnavailable:
        return QStringLiteral("inputUnavailable");
    case Kind::deviceUnavailable:
        return QStringLiteral("deviceUnavailable");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new kind lacks a case.
    return {};
}

QString MicrophoneLevelTestError::errorDescription() const
{
    switch (m_kind) {
    case Kind::cannotSelectDevice:
        // The status is filled in after translation, so a translation must keep %1 to show it.
        return QCoreApplication::translate("Localizable", "无法使用所选麦克风（%1）").arg(m_status);
    case Kind::inputUnavailable:
        return QCoreApplication::translate("Localizable", "没有可用的麦克风输入格式");
    case Kind::deviceUnavailable:
        return QCoreApplication::translate("Localizable", "所选麦克风当前不可用");
    }
    return {};
}

}  // namespace sovri
