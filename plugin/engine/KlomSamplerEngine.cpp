#include "plugin/engine/KlomSamplerEngine.h"
#include "vq_touchfield/messages/EngineMessages.h"
#include "vq_touchfield/messages/MidiNodeMessages.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/engine/voice/KlomSamplerVoice.h"
#include "plugin/model/SoundIDs.h"

#include <algorithm>
#include <cmath>

using namespace klom;

namespace
{
constexpr int subBlockSize = 32;
constexpr int maxVoices = 48;
static_assert (maxVoices <= KlomSynthesiser::maxVoices);
// Chokes between instruments fade every voice out over this time.
constexpr float chokeFadeSeconds = 0.006f;
} // namespace

KlomSamplerEngine::KlomSamplerEngine (vq_touchfield::SystemicProcessor& session)
    : Actionable (session)
    , soundWakeups (session.soundWakeups)
{
    registerActionIn<vq_touchfield::SetSamplerMacroMessage> (
        [this] (const vq_touchfield::SetSamplerMacroMessage& message)
        { handleSetSamplerMacro (message.macroIndex, message.value); });
    // Delivered by the session's MIDI routine, an event carries the time of
    // its place in the routine's block; from anywhere else it has none.
    registerActionIn<vq_touchfield::NoteOnMessage> (
        [this] (const vq_touchfield::NoteOnMessage& message)
        { handleNoteOn (message.midi, processor.routineTimeOf (message.samplePosition)); });
    registerActionIn<vq_touchfield::ChokeMessage> ([this] (const vq_touchfield::ChokeMessage&)
                                                   { handleChoke (processor.routineTimeOfTrigger()); });
    registerActionIn<vq_touchfield::NoteOffMessage> (
        [this] (const vq_touchfield::NoteOffMessage& message)
        { handleNoteOff (message.midi, processor.routineTimeOf (message.samplePosition)); });

    synth.setMinimumRenderingSubdivisionSize (subBlockSize, false);
    synth.setNoteStealingEnabled (true);
    subBlockMidi.ensureSize (4096);
    timedEvents.reserve (timedCapacity);
    chokePositions.reserve (chokeCapacity);
}

KlomSamplerEngine::~KlomSamplerEngine() = default;

//==============================================================================
void KlomSamplerEngine::handleNoteOn (const juce::MidiMessage& midi) { noteQueue.enqueue (midi); }

void KlomSamplerEngine::handleNoteOff (const juce::MidiMessage& midi) { noteQueue.enqueue (midi); }

void KlomSamplerEngine::handleChoke() noexcept { chokeRequested.store (true); }

bool KlomSamplerEngine::takeNote (bool noteOn, const juce::MidiMessage& midi, int samplePosition)
{
    const auto time = processor.routineTimeOf (samplePosition);

    if (noteOn)
        handleNoteOn (midi, time);
    else
        handleNoteOff (midi, time);

    return true;
}

void KlomSamplerEngine::handleNoteOn (const juce::MidiMessage& midi, std::optional<juce::int64> time)
{
    if (time.has_value())
        queueTimed (midi, *time);
    else
        handleNoteOn (midi);
}

void KlomSamplerEngine::handleNoteOff (const juce::MidiMessage& midi, std::optional<juce::int64> time)
{
    if (time.has_value())
        queueTimed (midi, *time);
    else
        handleNoteOff (midi);
}

void KlomSamplerEngine::handleChoke (std::optional<juce::int64> time)
{
    if (!time.has_value() || timedEvents.size() >= timedCapacity)
    {
        handleChoke();
        return;
    }

    timedEvents.push_back ({*time, {}, true});
    countSoundWakeup (soundWakeups);
}

void KlomSamplerEngine::queueTimed (const juce::MidiMessage& midi, juce::int64 time)
{
    // Full: the note still plays, at the start of the next block.
    if (timedEvents.size() >= timedCapacity)
    {
        noteQueue.enqueue (midi);
        return;
    }

    timedEvents.push_back ({time, midi, false});
    countSoundWakeup (soundWakeups);
}

