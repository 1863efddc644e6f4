#pragma once

#include <QList>
#include <QtGlobal>

#include <mutex>

namespace sovri {

// The keys this process posts through XTest, so that the shortcut monitor never takes our own
// synthetic paste for the user's gesture. The monitor sees each XTEST FakeInput request with the
// client that sent it; a request from one of our posting connections marks the device event that
// follows it as ours. Thread-safe: the poster and the monitor's thread use it at once.
class InjectedKeyLedger {
public:
    struct Entry {
        quint8 keycode = 0;
        bool press = false;
        // CLOCK_MONOTONIC, nanoseconds.
        qint64 postedAtNs = 0;
        bool operator==(const Entry&) const = default;
    };

    // The one ledger of the process.
    static InjectedKeyLedger& shared();

    // A connection that posts our keys, by its setup's resource-id base.
    void registerPoster(quint32 resourceIdBase);
    void unregisterPoster(quint32 resourceIdBase);
    // `resourceIdBase` is the recorded request's client id with the server's resource mask cleared.
    bool isOwnPoster(quint32 resourceIdBase) const;

    // Called by a poster just before each key it posts.
    void notePosted(quint8 keycode, bool press);
    // The most recent keys posted, oldest first (at most `capacity`).
    QList<Entry> recent() const;

    static constexpr qsizetype capacity = 64;

private:
    mutable std::mutex m_mutex;
    QList<quint32> m_posters;
    QList<Entry> m_entries;
};

} // namespace sovri
