#pragma once

#include "plugin/engine/sound/DecodedSample.h"
#include "plugin/engine/sound/EnvelopeParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <bitset>
#include <memory>

/** One playable sound of an instrument: one `SOUND` node of the engine's
    private kit copy, with its decoded sample (shared across the process), the
    notes it answers, its cut list and a live copy of its playing parameters.

    Built whole in the constructor, on any thread; afterwards it either has a
    sample or not, and the engine drops those without. Parameters change only
    under the engine's synthesiser lock. */
class KlomSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<KlomSamplerSound>;

    /** Relative sample paths resolve against baseFolder; the engine passes none. */
    KlomSamplerSound (const juce::ValueTree& soundNode, const juce::File& baseFolder);
    ~KlomSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int midiChannel) override;

    /** Sets one parameter by its property name, without range checks; a name
        the sound does not know changes nothing. */
    void setParameter (const juce::String& name, float value);

    bool hasSample() const noexcept { return sample != nullptr; }

    juce::ValueTree state;

    EnvelopeParameters gainEnvelope;
    juce::CachedValue<bool> gainEnvTrigger;
    juce::CachedValue<float> gainAttack, gainDecay, gainSustain, gainHold, gainRelease;

    EnvelopeParameters pitchEnvelope;
    juce::CachedValue<bool> pitchEnvTrigger;
    juce::CachedValue<float> pitchAttack, pitchDecay, pitchSustain, pitchHold, pitchRelease;

    EnvelopeParameters filterEnvelope;
    juce::CachedValue<bool> filterEnvTrigger;
    juce::CachedValue<float> filterAttack, filterDecay, filterSustain, filterHold, filterRelease;

    int soundId = -1;
    /** The choke group the engine applies; set by the engine, not from the node. */
    int activeChokeGroup = 0;
    juce::Array<int> cuts;

    EnvelopeParameters chokeEnvelope;
    juce::CachedValue<int> chokeGroup;
    juce::CachedValue<float> chokeReleaseTime;

    juce::CachedValue<float> sampleStart, sampleLengthRatio;
    juce::CachedValue<bool> loopEnabled;
    juce::CachedValue<float> playbackRootNote, pitchEnvAmount, pitchFinetune;
    juce::CachedValue<int> filterType;
    juce::CachedValue<float> filterCutoff, filterResonance;
    juce::CachedValue<bool> filterEnabled;
    juce::CachedValue<float> filterEnvAmount, filterKeyTracking, gainDb, sampleGainDb, samplePitch, playStart;

    juce::File resolvedPath;
    juce::String name, samplePath;

    int numSamples = 0, minNote = 0, maxNote = 128;

    std::shared_ptr<const DecodedSample> sample;
    double sourceSampleRate = 0.0;

    std::bitset<128> midiNotes;

    juce::CachedValue<float> pan;

private:
    void bindLiveValues();
    void fillEnvelopes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KlomSamplerSound)
};

/** Replaces the sound's cut list from comma-separated sound ids: pieces are
    trimmed, empty ones skipped, others read as C's decimal conversion does (a
    piece that is no number gives 0); duplicates stay. */
void parseCutsList (KlomSamplerSound& sound, const juce::String& text);
