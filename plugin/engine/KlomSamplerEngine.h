#pragma once

#include "plugin/engine/InstrumentControls.h"
#include "plugin/engine/KlomSynthesiser.h"
#include "plugin/engine/PlayedNoteFifo.h"
#include "plugin/engine/SoundWakeups.h"
#include "vq_touchfield/graph/Actionable.h"

#include <concurrentqueue/concurrentqueue.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class KlomSamplerSound;

namespace klom::sampler_params
{
struct ParamDef;
}

/** Plays one sound source of the kit. Notes arrive from any thread (pipelines
    on the audio thread, the editor and peers elsewhere) through a lock-free
    queue and are rendered by processBlock on the audio thread in sub-blocks of
    at most 32 samples. A note with no time of its own starts at the first
    sample of the next rendered block; one that the session's MIDI routine
    delivers carries its time on the session's sample clock and starts on that
    sample, in whichever later block holds it. Everything that changes the voices, the sounds or their
    parameters holds the synthesiser's lock (recursive, priority-inheriting).

    Threads: the audio thread owns processBlock and the meters; the message
    thread loads kits, clears, prepares and sets macros; any thread may call the
    four action handlers. */
class KlomSamplerEngine : public vq_touchfield::Actionable
{
public:
    using InstrumentControls = SamplerInstrumentControls;

    /** One sound parameter driven by macros. */
    struct MacroMapping
    {
        KlomSamplerSound* sound = nullptr;
        int childIndex = 0;
        juce::String parameterKey;
        const klom::sampler_params::ParamDef* definition = nullptr;
        float baseValue = 0.0f;
        std::array<float, 8> amounts{};
    };

    /** Registers the four action handlers with the session, so that actions
        addressed to this sound source reach them. */
    explicit KlomSamplerEngine (vq_touchfield::SystemicProcessor& session);
    ~KlomSamplerEngine() override;

    //==============================================================================
    // Action handlers: each one what its action message asks.

    /** "/note-on": queues the MIDI message for the next render. Never locks. */
    void handleNoteOn (const juce::MidiMessage& midi);

    /** "/note-off": queues the MIDI message for the next render. Never locks. */
    void handleNoteOff (const juce::MidiMessage& midi);

    /** "/choke": every sounding voice fades out over 6 ms at the next render. */
    void handleChoke() noexcept;

    /** A note, note-off or choke at a time of the session's sample clock: it
        takes effect on the sample of the rendered block that stands for that
        time, or at the start of the next block when that time has passed.
        Without a time, as the plain handlers. Timed events come only from the
        thread that renders (the routine runs before the render of its block):
        they wait in storage reserved up front, without a lock, and only when
        that is full go the untimed way. */
    void handleNoteOn (const juce::MidiMessage& midi, std::optional<juce::int64> time);
    void handleNoteOff (const juce::MidiMessage& midi, std::optional<juce::int64> time);

    /** The "/note-on" and "/note-off" handlers' work, for a sound source of
        this instance that hands its notes over without their message. */
    bool takeNote (bool noteOn, const juce::MidiMessage& midi, int samplePosition) override;
    void handleChoke (std::optional<juce::int64> time);

    /** "/set-sampler-macro": sets one macro (1..8) under the synthesiser lock;
        a value that is not a finite number is ignored. */
    void handleSetSamplerMacro (int macroIndex, float value);

    //==============================================================================
    /** Refused when the rate is not above 0. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Renders into the buffer, adding to what is there. The MIDI buffer is the
        caller's and receives the queued notes. The block stands for the time
        that follows the previous block. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    /** The same for a block whose first sample stands for `blockTime` on the
        session's sample clock: timed events due before its end take effect at
        their sample. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::int64 blockTime);

    /** Whether the last processBlock rendered anything into its buffer: false
        when it found nothing sounding and nothing to start, and left the buffer
        as it was. Rendering thread. */
    bool renderedLastBlock() const noexcept { return lastBlockRendered; }

    /** Whether processBlock with no MIDI would render nothing and change
        nothing but the engine's clock: no voice sounds, no meter shows a
        level, and no timed, queued or choke event waits. Rendering thread. */
    bool isIdle();

    /** processBlock of an idle engine (see isIdle) for a block of `length`
        samples from `blockTime`, without its work. An untimed note queued
        since isIdle was asked waits for the next block. Rendering thread. */
    void skipIdleBlock (juce::int64 blockTime, int length) noexcept
    {
        nextBlockTime = blockTime + length;
        chokePositions.clear();
        lastBlockRendered = false;
    }

    /** Timed events waiting for a later block. Rendering thread. */
    int getNumWaitingEvents() const noexcept { return (int)timedEvents.size(); }

    /** Replaces voices and sounds from a `KIT` tree; anything else changes
        nothing. Decodes before it takes the lock, so the audio thread waits
        only for the swap. Message thread. */
    void loadKit (const juce::ValueTree& kit, const juce::File& baseFolder);

    /** Removes all voices, sounds and mappings; macros, choke groups and
        controls stay. */
    void clear();

    /** Property names whose values differ: those of a that b lacks or holds
        differently (in a's order), then those of b that a lacks. */
    static juce::Array<juce::Identifier> changedProperties (const juce::ValueTree& a, const juce::ValueTree& b);

