/*
 * Turns one sound node of a kit into something a voice can play, and keeps its parameters current
 * afterwards. The constructor reads the fixed fields, resolves the sample file, takes the decoded
 * audio from the shared cache or decodes it, then binds the cached values to the node and derives
 * the envelopes from them. Node and cached values hold times in milliseconds, the envelopes hold
 * seconds. Because the envelopes are separate copies, setParameter writes both sides; a table of
 * member pointers lets one loop serve the gain, pitch and filter envelopes.
 */
#include "plugin/engine/sound/KlomSamplerSound.h"

#include "platform/AudioFormats.h"
#include "plugin/engine/sound/DecodedSampleCache.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/CutLists.h"

#include <cstdlib>
#include <limits>
#include <new>

using namespace klom;

namespace
{
// The constructor treats the two failures differently: an unreadable file leaves the note set
// empty, an empty one still fills it. Neither gives the sound a sample.
enum class DecodeOutcome
{
    unreadable, // no format, no reader, or nothing a voice could safely play
    empty,      // readable, but without a positive rate or length
    decoded
};

struct DecodeResult
{
    DecodeOutcome outcome = DecodeOutcome::unreadable;
    // Set only when the outcome is decoded, null otherwise.
    std::shared_ptr<const DecodedSample> sample;
};

// Reads a whole file into a new sample and enters it in the cache under the key. Each early return
// with empty braces means unreadable, the default outcome.
DecodeResult decode (const juce::File& file, const juce::String& key)
{
    juce::AudioFormatManager formats;
    platform::registerAudioFormats (formats);

    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (format == nullptr)
        return {};

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    // The reader takes over the stream, hence release(); the true tells the format to delete the
    // stream itself if it cannot open it.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return {};

    // Frame counts are 32-bit from here on, guard frames included.
    if (reader->lengthInSamples > (juce::int64)std::numeric_limits<int>::max() - DecodedSample::guardFrames)
        return {};

    auto decoded = std::make_shared<DecodedSample>();
    decoded->sampleRate = reader->sampleRate;
    decoded->numSamples = (int)reader->lengthInSamples;

    // Written as a negation so that a NaN rate counts as empty too. The cast to int above is
    // covered by the length test before it.
    if (!(decoded->sampleRate > 0.0) || decoded->numSamples <= 0)
        return {DecodeOutcome::empty, {}};

    const auto frames = decoded->numSamples + DecodedSample::guardFrames;
    // Further channels of a multichannel file are dropped, and a mono file keeps a single channel.
    const auto channels = juce::jmin ((int)reader->numChannels, 2);

    // A header may claim far more frames than the file holds. On this platform
    // an allocation rarely fails outright: memory is promised and the process
    // is ended when the pages are touched. So a sample that would take more
    // than half of the computer's memory counts as an allocation failure.
    const auto bytes = (juce::uint64)frames * (juce::uint64)channels * sizeof (float);

    // Ten stereo minutes at 48000 Hz are 28,800,004 frames with the guard, times 2 channels times
    // 4 bytes, so 230,400,032 bytes. A computer with 8192 MB allows up to 4,294,967,296. The
    // 64-bit casts keep the product from overflowing.
    if (bytes > (juce::uint64)juce::SystemStats::getMemorySizeInMegabytes() * 1024 * 1024 / 2)
        return {};

    try
    {
        decoded->buffer.setSize (channels, frames);
    }
    catch (const std::bad_alloc&)
    {
        // A huge file must not end the host: the sound just stays silent.
        return {};
    }

    // setSize leaves the memory unset, so it is cleared before the read. The read asks for the
    // guard frames as well, which lie past the file's end and stay silent.
    decoded->buffer.clear();
    reader->read (&decoded->buffer, 0, frames, 0, true, true);

    // Stored only once fully written, since other threads may pick it up from here on. Two threads
    // that missed the same key at once both decode; the later store replaces the entry, and each
    // sound keeps the copy it holds.
    DecodedSampleCache::instance().store (key, decoded);
    return {DecodeOutcome::decoded, decoded};
}
} // namespace

