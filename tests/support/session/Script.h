#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace sovri {

// Every call the twins of one test saw, in order, as "operation(arguments)".
class CallLog {
public:
    void record(QString call) { m_calls.append(std::move(call)); }
    const QStringList& calls() const { return m_calls; }
    // Calls whose text starts with `operation`.
    qsizetype count(const QString& operation) const;
    bool contains(const QString& call) const { return m_calls.contains(call); }
    void clear() { m_calls.clear(); }

private:
    QStringList m_calls;
};

// Holds answers back until the test opens it; once open it stays open.
class Gate : public QObject {
    Q_OBJECT

public:
    Gate();
    ~Gate() override;

    // Opens every gate there is: a fixture does so once its session is gone, so that the calls
    // parked at gates a case left closed end instead of staying suspended for good.
    static void openAll();

    bool isOpen() const { return m_open; }
    void open();
    // Completes once the gate is open.
    QCoro::Task<> wait();
    // Calls parked at this gate so far (including those already let through).
    int arrivals() const { return m_arrivals; }
    void arrive() { ++m_arrivals; }

signals:
    void opened();

private:
    static QSet<Gate*>& live();

    bool m_open = false;
    int m_arrivals = 0;
};

// The answers of one operation: queued answers first, one per call, each with an optional gate;
// then the fallback. A void operation scripts Done.
template<typename T> class Script {
public:
    struct Answer {
        std::variant<T, std::exception_ptr> outcome;
        std::shared_ptr<Gate> gate;
    };

    explicit Script(T fallback = T()) : fallback(std::move(fallback)) {}

    T fallback;
    // When set, every call without a queued answer fails with it.
    std::exception_ptr fallbackError;
    // When set, every call without a queued answer waits for it.
    std::shared_ptr<Gate> fallbackGate;

    void push(T value, std::shared_ptr<Gate> gate = {}) { m_answers.append({std::move(value), std::move(gate)}); }
    template<typename E> void pushError(E error, std::shared_ptr<Gate> gate = {})
    {
        m_answers.append({std::make_exception_ptr(std::move(error)), std::move(gate)});
    }
    template<typename E> void failAlways(E error) { fallbackError = std::make_exception_ptr(std::move(error)); }
    qsizetype pending() const { return m_answers.size(); }

    // The next answer, after its gate opened. The answer is taken at the call, so that a later
    // push does not overtake a call already waiting.
    QCoro::Task<T> answer()
    {
        Answer next = m_answers.isEmpty() ? Answer{fallbackOutcome(), fallbackGate} : m_answers.takeFirst();
        if (next.gate) {
            next.gate->arrive();
            co_await next.gate->wait();
        }
        if (auto* error = std::get_if<std::exception_ptr>(&next.outcome))
            std::rethrow_exception(*error);
        T value = std::get<T>(std::move(next.outcome));
        co_return value;
    }

private:
    std::variant<T, std::exception_ptr> fallbackOutcome() const
    {
        if (fallbackError)
            return fallbackError;
        return fallback;
    }

    QList<Answer> m_answers;
};

// The value of a scripted operation that returns nothing (QCoro's Task cannot carry monostate).
struct Done {
    friend bool operator==(Done, Done) = default;
};

}  // namespace sovri
