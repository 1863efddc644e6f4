#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace sovri {

// The native Wayland window the desktop harnesses focus (sovri_test_wayland_window; its main.cpp
// says what it writes): where the program is, and its event lines read back from its log.
struct WaylandTestWindow {
    static QString program() { return QStringLiteral(SOVRI_TEST_WAYLAND_WINDOW); }

    // Its lines so far, without Qt's own warnings, which share the log.
    static QStringList events(const QString& logFile)
    {
        QFile file(logFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        static const QStringList words{QStringLiteral("focus "), QStringLiteral("press "), QStringLiteral("release "),
                                       QStringLiteral("button ")};
        lines.removeIf([](const QString& line) {
            return std::none_of(words.cbegin(), words.cend(), [&](const QString& word) { return line.startsWith(word); });
        });
        return lines;
    }
};

}  // namespace sovri
