#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace sovri {

// The HUD's one way to speak to screen readers. Qt 6.4's AT-SPI bridge has no announcement and
// drops Alert events, so the view names a hidden item of role AlertMessage with `text` and shows
// it whenever `serial` moves; screen readers read an alert that appears. Tests watch `announced`.
// User-interface thread only.
class HUDAnnouncer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The HUD model owns its announcer")
    // The latest announcement; empty before the first.
    Q_PROPERTY(QString text READ text NOTIFY announced)
    // High: a change of the HUD's state; low: the live transcript once it rests.
    Q_PROPERTY(bool isHighPriority READ isHighPriority NOTIFY announced)
    // Moves by one with every announcement, also when the text repeats.
    Q_PROPERTY(int serial READ serial NOTIFY announced)

public:
    enum class Priority { low, high };

    explicit HUDAnnouncer(QObject* parent = nullptr);

    const QString& text() const { return m_text; }
    bool isHighPriority() const { return m_priority == Priority::high; }
    Priority priority() const { return m_priority; }
    int serial() const { return m_serial; }

    // Empty text announces nothing.
    void announce(const QString& text, Priority priority);

signals:
    void announced(const QString& text, bool isHighPriority);

private:
    QString m_text;
    Priority m_priority = Priority::high;
    int m_serial = 0;
};

}  // namespace sovri
