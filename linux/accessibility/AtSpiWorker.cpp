#include "linux/accessibility/AtSpiWorker.h"

#include <atspi/atspi.h>

#include <future>

namespace sovri {

AtSpiWorker& AtSpiWorker::shared()
{
    static AtSpiWorker worker;
    return worker;
}

AtSpiWorker::AtSpiWorker()
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    std::promise<bool> started;
    auto connected = started.get_future();
    m_thread = std::thread([this, &started] {
        g_main_context_push_thread_default(m_context);
        atspi_set_main_context(m_context);
        const bool ok = atspi_init() >= 0;
        // A target that hangs must not hold the worker for the library's default of 15 s.
        atspi_set_timeout(1000, 3000);
        started.set_value(ok);
        loop();
    });
    m_connected = connected.get();
}

AtSpiWorker::~AtSpiWorker()
{
    postDetached([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void AtSpiWorker::loop()
{
    g_main_loop_run(m_loop);
    // Jobs queued after the quit still run, so that no caller is left suspended.
    while (g_main_context_iteration(m_context, FALSE)) {}
    g_main_context_pop_thread_default(m_context);
}

void AtSpiWorker::enqueue(std::unique_ptr<Work> work)
{
    g_main_context_invoke_full(
        m_context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            static_cast<Work*>(data)->execute();
            return G_SOURCE_REMOVE;
        },
        work.release(), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace sovri