// Each early return leaves a sound without a sample, whose cached values are not bound to the node
// and whose envelopes keep their struct defaults. Callers tell the cases apart with hasSample().
KlomSamplerSound::KlomSamplerSound (const juce::ValueTree& soundNode, const juce::File& baseFolder)
    : state (soundNode)
{
    name = state[SoundIDs::name].toString();
    samplePath = state[SoundIDs::samplePath].toString();
    minNote = saturatingInt (state[SoundIDs::minNote], 0);
    maxNote = saturatingInt (state[SoundIDs::maxNote], 128);
    soundId = saturatingInt (state[SoundIDs::soundId], -1);
    parseCutsList (*this, state[SoundIDs::cuts].toString());

    resolvedPath = resolveSamplePath (samplePath, baseFolder);

    // A path that leads to a folder is turned away here as well.
    if (resolvedPath == juce::File() || !resolvedPath.existsAsFile())
        return;

    // The key is taken before the decode. If the file changes meanwhile, the result sits under the
    // old state's key, and a later look-up with a new time or size misses it and decodes again.
    const auto key = DecodedSampleCache::keyFor (resolvedPath);
    auto shared = DecodedSampleCache::instance().find (key);

    if (shared == nullptr)
    {
        auto result = decode (resolvedPath, key);

        if (result.outcome == DecodeOutcome::unreadable)
            return;

        // Null here when the file was readable but empty; the test after the note loop handles
        // that.
        shared = std::move (result.sample);
    }

    // Both ends are inclusive and clipped to the MIDI range: the defaults 0 and 128 give notes 0
    // to 127. A minimum above the maximum leaves the set empty.
    for (int note = juce::jmax (0, minNote); note <= juce::jmin (127, maxNote); ++note)
        midiNotes.set ((size_t)note);

    if (shared == nullptr)
        return;

    // Length and rate are copied out before the move below empties the local pointer. The sound's
    // own pointer then keeps the weak cache entry alive.
    numSamples = shared->numSamples;
    sourceSampleRate = shared->sampleRate;
    sample = std::move (shared);

    // Binding has to come first, because fillEnvelopes reads the cached values; unbound, they
    // would give the type's defaults instead of the node's settings.
    bindLiveValues();
    fillEnvelopes();
}

KlomSamplerSound::~KlomSamplerSound() = default;

