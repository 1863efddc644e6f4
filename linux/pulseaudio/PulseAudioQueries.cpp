/*
 * Turns libpulse's asynchronous requests into plain calls that return a value. Each function takes
 * the connection's lock, gives up when there is no context, starts a request and blocks in
 * await(). The callback fills a struct on the caller's stack and signals the connection to end the
 * wait. No function here connects by itself, so the caller has to do that first.
 */
#include "linux/pulseaudio/PulseAudioQueries.h"

#include <pulse/introspect.h>

namespace sovri::pulseaudio {

namespace {

// What a callback gets as its user data: where to put the result and whom to wake. It lives on the
// stack of the waiting function, so the pointer is good only until that function returns.
template<typename Value> struct Answer {
    PulseAudioConnection* connection;
    Value value{};
};

// Needs a source with a name; the callers check that first. The format is always float, whatever
// the source's own sample type: 16-bit mono at 44100 Hz is described as float, 44100 Hz, 1
// channel. A missing description falls back to the name.
PulseAudioSource describe(const pa_source_info& info)
{
    return {info.index, QString::fromUtf8(info.name),
            QString::fromUtf8(info.description ? info.description : info.name),
            AudioFormat::float32(double(info.sample_spec.rate), int(info.sample_spec.channels)),
            info.monitor_of_sink != PA_INVALID_INDEX};
}

// A list callback: one call per item, then one with `eol` set.
template<typename Info, typename Value, typename Take> auto listCallback()
{
    // Take is a type rather than an argument so that the lambda captures nothing and converts to a
    // C function pointer. A positive `eol` is the end of the list and a negative one an error;
    // both only wake the caller.
    return [](pa_context*, const Info* info, int eol, void* userdata) {
        auto* answer = static_cast<Answer<Value>*>(userdata);
        if (eol != 0 || !info)
            answer->connection->signal();
        else
            Take()(*info, answer->value);
    };
}

}  // namespace

QList<PulseAudioSource> sources(PulseAudioConnection& connection)
{
    PulseAudioConnection::Lock lock(connection);
    if (!connection.context())
        return {};
    struct Take {
        void operator()(const pa_source_info& info, QList<PulseAudioSource>& into) const
        {
            // The name is what identifies a source to the callers, so one without a name is left
            // out.
            if (info.name)
                into.append(describe(info));
        }
    };
    Answer<QList<PulseAudioSource>> answer{&connection};
    auto callback = listCallback<pa_source_info, QList<PulseAudioSource>, Take>();
    if (!connection.await(pa_context_get_source_info_list(connection.context(), callback, &answer)))
        return {};
    return answer.value;
}

// Writes `error` only on failure, so the caller must set it beforehand if it reads it after a
// success.
std::optional<PulseAudioSource> source(PulseAudioConnection& connection, const QByteArray& name, int* error)
{
    PulseAudioConnection::Lock lock(connection);
    if (!connection.context()) {
        if (error)
            *error = connection.lastError();
        return std::nullopt;
    }
    struct Take {
        void operator()(const pa_source_info& info, std::optional<PulseAudioSource>& into) const
        {
            if (info.name)
                into = describe(info);
        }
    };
    Answer<std::optional<PulseAudioSource>> answer{&connection};
    auto callback = listCallback<pa_source_info, std::optional<PulseAudioSource>, Take>();
    const bool answered =
        connection.await(pa_context_get_source_info_by_name(connection.context(), name.constData(), callback, &answer));
    // An unknown name brings the closing call without an item, which leaves the value empty. The
    // code is read while the lock is still held, before another request can change it.
    if (!answered || !answer.value) {
        if (error)
            *error = connection.lastError();
        return std::nullopt;
    }
    return answer.value;
}

std::optional<QString> defaultDevice(PulseAudioConnection& connection, bool sink)
{
    PulseAudioConnection::Lock lock(connection);
    if (!connection.context())
        return std::nullopt;
    struct Query {
        PulseAudioConnection* connection;
        bool sink;
        std::optional<QString> name;
    } query{&connection, sink, std::nullopt};
    // Server information comes in a single call without an end marker, so this callback signals
    // right away. An empty name counts as no default. The text is copied because libpulse owns it
    // only for the length of the call.
    auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* into = static_cast<Query*>(userdata);
        const char* name = info ? (into->sink ? info->default_sink_name : info->default_source_name) : nullptr;
        if (name && *name)
            into->name = QString::fromUtf8(name);
        into->connection->signal();
    };
    if (!connection.await(pa_context_get_server_info(connection.context(), callback, &query)))
        return std::nullopt;
    return query.name;
}

std::optional<bool> sinkMute(PulseAudioConnection& connection, const QString& sinkName)
{
    PulseAudioConnection::Lock lock(connection);
    if (!connection.context())
        return std::nullopt;
    struct Take {
        // Sets false for an unmuted sink, while a sink that was not found leaves the optional
        // empty; callers tell the two apart.
        void operator()(const pa_sink_info& info, std::optional<bool>& into) const { into = info.mute != 0; }
    };
    Answer<std::optional<bool>> answer{&connection};
    auto callback = listCallback<pa_sink_info, std::optional<bool>, Take>();
    const QByteArray name = sinkName.toUtf8();
    if (!connection.await(pa_context_get_sink_info_by_name(connection.context(), name.constData(), callback, &answer)))
        return std::nullopt;
    return answer.value;
}

bool setSinkMute(PulseAudioConnection& connection, const QString& sinkName, bool mute)
{
    PulseAudioConnection::Lock lock(connection);
    if (!connection.context())
        return false;
    Answer<bool> answer{&connection};
    auto callback = [](pa_context*, int success, void* userdata) {
        auto* into = static_cast<Answer<bool>*>(userdata);
        into->value = success != 0;
        into->connection->signal();
    };
    const QByteArray name = sinkName.toUtf8();
    // Two things must hold: the request was answered, and the server reported success. The value
    // starts as false and is read only after the wait.
    return connection.await(
               pa_context_set_sink_mute_by_name(connection.context(), name.constData(), mute ? 1 : 0, callback, &answer))
        && answer.value;
}

}  // namespace sovri::pulseaudio
