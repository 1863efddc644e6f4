/*
 * Turns a capture's trace into stored phase durations and milestone offsets, answers duration
 * queries from those offsets, and handles hashing and JSON. The four phases are fixed when the
 * record is built and are read back as stored, not recomputed from the offsets. Reading drops
 * unknown milestone and outcome names but still rejects values of the wrong type.
 */
#include "core/model/history/HistoryPhaseTimings.h"

#include "core/model/Hashing.h"

namespace sovri {

namespace {

// Turning an absent duration into 0 means a phase of 0 can also be one that was never completed.
// Use duration() where that difference matters.
double phase(const CaptureTrace& trace, CaptureMilestone from, CaptureMilestone to)
{
    return trace.duration({QString(), from, to}).value_or(0.0);
}

}  // namespace

HistoryPhaseTimings HistoryPhaseTimings::fromTrace(const CaptureTrace& trace, CaptureTraceOutcome outcome)
{
    using M = CaptureMilestone;
    // Neighbouring phases share a milestone, so a missing one zeroes both: without
    // transcriptionFinished, transcription and processing are 0 and the total leaves out that
    // whole stretch.
    return {
        .recording = phase(trace, M::listening, M::stopRequested),
        .transcription = phase(trace, M::stopRequested, M::transcriptionFinished),
        .processing = phase(trace, M::transcriptionFinished, M::processingFinished),
        .delivery = phase(trace, M::processingFinished, M::deliveryFinished),
        .milestones = trace.offsets(),
        .outcome = outcome,
    };
}

std::optional<double> HistoryPhaseTimings::duration(const CaptureTraceSegment& segment) const
{
    const auto from = milestones.constFind(segment.from);
    const auto to = milestones.constFind(segment.to);
    if (from == milestones.constEnd() || to == milestones.constEnd())
        return std::nullopt;
    // The sign is kept: offsets of 3.0 for from and 4.5 for to give 1.5, and swapping the two
    // gives -1.5.
    return *to - *from;
}

size_t qHash(const HistoryPhaseTimings& value, size_t seed)
{
    seed = hashing::all(seed, value.recording, value.transcription, value.processing, value.delivery, value.outcome);
    // Each step feeds the previous seed into the next, so order matters. QMap iterates in key
    // order, which makes equal maps hash alike however they were filled.
    for (auto it = value.milestones.constBegin(); it != value.milestones.constEnd(); ++it)
        seed = hashing::all(seed, it.key(), it.value());
    return seed;
}

namespace json {

template<> QJsonValue encode(const HistoryPhaseTimings& value)
{
    ObjectWriter writer;
    writer.set(QStringLiteral("recording"), value.recording)
        .set(QStringLiteral("transcription"), value.transcription)
        .set(QStringLiteral("processing"), value.processing)
        .set(QStringLiteral("delivery"), value.delivery)
        .setOptional(QStringLiteral("outcome"), value.outcome);
    // An empty map is written as no key at all, and decoding a missing key leaves the map empty,
    // so the round trip holds.
    if (!value.milestones.isEmpty()) {
        QJsonObject milestones;
        for (auto it = value.milestones.constBegin(); it != value.milestones.constEnd(); ++it)
            milestones.insert(caseName(it.key()), encode(it.value()));
        writer.setRaw(QStringLiteral("milestones"), milestones);
    }
    return writer;
}

template<> HistoryPhaseTimings decode<HistoryPhaseTimings>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    HistoryPhaseTimings timings{
        .recording = reader.required<double>(QStringLiteral("recording")),
        .transcription = reader.required<double>(QStringLiteral("transcription")),
        .processing = reader.required<double>(QStringLiteral("processing")),
        .delivery = reader.required<double>(QStringLiteral("delivery")),
    };
    if (!reader.isAbsent(QStringLiteral("milestones"))) {
        const QJsonValue raw = reader.raw(QStringLiteral("milestones"));
        if (!raw.isObject()) {
            // Thrown and caught on the spot so that the key can be added to the error's path
            // before it leaves.
            try {
                throwTypeMismatch("an object", raw);
            } catch (DecodingError& error) {
                error.prependKey(QStringLiteral("milestones"));
                throw;
            }
        }
        const QJsonObject object = raw.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            double offset = 0;
            try {
                // The value is decoded before its name is looked up, so a wrong type fails even
                // under a name that would be dropped.
                offset = decode<double>(it.value());
            } catch (DecodingError& error) {
                // Keys are prepended from the inside out, so a bad listening value is reported
                // under milestones, then listening.
                error.prependKey(it.key());
                error.prependKey(QStringLiteral("milestones"));
                throw;
            }
            if (const auto milestone = caseNamed<CaptureMilestone>(it.key()))
                timings.milestones.insert(*milestone, offset);
        }
    }
    // Read as text, not as the enum, so that an unknown name gives no outcome instead of failing
    // the record.
    if (const auto outcome = reader.optional<QString>(QStringLiteral("outcome")))
        timings.outcome = caseNamed<CaptureTraceOutcome>(*outcome);
    return timings;
}

}  // namespace json

}  // namespace sovri