// Ties each cached value to its property of the node: a later change of the property shows up in
// the value, and assigning the value writes the property. The null argument means no undo manager,
// so these writes are not undoable. The last argument is the value used while the node lacks the
// property.
void KlomSamplerSound::bindLiveValues()
{
    gainEnvTrigger.referTo (state, SoundIDs::gainEnvTrigger, nullptr, false);
    gainAttack.referTo (state, SoundIDs::gainAttack, nullptr, 0.0f);
    gainDecay.referTo (state, SoundIDs::gainDecay, nullptr, 0.0f);
    gainSustain.referTo (state, SoundIDs::gainSustain, nullptr, 0.0f);
    gainHold.referTo (state, SoundIDs::gainHold, nullptr, 0.0f);
    gainRelease.referTo (state, SoundIDs::gainRelease, nullptr, 0.0f);

    pitchEnvTrigger.referTo (state, SoundIDs::pitchEnvTrigger, nullptr, false);
    pitchAttack.referTo (state, SoundIDs::pitchAttack, nullptr, 0.0f);
    pitchDecay.referTo (state, SoundIDs::pitchDecay, nullptr, 0.0f);
    pitchSustain.referTo (state, SoundIDs::pitchSustain, nullptr, 0.0f);
    pitchHold.referTo (state, SoundIDs::pitchHold, nullptr, 0.0f);
    pitchRelease.referTo (state, SoundIDs::pitchRelease, nullptr, 0.0f);

    filterEnvTrigger.referTo (state, SoundIDs::filterEnvTrigger, nullptr, false);
    filterAttack.referTo (state, SoundIDs::filterAttack, nullptr, 0.0f);
    filterDecay.referTo (state, SoundIDs::filterDecay, nullptr, 0.0f);
    filterSustain.referTo (state, SoundIDs::filterSustain, nullptr, 0.0f);
    filterHold.referTo (state, SoundIDs::filterHold, nullptr, 0.0f);
    filterRelease.referTo (state, SoundIDs::filterRelease, nullptr, 0.0f);

    chokeGroup.referTo (state, SoundIDs::chokeGroup, nullptr, 0);
    chokeReleaseTime.referTo (state, SoundIDs::chokeReleaseTime, nullptr, 0.0f);

    sampleStart.referTo (state, SoundIDs::sampleStart, nullptr, 0.0f);
    sampleLengthRatio.referTo (state, SoundIDs::sampleLengthRatio, nullptr, 1.0f);
    loopEnabled.referTo (state, SoundIDs::loopEnabled, nullptr, false);
    playbackRootNote.referTo (state, SoundIDs::playbackRootNote, nullptr, 0.0f);
    pitchEnvAmount.referTo (state, SoundIDs::pitchEnvAmount, nullptr, 0.0f);
    pitchFinetune.referTo (state, SoundIDs::pitchFinetune, nullptr, 0.0f);
    filterType.referTo (state, SoundIDs::filterType, nullptr, 0);
    filterCutoff.referTo (state, SoundIDs::filterCutoff, nullptr, 0.0f);
    filterResonance.referTo (state, SoundIDs::filterResonance, nullptr, 0.0f);
    filterEnabled.referTo (state, SoundIDs::filterEnabled, nullptr, false);
    filterEnvAmount.referTo (state, SoundIDs::filterEnvAmount, nullptr, 0.0f);
    filterKeyTracking.referTo (state, SoundIDs::filterKeyTracking, nullptr, 0.0f);
    gainDb.referTo (state, SoundIDs::gainDb, nullptr, 0.0f);
    sampleGainDb.referTo (state, SoundIDs::sampleGainDb, nullptr, 0.0f);
    samplePitch.referTo (state, SoundIDs::samplePitch, nullptr, 0.0f);
    playStart.referTo (state, SoundIDs::playStart, nullptr, 0.0f);
    pan.referTo (state, SoundIDs::pan, nullptr, 0.0f);
}

namespace
{
// Describes where one envelope's settings live, as pointers to members, so that the same code can
// run on any of the three envelopes of any sound.
struct EnvelopeGroup
{
    EnvelopeParameters KlomSamplerSound::*envelope;
    juce::CachedValue<bool> KlomSamplerSound::*trigger;
    juce::CachedValue<float> KlomSamplerSound::*attack;
    juce::CachedValue<float> KlomSamplerSound::*decay;
    juce::CachedValue<float> KlomSamplerSound::*hold;
    juce::CachedValue<float> KlomSamplerSound::*sustain;
    juce::CachedValue<float> KlomSamplerSound::*release;
    // The curves and the tilt have no cached value. They are named by property and read from and
    // written to the node directly.
    const juce::Identifier* attackCurve;
    const juce::Identifier* decayCurve;
    const juce::Identifier* releaseCurve;
    const juce::Identifier* holdTilt;
};

// Rows are filled by position, in the order of the struct: hold comes before sustain, unlike in
// the sound's declarations. The five float members share one type, so two swapped entries would
// compile without a warning.
const EnvelopeGroup envelopeGroups[] = {
    {&KlomSamplerSound::gainEnvelope, &KlomSamplerSound::gainEnvTrigger, &KlomSamplerSound::gainAttack,
     &KlomSamplerSound::gainDecay, &KlomSamplerSound::gainHold, &KlomSamplerSound::gainSustain,
     &KlomSamplerSound::gainRelease, &SoundIDs::gainAttackCurve, &SoundIDs::gainDecayCurve, &SoundIDs::gainReleaseCurve,
     &SoundIDs::gainHoldTilt},
    {&KlomSamplerSound::pitchEnvelope, &KlomSamplerSound::pitchEnvTrigger, &KlomSamplerSound::pitchAttack,
     &KlomSamplerSound::pitchDecay, &KlomSamplerSound::pitchHold, &KlomSamplerSound::pitchSustain,
     &KlomSamplerSound::pitchRelease, &SoundIDs::pitchAttackCurve, &SoundIDs::pitchDecayCurve,
     &SoundIDs::pitchReleaseCurve, &SoundIDs::pitchHoldTilt},
    {&KlomSamplerSound::filterEnvelope, &KlomSamplerSound::filterEnvTrigger, &KlomSamplerSound::filterAttack,
     &KlomSamplerSound::filterDecay, &KlomSamplerSound::filterHold, &KlomSamplerSound::filterSustain,
     &KlomSamplerSound::filterRelease, &SoundIDs::filterAttackCurve, &SoundIDs::filterDecayCurve,
     &SoundIDs::filterReleaseCurve, &SoundIDs::filterHoldTilt},
};

// A missing property is a void var, which converts to 0, so an absent curve or tilt reads as 0.
float numberOf (const juce::var& value) { return (float)(double)value; }
} // namespace

