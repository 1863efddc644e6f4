/*
 * Defines the moments of a capture that can be timed, the names they are stored under, and the
 * chains from which trace steps are built. The list of cases and its count are read from the name
 * table, so a new case goes into the enum and the table together. The chains are written out by
 * hand and take up a new case only when it is inserted there. Case order matters beyond this
 * header: a QMap keyed by milestone iterates in it.
 */
#pragma once

#include "core/model/Json.h"

#include <array>

namespace sovri {

// The points a capture passes, from the press of the shortcut to the end; stored by case name in
// the phase timings of history entries. The order is fixed.
enum class CaptureMilestone {
    hotkeyPressed,
    hotkeyHandled,
    hudArmed,
    permissionsChecked,
    hotkeysConfigured,
    contextCaptured,
    speechResourcesReady,
    speechStartRequested,
    speechLocaleResolved,
    audioEngineCreated,
    audioInputConfigured,
    audioEngineStarted,
    listening,
    // Standing after `listening` here does not mean later in time: this case and the next three
    // follow audioEngineStarted in a chain of their own, so they may be reached before or after
    // `listening`.
    speechAssetsReserved,
    audioFormatNegotiated,
    analyzerCreated,
    analyzerPrepared,
    // This case and firstPartial belong to none of the three chains, so no step starts or ends at
    // them; the segments firstAudio and firstPartial measure them from the press instead.
    firstAudioBuffer,
    firstPartial,
    stopRequested,
    transcriptionFinished,
    processingFinished,
    deliveryCommitted,
    deliveryFinished,
    historySaved,
    finished,
};

}  // namespace sovri

// Has to come after the enum and before CaptureMilestones, which reads EnumCases at compile time.
// The strings also make up the names of the trace steps, so renaming one changes those as well as
// the stored form.
SOVRI_JSON_ENUM(sovri::CaptureMilestone, {sovri::CaptureMilestone::hotkeyPressed, "hotkeyPressed"},
                {sovri::CaptureMilestone::hotkeyHandled, "hotkeyHandled"},
                {sovri::CaptureMilestone::hudArmed, "hudArmed"},
                {sovri::CaptureMilestone::permissionsChecked, "permissionsChecked"},
                {sovri::CaptureMilestone::hotkeysConfigured, "hotkeysConfigured"},
                {sovri::CaptureMilestone::contextCaptured, "contextCaptured"},
                {sovri::CaptureMilestone::speechResourcesReady, "speechResourcesReady"},
                {sovri::CaptureMilestone::speechStartRequested, "speechStartRequested"},
                {sovri::CaptureMilestone::speechLocaleResolved, "speechLocaleResolved"},
                {sovri::CaptureMilestone::audioEngineCreated, "audioEngineCreated"},
                {sovri::CaptureMilestone::audioInputConfigured, "audioInputConfigured"},
                {sovri::CaptureMilestone::audioEngineStarted, "audioEngineStarted"},
                {sovri::CaptureMilestone::listening, "listening"},
                {sovri::CaptureMilestone::speechAssetsReserved, "speechAssetsReserved"},
                {sovri::CaptureMilestone::audioFormatNegotiated, "audioFormatNegotiated"},
                {sovri::CaptureMilestone::analyzerCreated, "analyzerCreated"},
                {sovri::CaptureMilestone::analyzerPrepared, "analyzerPrepared"},
                {sovri::CaptureMilestone::firstAudioBuffer, "firstAudioBuffer"},
                {sovri::CaptureMilestone::firstPartial, "firstPartial"},
                {sovri::CaptureMilestone::stopRequested, "stopRequested"},
                {sovri::CaptureMilestone::transcriptionFinished, "transcriptionFinished"},
                {sovri::CaptureMilestone::processingFinished, "processingFinished"},
                {sovri::CaptureMilestone::deliveryCommitted, "deliveryCommitted"},
                {sovri::CaptureMilestone::deliveryFinished, "deliveryFinished"},
                {sovri::CaptureMilestone::historySaved, "historySaved"},
                {sovri::CaptureMilestone::finished, "finished"})

namespace sovri {

// Every milestone in case order, and the three chains whose consecutive pairs are the trace steps.
struct CaptureMilestones {
    static constexpr auto& cases = json::EnumCases<CaptureMilestone>::cases;
    static constexpr std::size_t count = std::size(cases);

    // Copies the first half of each pair in the table and drops the name, so the result follows
    // the table's order and length.
    static constexpr std::array<CaptureMilestone, count> allCases()
    {
        std::array<CaptureMilestone, count> all{};
        for (std::size_t i = 0; i < count; ++i)
            all[i] = cases[i].first;
        return all;
    }

    // 13 milestones give 12 steps, from "hotkeyPressed>hotkeyHandled" to
    // "audioEngineStarted>listening".
    static constexpr std::array startupChain{
        CaptureMilestone::hotkeyPressed,        CaptureMilestone::hotkeyHandled,
        CaptureMilestone::hudArmed,             CaptureMilestone::permissionsChecked,
        CaptureMilestone::hotkeysConfigured,    CaptureMilestone::contextCaptured,
        CaptureMilestone::speechResourcesReady, CaptureMilestone::speechStartRequested,
        CaptureMilestone::speechLocaleResolved, CaptureMilestone::audioEngineCreated,
        CaptureMilestone::audioInputConfigured, CaptureMilestone::audioEngineStarted,
        CaptureMilestone::listening,
    };
    // Branches off the startup chain at audioEngineStarted, which stands in both, so the
    // analyser's first step is timed from there and not from `listening`. Five milestones give 4
    // steps.
    static constexpr std::array analyzerChain{
        CaptureMilestone::audioEngineStarted, CaptureMilestone::speechAssetsReserved,
        CaptureMilestone::audioFormatNegotiated, CaptureMilestone::analyzerCreated,
        CaptureMilestone::analyzerPrepared,
    };
    // Seven milestones give 6 steps. The last, "historySaved>finished", has a duration only once
    // the trace is closed, because CaptureTrace::finish() alone stores `finished`.
    static constexpr std::array finishChain{
        CaptureMilestone::stopRequested,     CaptureMilestone::transcriptionFinished,
        CaptureMilestone::processingFinished, CaptureMilestone::deliveryCommitted,
        CaptureMilestone::deliveryFinished,  CaptureMilestone::historySaved,
        CaptureMilestone::finished,
    };
};

// The leading :: reaches Qt's overload for integers. An unqualified call would find the overloads
// of this namespace first, and an int does not convert to a scoped enum.
inline size_t qHash(CaptureMilestone value, size_t seed = 0) { return ::qHash(int(value), seed); }

}  // namespace sovri