    //==============================================================================
    // Macros
    void setMacros (const juce::ValueTree& macros);
    void setMacro (int macroNumber, float value);
    /** Caller holds the synthesiser lock. */
    void rebuildMacroMappings();
    /** Caller holds the synthesiser lock. */
    void applyMacroMapping (const MacroMapping& mapping);

    const juce::CriticalSection& getLock() const noexcept { return synth.getLock(); }

    /** One voice as the editor's views see it: the voice (whose published
        fields are atomics, loaded without a lock) and the framework's state of
        it, both taken under the synthesiser lock. */
    struct VoiceGlance
    {
        const KlomSamplerVoice* voice = nullptr;
        bool active = false;
        int playingNote = -1;
    };

    /** Every voice, in one hold of the synthesiser lock. Message thread. */
    std::vector<VoiceGlance> glanceAtVoices() const;
    int getNumVoices() const { return synth.getNumVoices(); }
    int getNumSounds() const { return synth.getNumSounds(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    int busIndex = 0;

private:
    // The session's (see `SystemicProcessor::soundWakeups`): whatever this
    // engine is handed from outside its render counts there.
    std::atomic<juce::uint32>& soundWakeups;

public:
    /** -1 (left) to +1 (right), set by the loader; the processor pans with it. */
    WakingAtomic<float> pan{soundWakeups, 0.0f};
    /** Left and right gains of the last rendered block, where the next pan ramp
        starts. Audio thread only. */
    std::array<float, 2> lastPanGains{1.0f, 1.0f};
    WakingAtomic<bool> chokeRequested{soundWakeups, false};
    float instrumentLevel = 0.0f;
    std::atomic<float> publishedLevel{0.0f};
    std::array<float, 128> noteLevels{};
    std::array<std::atomic<float>, 128> publishedNoteLevels{};
    /** False while every published note level is 0, so that readers of the
        levels need not look at all 128 while the instrument is quiet. Set
        after the levels it covers. */
    std::atomic<bool> publishedNotesSounding{false};
    std::array<std::pair<float, float>, 128> pitchAccumulators{};
    std::array<std::atomic<float>, 128> notePitches{};

    std::vector<MacroMapping> macroMappings;
    std::array<float, 8> macroValues{};
    std::array<std::atomic<float>, 8> liveMacroValues{};
    juce::ValueTree macrosTree;

    std::map<int, int> chokeGroups;
    juce::ValueTree kitWithDefaults;
    std::vector<KlomSamplerSound*> soundsByChild;
    InstrumentControls controls;
    PlayedNoteFifo playedNotes;

private:
    KlomSynthesiser synth;

public:
    juce::ValueTree loadedKit;

    /** Many producers, one consumer (the audio thread). The processor pushes
        preview notes straight into it. Sized up front so that bursts of notes
        rarely make a producer allocate. */
    WakingQueue<juce::MidiMessage> noteQueue{soundWakeups, 1024};

private:
    /** A note event or a choke with its time on the session's clock. */
    struct TimedEvent
    {
        juce::int64 time = 0;
        juce::MidiMessage midi;
        bool choke = false;
    };

    static constexpr size_t timedCapacity = 4096;
    static constexpr size_t chokeCapacity = 64;

    void queueTimed (const juce::MidiMessage& midi, juce::int64 time);
    /** Moves the events due before the block's end into `midi` and the choke
        positions; the others wait. */
    void takeDueEvents (juce::MidiBuffer& midi, juce::int64 blockTime, int length);
    void addChokePosition (int position);

    void applyChoke();
    /** No voice plays and no note still shows a level: a block without events
        renders nothing and changes no meter. */
    bool isSilent();
    /** isSilent, asked once after each sub-block walk: only a walk starts
        voices or raises a meter (a kit load replaces the voices with silent
        ones), so a silence found holds until the next walk. */
    bool isKnownSilent();
    /** The meter pass of one sub-block; the caller holds the synthesiser lock. */
    void updateMeters (int numSamples);

    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::MidiBuffer subBlockMidi;

    // Rendering thread only: what the routine delivered with a time, in the
    // order delivered, and the choke positions of the block being rendered.
    std::vector<TimedEvent> timedEvents;
    std::vector<int> chokePositions;
    juce::int64 nextBlockTime = 0;
    bool silentSinceLastWalk = false;
    bool lastBlockRendered = false;

    struct MeterCoefficients
    {
        int length = 0;
        double rate = 0.0;
        float rise = 0.0f, fall = 0.0f, decay = 0.0f;
    };

    MeterCoefficients meterCoefficients;

    /** A set of MIDI notes that is cheap to walk when few are in it. */
    struct NoteMask
    {
        std::uint64_t words[2]{};

        void set (int note, bool on = true) noexcept
        {
            const auto bit = std::uint64_t{1} << (note & 63);
            words[note >> 6] = on ? (words[note >> 6] | bit) : (words[note >> 6] & ~bit);
        }

        bool empty() const noexcept { return (words[0] | words[1]) == 0; }

        template <typename Visitor>
        void forEach (Visitor&& visit) const
        {
            for (int w = 0; w < 2; ++w)
                for (auto bits = words[w]; bits != 0; bits &= bits - 1)
                    visit (w * 64 + __builtin_ctzll (bits));
        }
    };

    // Per-note sums of the current sub-block, zero outside updateMeters.
    struct MeterSums
    {
        std::array<float, 128> squares{}, crossings{}, counts{};
    };

    MeterSums meterSums;
    NoteMask notesWithLevel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlomSamplerEngine)
};