// Derives all envelope copies from the node once, at construction. Later changes go through
// setParameter, which has to repeat the same conversions field by field.
void KlomSamplerSound::fillEnvelopes()
{
    for (const auto& group : envelopeGroups)
    {
        auto& envelope = this->*group.envelope;
        // Milliseconds to seconds: a stored 250 becomes 0.25. The three times below follow the
        // same rule.
        envelope.attack = (this->*group.attack).get() * 0.001f;
        envelope.decay = (this->*group.decay).get() * 0.001f;
        envelope.hold = (this->*group.hold).get() * 0.001f;
        envelope.release = (this->*group.release).get() * 0.001f;
        // Sustain is a level, not a time, so it is taken over unscaled.
        envelope.sustain = (this->*group.sustain).get();
        envelope.trigger = (this->*group.trigger).get();
        envelope.attackCurve = numberOf (state[*group.attackCurve]);
        envelope.decayCurve = numberOf (state[*group.decayCurve]);
        envelope.releaseCurve = numberOf (state[*group.releaseCurve]);
        envelope.holdTilt = numberOf (state[*group.holdTilt]);
    }

    // Only the release comes from the node; attack is fixed at 1 ms and sustain at full level.
    // Fields not set here, such as the trigger and the curves, keep their struct defaults.
    chokeEnvelope.release = chokeReleaseTime.get() * 0.001f;
    chokeEnvelope.attack = 0.001f;
    chokeEnvelope.decay = 0.0f;
    chokeEnvelope.sustain = 1.0f;
}

// The range test must stand before the bit test: bitset::test throws for an index of 128 or more,
// and a negative note would turn into a huge index.
bool KlomSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNoteNumber >= 0 && midiNoteNumber < 128 && midiNotes.test ((size_t)midiNoteNumber);
}

// Sounds are chosen by note alone, whatever the channel.
bool KlomSamplerSound::appliesToChannel (int) { return true; }

