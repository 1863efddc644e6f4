#pragma once

// A desktop of scripted applications for the panel's focus tracking: which process is in front,
// which ones run and are regular, and a log of the activations asked for. A test moves the front
// itself, or lets an activation do it (`activationBringsToFront`). Answers come at once, or, with
// `holdAnswers`, only when the test releases them, in the order it chooses; each is read from
// the script at its release.

#include "app/panel/PanelWorkspace.h"

#include <QHash>
#include <QList>

#include <coroutine>

namespace sovri {

class ScriptedPanelWorkspace final : public PanelWorkspace {
public:
    struct Application {
        bool regular = true;
        bool running = true;
    };

    std::optional<qint32> front;
    QHash<qint32, Application> applications;
    QList<qint32> activations;
    int observeCalls = 0;
    bool activationBringsToFront = false;
    bool holdAnswers = false;

    void add(qint32 pid, bool regular = true) { applications.insert(pid, Application{regular, true}); }
    // The user brings `pid` to the front (none: nothing is in front).
    void bringToFront(std::optional<qint32> pid)
    {
        front = pid;
        emit applicationActivated(pid);
    }
    qsizetype heldAnswers() const { return m_held.size(); }
    // Lets the held answer `index` (0: the oldest still held) come.
    void release(qsizetype index) { m_held.takeAt(index).resume(); }

    QCoro::Task<std::optional<qint32>> frontmostProcess() override
    {
        if (holdAnswers) {
            Held held{this};
            co_await held;
        }
        const std::optional<qint32> answer = front;
        co_return answer;
    }
    QCoro::Task<PanelApplicationState> application(qint32 pid) override
    {
        if (holdAnswers) {
            Held held{this};
            co_await held;
        }
        const auto found = applications.constFind(pid);
        PanelApplicationState state;
        state.running = found != applications.constEnd() && found->running;
        state.regular = found != applications.constEnd() && found->regular;
        co_return state;
    }
    void activate(qint32 pid) override
    {
        activations.append(pid);
        if (activationBringsToFront)
            front = pid;
    }
    void startObserving() override { ++observeCalls; }

private:
    struct Held {
        ScriptedPanelWorkspace* workspace;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller) { workspace->m_held.append(caller); }
        void await_resume() const noexcept {}
    };

    QList<std::coroutine_handle<>> m_held;
};

}  // namespace sovri
