#pragma once

#include "plugin/engine/SoundWakeups.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

/** One audition note held back to the next step of its tempo grid. */
struct PendingAuditionNote
{
    int note = 0;
    float velocity = 0.0f;
    double onPpq = 0.0;
    bool active = false;
    double arrivalPpq = 0.0;
    bool onSent = false;
    bool offPending = false;
    double offPpq = 0.0;
};

/** Audition notes travel from the editor (message thread) to the audio thread,
    their only consumer; each one counts as a wake-up of the instance's sound. */
using AuditionQueue = WakingQueue<juce::MidiMessage>;

/** The audition notes' quantize grids by note number: -1 means the default
    grid, 0 or less not quantized; grid g makes steps of 4 / g beats. */
using AuditionNoteGrids = std::array<std::atomic<int>, 128>;

using PendingAuditionNotes = std::array<PendingAuditionNote, 16>;

/** The audition part of one fixed block: what is due of the queued and held
    notes goes into `midi` (emptied first), placed within the block by the
    position's tempo. Every fixed block of one host block gets the same
    position, so a held note is released in the first fixed block whose window
    reaches its step. Audio thread (or the offline render). */
void quantizeAuditionBlock (AuditionQueue& queue, const AuditionNoteGrids& noteGrids, int defaultGrid,
                            PendingAuditionNotes& pending, const juce::AudioPlayHead::PositionInfo& position,
                            double sampleRate, int numSamples, juce::MidiBuffer& midi);

/** While no audition sound is loaded: queued notes are dropped and nothing is held. */
void discardAudition (AuditionQueue& queue, PendingAuditionNotes& pending);