// Tries the names group by group and returns at the first match; an unknown name falls through to
// the end. Floats that a voice reads straight from the cached value need one write, envelope
// settings need a second one into the envelope.
void KlomSamplerSound::setParameter (const juce::String& parameterName, float value)
{
    using FloatValue = juce::CachedValue<float> KlomSamplerSound::*;

    // Static, so the table is built at the first call and reused after that. Only parameters
    // without an envelope copy belong here; one with a copy would leave the envelope stale.
    static const std::pair<const juce::Identifier*, FloatValue> plainFloats[] = {
        {&SoundIDs::sampleStart, &KlomSamplerSound::sampleStart},
        {&SoundIDs::sampleLengthRatio, &KlomSamplerSound::sampleLengthRatio},
        {&SoundIDs::playStart, &KlomSamplerSound::playStart},
        {&SoundIDs::playbackRootNote, &KlomSamplerSound::playbackRootNote},
        {&SoundIDs::gainDb, &KlomSamplerSound::gainDb},
        {&SoundIDs::sampleGainDb, &KlomSamplerSound::sampleGainDb},
        {&SoundIDs::samplePitch, &KlomSamplerSound::samplePitch},
        {&SoundIDs::pitchFinetune, &KlomSamplerSound::pitchFinetune},
        {&SoundIDs::pan, &KlomSamplerSound::pan},
        {&SoundIDs::pitchEnvAmount, &KlomSamplerSound::pitchEnvAmount},
        {&SoundIDs::filterCutoff, &KlomSamplerSound::filterCutoff},
        {&SoundIDs::filterResonance, &KlomSamplerSound::filterResonance},
        {&SoundIDs::filterKeyTracking, &KlomSamplerSound::filterKeyTracking},
        {&SoundIDs::filterEnvAmount, &KlomSamplerSound::filterEnvAmount},
    };

    // A value that is not a number counts as on.
    const bool asBool = !(value == 0.0f);

    for (const auto& [id, member] : plainFloats)
        if (parameterName == id->toString())
        {
            this->*member = value;
            return;
        }

    if (parameterName == SoundIDs::loopEnabled.toString())
    {
        loopEnabled = asBool;
        return;
    }

    if (parameterName == SoundIDs::filterEnabled.toString())
    {
        filterEnabled = asBool;
        return;
    }

    if (parameterName == SoundIDs::chokeGroup.toString())
    {
        // Changes the node's group only. activeChokeGroup, the one the engine applies, is a
        // separate field and stays as it was.
        chokeGroup = saturatingInt ((double)value);
        return;
    }

    if (parameterName == SoundIDs::filterType.toString())
    {
        filterType = saturatingInt ((double)value);
        return;
    }

    if (parameterName == SoundIDs::chokeReleaseTime.toString())
    {
        chokeReleaseTime = value;
        // The choke envelope is not in envelopeGroups, so its release is converted here, as in
        // fillEnvelopes.
        chokeEnvelope.release = chokeReleaseTime.get() * 0.001f;
        return;
    }

    // Names are compared with the cached values' own property names: nothing
    // here allocates, as macros moved by the audio thread land here.
    for (const auto& group : envelopeGroups)
    {
        auto& envelope = this->*group.envelope;

        // The four settings that share the conversion to seconds. Sustain and trigger are handled
        // apart, since they are copied unscaled.
        const std::pair<FloatValue, float EnvelopeParameters::*> timed[] = {
            {group.attack, &EnvelopeParameters::attack},
            {group.decay, &EnvelopeParameters::decay},
            {group.hold, &EnvelopeParameters::hold},
            {group.release, &EnvelopeParameters::release},
        };

        for (const auto& [member, field] : timed)
            if (parameterName == (this->*member).getPropertyID().toString())
            {
                this->*member = value;
                // Setting an attack to 20 leaves 20 in the cached value and the node, and 0.02 in
                // the envelope.
                envelope.*field = (this->*member).get() * 0.001f;
                return;
            }

        if (parameterName == (this->*group.sustain).getPropertyID().toString())
        {
            this->*group.sustain = value;
            envelope.sustain = (this->*group.sustain).get();
            return;
        }

        if (parameterName == (this->*group.trigger).getPropertyID().toString())
        {
            // The same reading of zero as off that loopEnabled and filterEnabled use.
            this->*group.trigger = asBool;
            envelope.trigger = (this->*group.trigger).get();
            return;
        }

        const std::pair<const juce::Identifier*, float EnvelopeParameters::*> shapes[] = {
            {group.attackCurve, &EnvelopeParameters::attackCurve},
            {group.decayCurve, &EnvelopeParameters::decayCurve},
            {group.releaseCurve, &EnvelopeParameters::releaseCurve},
            {group.holdTilt, &EnvelopeParameters::holdTilt},
        };

        for (const auto& [id, field] : shapes)
            if (parameterName == id->toString())
            {
                // Without a cached value in between, node and envelope are written separately. The
                // node's copy is what fillEnvelopes reads when a sound is built from it.
                state.setProperty (*id, (double)value, nullptr);
                envelope.*field = value;
                return;
            }
    }
}

void parseCutsList (KlomSamplerSound& sound, const juce::String& text)
{
    // Empties the list but keeps its storage, so a repeated call replaces the old ids rather than
    // adding to them.
    sound.cuts.clearQuick();

    // Order and repeats survive: "38,,42,38" leaves 38, 42, 38.
    for (const auto value : klom::cuts::readList (text, klom::cuts::ListEntries::asWritten))
        sound.cuts.add (value);
}
