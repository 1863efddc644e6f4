// Readers of model replies and stored settings that are not whole documents.

#include "FuzzTarget.h"

#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/model/intelligence/DictionaryLearningDecision.h"

#include <QSet>

using namespace sovri;

// Rejection must come as DictionaryLearningValidationError, which ends the run quietly; an
// exception of another type escapes and counts as a crash.
SOVRI_FUZZ_TARGET(learning_decision)
{
    DictionaryLearningDecision decision;
    try {
        decision = DictionaryLearningDecision::decodeStrictJSON(fuzz::utf8Text(input));
    } catch (const DictionaryLearningValidationError&) {
        return;
    }
    SOVRI_FUZZ_CHECK(decision.candidates().size() <= DictionaryLearningDecision::maximumCandidates);
    QSet<QString> keys;
    for (const DictionaryLearningCandidate& candidate : decision.candidates()) {
        SOVRI_FUZZ_CHECK(candidate.isValid());
        keys.insert(candidate.key());
    }
    // The set drops repeats, so equal sizes mean that no two candidates share a key: keys a, b, a
    // would give 2 against 3.
    SOVRI_FUZZ_CHECK(keys.size() == decision.candidates().size());
    // What the strict reader accepts, it accepts again in the form this program writes.
    const QString written = QString::fromUtf8(json::toCompactBytes(json::encode(decision)));
    SOVRI_FUZZ_CHECK(DictionaryLearningDecision::decodeStrictJSON(written) == decision);
}

SOVRI_FUZZ_TARGET(stored_hotkeys)
{
    QList<HotkeyDefinition> stored;
    try {
        stored = json::decodeDocument<QList<HotkeyDefinition>>(input.toByteArray());
    } catch (const json::DecodingError&) {
        return;
    }
    const QList<HotkeyDefinition> normalized = normalizeStoredHotkeys(stored);
    // Normalising must settle in one pass; otherwise a list would change again each time it was
    // normalised.
    SOVRI_FUZZ_CHECK(normalizeStoredHotkeys(normalized) == normalized);
    // Entries may be dropped, but none may be added.
    SOVRI_FUZZ_CHECK(normalized.size() <= stored.size());
    QSet<HotkeySignature> signatures;
    for (const HotkeyDefinition& definition : normalized) {
        // The ask actions and the hands-free variants must be gone from the result, whatever the
        // stored list held, and the activation must be hold or toggle.
        SOVRI_FUZZ_CHECK(definition.action != HotkeyAction::ask && definition.action != HotkeyAction::askHandsFree);
        SOVRI_FUZZ_CHECK(definition.action != HotkeyAction::dictateHandsFree
                         && definition.action != HotkeyAction::translateHandsFree);
        SOVRI_FUZZ_CHECK(definition.activation == ShortcutActivation::hold
                         || definition.activation == ShortcutActivation::toggle);
        // A definition may have no key code; one that has it must not name a modifier key there.
        SOVRI_FUZZ_CHECK(!definition.keyCode || !modifierFlagForKeyCode(*definition.keyCode));
        signatures.insert(definition.signature());
    }
    // Two definitions with the same signature would collapse in the set and make it smaller than
    // the list.
    SOVRI_FUZZ_CHECK(signatures.size() == normalized.size());
    // The normalised list is what the preferences store; it reads back as it is.
    SOVRI_FUZZ_CHECK(json::decodeDocument<QList<HotkeyDefinition>>(json::encodeDocument(normalized)) == normalized);
}
