#pragma once

#include <QCoreApplication>
#include <QString>

// The audio path's texts for the user, as the reasons of SovriError::speechUnavailable and of the
// microphone test's errors.
namespace sovri::audiotext {

inline QString localized(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// A capture's queues are full: the consumer fell too far behind the microphone.
inline QString backlog() { return QCoreApplication::translate("Localizable", "语音处理速度不足，请缩短本次录音后重试"); }
inline QString bufferCopyFailed() { return QCoreApplication::translate("Localizable", "无法复制麦克风音频"); }
inline QString noInputFormat() { return QCoreApplication::translate("Localizable", "没有可用的麦克风输入格式"); }
inline QString cannotConnectMicrophone() { return QCoreApplication::translate("Localizable", "无法连接所选麦克风"); }
// `status`: the server's error code.
inline QString cannotUseMicrophone(int status) { return QCoreApplication::translate("Localizable", "无法使用所选麦克风（%1）").arg(status); }
// The record stream died while listening; `detail`: the server's own text for its error code.
inline QString recordingInterrupted(const QString& detail)
{
    return QCoreApplication::translate("Localizable", "麦克风录音已中断（%1）").arg(detail);
}
inline QString microphoneUnavailable() { return QCoreApplication::translate("Localizable", "所选麦克风当前不可用"); }
inline QString formatNegotiationFailed() { return QCoreApplication::translate("Localizable", "无法协商音频格式"); }
inline QString converterUnavailable() { return QCoreApplication::translate("Localizable", "无法创建音频格式转换器"); }
inline QString conversionFailed() { return QCoreApplication::translate("Localizable", "音频格式转换失败"); }
inline QString tailConversionFailed() { return QCoreApplication::translate("Localizable", "无法完成音频尾部格式转换"); }

}  // namespace sovri::audiotext
