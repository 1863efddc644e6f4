/*
 * Keeps one OpenCC handle open for the object's lifetime and passes text through it as UTF-8; if
 * the handle or a conversion is unavailable, the input comes back.
 */
#include "linux/speech/SimplifiedChineseConverter.h"

#include <opencc/opencc.h>

namespace sovri {

SimplifiedChineseConverter::SimplifiedChineseConverter()
{
    opencc_t handle = opencc_open(OPENCC_DEFAULT_CONFIG_TRAD_TO_SIMP);
    // OpenCC reports a failed open as -1, not null, so m_handle stays null here.
    if (handle != reinterpret_cast<opencc_t>(-1))
        m_handle = handle;
}

SimplifiedChineseConverter::~SimplifiedChineseConverter()
{
    if (m_handle)
        opencc_close(static_cast<opencc_t>(m_handle));
}

QString SimplifiedChineseConverter::convert(const QString &text) const
{
    if (!m_handle || text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    char *converted = opencc_convert_utf8(static_cast<opencc_t>(m_handle), utf8.constData(), size_t(utf8.size()));
    if (!converted)
        return text;
    const QString result = QString::fromUtf8(converted);
    opencc_convert_utf8_free(converted);
    return result;
}

} // namespace sovri
