#pragma once

#include <QString>

namespace sovri {

// Why the on-device model stopped generating.
enum class GenerationStopReason {
    endOfAnswer,  // the model ended its answer
    tokenLimit,   // stopped at the output-token limit (or a full context): the text is cut short
};

// The answer of one local generation.
struct LocalGeneration {
    QString text{};  // exactly as generated
    GenerationStopReason stopReason = GenerationStopReason::endOfAnswer;

    bool isTruncated() const { return stopReason == GenerationStopReason::tokenLimit; }

    friend bool operator==(const LocalGeneration&, const LocalGeneration&) = default;
};

}  // namespace sovri