void KlomSamplerEngine::addChokePosition (int position)
{
    const auto at = std::lower_bound (chokePositions.begin(), chokePositions.end(), position);

    if (at != chokePositions.end() && *at == position)
        return;

    // More distinct chokes in one block than there is room for: the extra one
    // acts at the block's start, which silences at least what it would.
    if (chokePositions.size() >= chokeCapacity)
    {
        chokeRequested.store (true);
        return;
    }

    chokePositions.insert (at, position);
}

void KlomSamplerEngine::takeDueEvents (juce::MidiBuffer& midi, juce::int64 blockTime, int length)
{
    auto kept = timedEvents.begin();

    for (auto& event : timedEvents)
    {
        const auto offset = event.time - blockTime;

        if (offset < length)
        {
            // A time already past (the block that held it was not rendered)
            // takes effect at once.
            const auto position = (int)std::max<juce::int64> (0, offset);

            if (event.choke)
                addChokePosition (position);
            else
                midi.addEvent (event.midi, position);

            continue;
        }

        // Copied, not moved: an event may be assigned to itself, and a short
        // MIDI message copies without allocating.
        if (&*kept != &event)
            *kept = event;

        ++kept;
    }

    timedEvents.erase (kept, timedEvents.end());
}

void KlomSamplerEngine::handleSetSamplerMacro (int macroIndex, float value)
{
    if (!std::isfinite (value))
        return;

    setMacro (macroIndex, value);
}

//==============================================================================
void KlomSamplerEngine::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // A rate of 0 or less would give voices infinite steps and no sub-blocks.
    if (!(newSampleRate > 0.0))
        return;

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    synth.setCurrentPlaybackSampleRate (sampleRate);

    for (int i = 0;; ++i)
    {
        const juce::ScopedLock sl (synth.getLock());

        if (i >= synth.getNumVoices())
            break;

        if (auto* voice = dynamic_cast<KlomSamplerVoice*> (synth.getVoice (i)))
        {
            voice->prepare (blockSize, sampleRate);
            voice->controls = &controls;
        }
    }

    countSoundWakeup (soundWakeups);
}

void KlomSamplerEngine::applyChoke()
{
    const juce::ScopedLock sl (synth.getLock());

    for (int i = 0; i < synth.getNumVoices(); ++i)
    {
        auto* voice = dynamic_cast<KlomSamplerVoice*> (synth.getVoice (i));

        if (voice == nullptr || !voice->isVoiceActive())
            continue;

        auto& envelope = voice->chokeEnvelope;
        envelope.parameters.release = chokeFadeSeconds;
        envelope.parameters.sustain = std::min (envelope.parameters.sustain, 0.999999f);
        envelope.prepare();
        envelope.noteOff();
    }
}

void KlomSamplerEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processBlock (buffer, midi, nextBlockTime);
}

