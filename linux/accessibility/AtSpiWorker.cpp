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
    std::promise<bool> started;
    auto connected = started.get_future();
    m_thread = std::thread([this, &started] {
        g_main_context_push_thread_default(m_context);
        // atspi_init attaches the accessibility bus to the process's default context, the one Qt's
        // thread runs; only the context set afterwards moves it here (setting it before is undone).
        const int status = atspi_init();
        const bool ok = status == 0 || status == 1;  // 2: no accessibility bus
        if (ok)
            atspi_set_main_context(m_context);
        // A target that hangs must not hold the worker for the library's default of 15 s.
        atspi_set_timeout(1000, 3000);
        started.set_value(ok);
        loop(ok);
    });
    m_connected = connected.get();
}

AtSpiWorker::~AtSpiWorker()
{
    postDetached([this] { m_running = false; });
    m_thread.join();
    g_main_context_unref(m_context);
}

void AtSpiWorker::loop(bool connected)
{
    AtspiAccessible* desktop = connected ? atspi_get_desktop(0) : nullptr;
    while (m_running) {
        g_main_context_iteration(m_context, TRUE);
        if (desktop)
            adoptApplicationConnections(desktop);
    }
    // Jobs queued after the quit still run, so that no caller is left suspended.
    while (g_main_context_iteration(m_context, FALSE)) {}
    if (desktop)
        g_object_unref(desktop);
    g_main_context_pop_thread_default(m_context);
}

void AtSpiWorker::adoptApplicationConnections(AtspiAccessible* desktop)
{
    // An application may offer a private connection; libatspi opens it while dispatching here but
    // attaches it to the default context, whatever context was set, so that its replies would run
    // on Qt's thread. Each is moved here once the dispatch that opened it returns, as
    // atspi_set_main_context moves the applications it knows (a connection already here is left as it is).
    if (!desktop->children)
        return;
    for (guint i = 0; i < desktop->children->len; ++i) {
        const auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i));
        if (application && application->parent.app && application->parent.app->bus)
            atspi_dbus_connection_setup_with_g_main(application->parent.app->bus, m_context);
    }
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
