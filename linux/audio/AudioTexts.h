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
inline QString backlog() { return localized("语音处理速度不足，请缩短本次录音后重试"); }
inline QString bufferCopyFailed() { return localized("无法复制麦克风音频"); }
inline QString noInputFormat() { return localized("没有可用的麦克风输入格式"); }
inline QString cannotConnectMicrophone() { return localized("无法连接所选麦克风"); }
// `status`: the server's error code.
inline QString cannotUseMicrophone(int status) { return localized("无法使用所选麦克风（%1）").arg(status); }
inline QString microphoneUnavailable() { return localized("所选麦克风当前不可用"); }
inline QString formatNegotiationFailed() { return localized("无法协商音频格式"); }
inline QString converterUnavailable() { return localized("无法创建音频格式转换器"); }
inline QString conversionFailed() { return localized("音频格式转换失败"); }
inline QString tailConversionFailed() { return localized("无法完成音频尾部格式转换"); }

}  // namespace sovri::audiotext