void KlomSamplerEngine::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::int64 blockTime)
{
    const auto length = buffer.getNumSamples();
    nextBlockTime = blockTime + length;

    chokePositions.clear();
    takeDueEvents (midi, blockTime, length);

    if (chokeRequested.exchange (false))
        applyChoke();

    juce::MidiMessage queued;

    while (noteQueue.try_dequeue (queued))
        midi.addEvent (queued, 0);

    // Nothing sounds and nothing starts in this block: the voices would only add
    // silence and every meter has already fallen to zero, so the sub-block walk
    // (a lock, every voice and the meters, once per sub-block) is skipped. Many
    // idle instances in one host otherwise spend their audio time here.
    if (midi.isEmpty() && chokePositions.empty() && isKnownSilent())
    {
        lastBlockRendered = false;
        return;
    }

    lastBlockRendered = true;
    silentSinceLastWalk = false;

    for (const auto event : midi)
    {
        const auto* data = event.data;

        if (event.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0)
            playedNotes.push (data[1]);
    }

    auto nextChoke = chokePositions.cbegin();

    for (int position = 0; position < length;)
    {
        // A choke acts before the events at its own sample: a note started
        // there is not silenced by it.
        for (; nextChoke != chokePositions.cend() && *nextChoke <= position; ++nextChoke)
            applyChoke();

        auto n = std::min (length - position, subBlockSize);

        if (nextChoke != chokePositions.cend())
            n = std::min (n, *nextChoke - position);

        // The synthesiser splits a sub-block at its first event and applies
        // every later one at that split, so a gated note whose note-off
        // followed within the sub-block would end before it sounds. A
        // sub-block therefore ends where a second event time begins: each
        // note sounds for its length to the sample, however short.
        if (const auto first = midi.findNextSamplePosition (position);
            first != midi.cend() && (*first).samplePosition < position + n)
            if (const auto second = midi.findNextSamplePosition ((*first).samplePosition + 1); second != midi.cend())
                n = std::min (n, (*second).samplePosition - position);

        subBlockMidi.clear();

        for (auto it = midi.findNextSamplePosition (position); it != midi.cend(); ++it)
        {
            const auto event = *it;

            if (event.samplePosition >= position + n)
                break;

            subBlockMidi.addEvent (event.data, event.numBytes, event.samplePosition);
        }

        {
            // One hold of the synthesiser lock for the sub-block's render and its
            // meter pass (the render takes it again, recursively, at no cost).
            const juce::ScopedLock sl (synth.getLock());
            synth.renderNextBlock (buffer, subBlockMidi, position, n);

            if (sampleRate > 0.0)
                updateMeters (n);
        }

        position += n;
    }
}

bool KlomSamplerEngine::isSilent() { return notesWithLevel.empty() && !synth.isAnyVoiceActive(); }

bool KlomSamplerEngine::isIdle()
{
    return timedEvents.empty() && !chokeRequested.load() && noteQueue.size_approx() == 0 && isKnownSilent();
}

bool KlomSamplerEngine::isKnownSilent()
{
    if (!silentSinceLastWalk)
        silentSinceLastWalk = isSilent();

    return silentSinceLastWalk;
}

void KlomSamplerEngine::updateMeters (int n)
{
    // Only notes that sounded in this sub-block or still show a level are
    // visited; the sums are kept zeroed between sub-blocks.
    NoteMask visit = notesWithLevel;

    {
        // The caller holds the synthesiser lock for the sub-block. Only voices
        // that rendered since the last pass have a meter to read.
        synth.forEachRenderedVoice (
            [&] (KlomSamplerVoice* voice)
            {
                const auto sum = voice->meterSumOfSquares;
                const auto crossed = voice->meterCrossings;
                const auto count = voice->meterSamples;
                const auto note = voice->meterNote;
                voice->meterSumOfSquares = 0.0f;
                voice->meterCrossings = 0;
                voice->meterSamples = 0;
                voice->meterNote = -1;

                if (count > 0 && note >= 0 && note < 128)
                {
                    meterSums.squares[(size_t)note] += sum;
                    meterSums.crossings[(size_t)note] += (float)crossed;
                    meterSums.counts[(size_t)note] += (float)count;
                    visit.set (note);
                }
            });
    }

    // Sub-blocks are nearly always 32 samples long: the smoothing factors are
    // computed again only when the length or the rate changes.
    if (n != meterCoefficients.length || sampleRate != meterCoefficients.rate)
    {
        const auto dt = n / sampleRate;
        meterCoefficients = {n, sampleRate, (float)std::exp (-dt / 0.005), (float)std::exp (-dt / 0.07),
                             (float)std::exp (-dt / 0.05)};
    }

    const auto rise = meterCoefficients.rise;
    const auto fall = meterCoefficients.fall;
    const auto decay = meterCoefficients.decay;

    visit.forEach (
        [&] (int note)
        {
            const auto k = (size_t)note;
            auto& level = noteLevels[k];
            const auto squares = meterSums.squares[k];
            const auto crossings = meterSums.crossings[k];
            const auto counts = meterSums.counts[k];
            meterSums.squares[k] = meterSums.crossings[k] = meterSums.counts[k] = 0.0f;

            if (squares <= 0.0f && level <= 0.0f)
                return;

            auto& acc = pitchAccumulators[k];

            if (level <= 0.0f)
                acc = {0.0f, 0.0f};

            acc.first = acc.first * decay + crossings;
            acc.second = acc.second * decay + counts;

            if (counts > 0.0f && acc.second > 0.0f)
                notePitches[k].store ((float)(sampleRate * acc.first / acc.second * 0.5), std::memory_order_relaxed);

            const auto target =
                juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (squares / (2.0f * (float)n) + 1e-12f) + 48.0f) / 48.0f);
            const auto c = target > level ? rise : fall;
            auto next = target + (level - target) * c;

            if (next < 0.0001f)
                next = 0.0f;

            level = next;
            publishedNoteLevels[k].store (next, std::memory_order_relaxed);
            notesWithLevel.set (note, next > 0.0f);
        });

    publishedNotesSounding.store (!notesWithLevel.empty(), std::memory_order_release);
}

