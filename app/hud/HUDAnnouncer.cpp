/*
 * Stores the latest text and priority before emitting the signal, so slots reading the properties
 * see current values.
 */
#include "app/hud/HUDAnnouncer.h"

namespace sovri {

HUDAnnouncer::HUDAnnouncer(QObject* parent)
    : QObject(parent)
{
}

void HUDAnnouncer::announce(const QString& text, Priority priority)
{
    if (text.isEmpty())
        return;
    m_text = text;
    m_priority = priority;
    ++m_serial;
    emit announced(m_text, priority == Priority::high);
}

}  // namespace sovri