//==============================================================================
void KlomSamplerEngine::loadKit (const juce::ValueTree& kit, const juce::File& baseFolder)
{
    if (!kit.isValid() || !kit.hasType (SoundIDs::KIT))
        return;

    auto working = kit.createCopy();
    sanitiseKitNumbers (working);
    fillSoundDefaults (working);
    auto unmodulated = working.createCopy();

    const auto voiceCount = juce::jlimit (1, maxVoices, saturatingInt (working[SoundIDs::numVoices], 16));

    juce::OwnedArray<KlomSamplerVoice> newVoices;

    for (int i = 0; i < voiceCount; ++i)
    {
        auto* voice = newVoices.add (new KlomSamplerVoice());
        voice->prepare (blockSize, sampleRate);
        voice->controls = &controls;
    }

    std::vector<KlomSamplerSound*> newSoundsByChild ((size_t)working.getNumChildren(), nullptr);
    juce::ReferenceCountedArray<KlomSamplerSound> keptSounds;

    for (int i = 0; i < working.getNumChildren(); ++i)
    {
        const auto child = working.getChild (i);

        if (!child.hasType (SoundIDs::SOUND))
            continue;

        KlomSamplerSound::Ptr sound = new KlomSamplerSound (child, baseFolder);

        if (sound->hasSample())
        {
            newSoundsByChild[(size_t)i] = sound.get();
            keptSounds.add (sound);
        }
    }

    {
        const juce::ScopedLock sl (synth.getLock());

        synth.clearVoices();
        synth.clearSounds();

        for (auto* voice : newVoices)
            synth.addVoice (voice);

        newVoices.clear (false);
        synth.voicesChanged();

        for (auto* sound : keptSounds)
            synth.addSound (sound);

        synth.setNoteStealingEnabled ((bool)working[SoundIDs::voiceStealing]);
        synth.setCurrentPlaybackSampleRate (sampleRate);
        soundsByChild = std::move (newSoundsByChild);

        for (auto* sound : keptSounds)
        {
            const auto group = chokeGroups.find (sound->minNote);
            sound->activeChokeGroup = group != chokeGroups.end() ? group->second : 0;
        }

        kitWithDefaults = unmodulated;
        macroMappings.clear();
        rebuildMacroMappings();
    }

    loadedKit = kit.createCopy();
    countSoundWakeup (soundWakeups);
}

void KlomSamplerEngine::clear()
{
    const juce::ScopedLock sl (synth.getLock());
    synth.clearVoices();
    synth.voicesChanged();
    synth.clearSounds();
    soundsByChild.clear();
    kitWithDefaults = {};
    macroMappings.clear();
    loadedKit = {};
    countSoundWakeup (soundWakeups);
}

juce::Array<juce::Identifier> KlomSamplerEngine::changedProperties (const juce::ValueTree& a, const juce::ValueTree& b)
{
    juce::Array<juce::Identifier> changed;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (!b.hasProperty (name) || b[name] != a[name])
            changed.add (name);
    }

    for (int i = 0; i < b.getNumProperties(); ++i)
    {
        const auto name = b.getPropertyName (i);

        if (!a.hasProperty (name))
            changed.add (name);
    }

    return changed;
}
