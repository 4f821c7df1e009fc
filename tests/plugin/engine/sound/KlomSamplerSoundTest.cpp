/*
 * Builds sounds from property trees and generated files and checks the values and audio they end
 * up with. Nodes from filledSoundFor() have all defaults filled in, while soundFor() leaves
 * properties missing to show what the sound itself falls back on. A ValueTree is a handle to
 * shared data, so a test's node and the sound built from it see each other's changes. The sound's
 * envelope records are separate: they follow setParameter(), not edits of the node. Decoded audio
 * is held through `sample`, which sounds of the same unchanged file share.
 */
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/engine/sound/SoundDefaults.h"
#include "plugin/model/SoundIDs.h"

#include <gtest/gtest.h>

#include "M4aFiles.h"
#include "plugin/engine/SampleFiles.h"

#include <limits>

using namespace klom;

namespace
{
juce::ValueTree soundFor (const juce::File& file)
{
    return juce::ValueTree (SoundIDs::SOUND, {{SoundIDs::samplePath, file.getFullPathName()}});
}

// fillSoundDefaults() takes a whole kit, so the sound is wrapped in one for the call. The returned
// child stays valid when the kit goes, as tree nodes are reference-counted.
juce::ValueTree filledSoundFor (const juce::File& file)
{
    juce::ValueTree kit (SoundIDs::KIT);
    kit.appendChild (soundFor (file), nullptr);
    fillSoundDefaults (kit);
    return kit.getChild (0);
}
} // namespace

TEST (SoundDefaults, FillsMissingPropertiesAndNeverOverwrites)
{
    juce::ValueTree kit (SoundIDs::KIT, {{SoundIDs::numVoices, 3}});
    // "slow" is no usable decay time, but it is present, and that alone keeps the default away.
    kit.appendChild (juce::ValueTree (SoundIDs::SOUND, {{SoundIDs::gainDecay, "slow"}, {SoundIDs::maxNote, 64}}),
                     nullptr);
    kit.appendChild (juce::ValueTree ("OTHER"), nullptr);

    fillSoundDefaults (kit);

    EXPECT_EQ ((int)kit[SoundIDs::numVoices], 3);
    // The type is checked as well as the value, since a var holding the number 1 would also
    // convert to true.
    EXPECT_TRUE (kit[SoundIDs::voiceStealing].isBool());
    EXPECT_TRUE ((bool)kit[SoundIDs::voiceStealing]);

    const auto sound = kit.getChild (0);
    EXPECT_EQ (sound[SoundIDs::gainDecay].toString(), "slow");
    EXPECT_EQ ((int)sound[SoundIDs::maxNote], 64);
    EXPECT_TRUE (sound[SoundIDs::minNote].isInt());
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::gainSustain], 0.5);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::playbackRootNote], 60.0);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::filterCutoff], 20000.0);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::chokeReleaseTime], 8.0);
    EXPECT_TRUE (sound[SoundIDs::gainEnvTrigger].isBool());
    // These three have no default and stay absent, so code can tell "not set" from a value.
    EXPECT_FALSE (sound.hasProperty (SoundIDs::samplePath));
    EXPECT_FALSE (sound.hasProperty (SoundIDs::soundId));
    EXPECT_FALSE (sound.hasProperty (SoundIDs::cuts));
    // Counts the two properties set above as well; adding or removing a default changes this
    // number.
    EXPECT_EQ (sound.getNumProperties(), 52);
    // Only SOUND children are filled; another type stays empty.
    EXPECT_EQ (kit.getChild (1).getNumProperties(), 0);
}

TEST (SoundDefaults, NonFiniteNumbersTakeTheirDefaults)
{
    const auto inf = std::numeric_limits<double>::infinity();
    juce::ValueTree kit (SoundIDs::KIT, {{SoundIDs::numVoices, std::numeric_limits<double>::quiet_NaN()}});
    // Infinity as a number and as text too large for a double; 1e300, finite but beyond the range
    // of a float; 1e20, beyond an int; and one ordinary value that must stay.
    kit.appendChild (juce::ValueTree (SoundIDs::SOUND, {{SoundIDs::gainAttack, inf},
                                                        {SoundIDs::pan, "1e999"},
                                                        {SoundIDs::filterCutoff, 1e300},
                                                        {SoundIDs::maxNote, 1e20},
                                                        {SoundIDs::gainDb, -3.0}}),
                     nullptr);

    // Has to come before the defaults: fillSoundDefaults() leaves a property that is present
    // alone, even a bad one.
    sanitiseKitNumbers (kit);
    fillSoundDefaults (kit);

    const auto sound = kit.getChild (0);
    EXPECT_EQ ((int)kit[SoundIDs::numVoices], 16);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::gainAttack], 1.0);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::pan], 0.0);
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::filterCutoff], 20000.0);
    // A finite number too large for an int is held at the limit instead of taking the default.
    EXPECT_EQ ((int)sound[SoundIDs::maxNote], std::numeric_limits<int>::max());
    EXPECT_DOUBLE_EQ ((double)sound[SoundIDs::gainDb], -3.0);
}

TEST (SamplerSound, ParsesCutsLists)
{
    vq_test::SampleFolder samples;
    KlomSamplerSound sound (filledSoundFor (samples.writeConstant ("c.wav", 1, 100, 48000)), {});

    // Blanks around a number are dropped and an empty entry is skipped, but text that is no number
    // counts as 0, giving 3, 0, 7.
    parseCutsList (sound, " 3, ,x,7 ");
    EXPECT_EQ (sound.cuts, juce::Array<int> ({3, 0, 7}));

    // Each call replaces the former list. Duplicates and negative numbers are kept as they are.
    parseCutsList (sound, "5,5,-2");
    EXPECT_EQ (sound.cuts, juce::Array<int> ({5, 5, -2}));

    parseCutsList (sound, "");
    EXPECT_TRUE (sound.cuts.isEmpty());
}

// Follows setParameter() through the three places a value can reach: the sound's live value, the
// property in the node and the envelope record. Which of them change depends on the parameter's
// name.
TEST (SamplerSound, SetParameterFollowsItsTable)
{
    vq_test::SampleFolder samples;
    auto node = filledSoundFor (samples.writeConstant ("c.wav", 1, 100, 48000));
    KlomSamplerSound sound (node, {});
    ASSERT_TRUE (sound.hasSample());

    struct IntCase
    {
        float value;
        int expected;
    };

    // Fractions are cut towards zero, NaN becomes 0 and values out of range stop at the int
    // limits. A plain cast of the last three would be undefined behaviour.
    for (const auto& c :
         {IntCase{2.9f, 2}, IntCase{-1.5f, -1}, IntCase{std::numeric_limits<float>::quiet_NaN(), 0},
          IntCase{1e20f, std::numeric_limits<int>::max()}, IntCase{-1e20f, std::numeric_limits<int>::min()}})
    {
        sound.setParameter ("chokeGroup", c.value);
        EXPECT_EQ (sound.chokeGroup.get(), c.expected) << c.value;
        sound.setParameter ("filterType", c.value);
        EXPECT_EQ (sound.filterType.get(), c.expected) << c.value;
    }

    // Any value other than 0 switches a flag on, however small. NaN does so too, as it compares
    // unequal to 0.
    sound.setParameter ("filterEnabled", 0.0001f);
    EXPECT_TRUE (sound.filterEnabled.get());
    sound.setParameter ("filterEnabled", 0.0f);
    EXPECT_FALSE (sound.filterEnabled.get());
    sound.setParameter ("loopEnabled", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (sound.loopEnabled.get());

    sound.setParameter ("gainAttack", 10.0f);
    EXPECT_FLOAT_EQ (sound.gainAttack.get(), 10.0f);
    EXPECT_TRUE (node[SoundIDs::gainAttack].isDouble());
    EXPECT_DOUBLE_EQ ((double)node[SoundIDs::gainAttack], 10.0);
    // Times are in milliseconds in the node and the live value but in seconds in the envelope: 10
    // / 1000 = 0.01.
    EXPECT_FLOAT_EQ (sound.gainEnvelope.attack, 0.01f);

    // Sustain is a level and reaches the envelope unscaled, unlike the times.
    sound.setParameter ("pitchSustain", 0.25f);
    EXPECT_FLOAT_EQ (sound.pitchEnvelope.sustain, 0.25f);
    sound.setParameter ("filterEnvTrigger", 0.0f);
    EXPECT_FALSE (sound.filterEnvelope.trigger);
    sound.setParameter ("chokeReleaseTime", 20.0f);
    EXPECT_FLOAT_EQ (sound.chokeEnvelope.release, 0.02f);

    sound.setParameter ("gainAttackCurve", 0.5f);
    EXPECT_DOUBLE_EQ ((double)node[SoundIDs::gainAttackCurve], 0.5);
    EXPECT_FLOAT_EQ (sound.gainEnvelope.attackCurve, 0.5f);

    // Edits of the node by other means move the live values, not the envelope records.
    node.setProperty (SoundIDs::gainAttackCurve, 0.9, nullptr);
    node.setProperty (SoundIDs::gainDecay, 400.0, nullptr);
    // The node now says 0.9, yet the envelope keeps what setParameter() last gave it.
    EXPECT_FLOAT_EQ (sound.gainEnvelope.attackCurve, 0.5f);
    EXPECT_FLOAT_EQ (sound.gainDecay.get(), 400.0f);
    // Still 0.2 s, although the live value has moved to 400 ms.
    EXPECT_FLOAT_EQ (sound.gainEnvelope.decay, 0.2f);

    sound.setParameter ("filterCutoff", 500.0f);
    EXPECT_FLOAT_EQ (sound.filterCutoff.get(), 500.0f);

    // A deep copy is needed here: a second handle would share the data and always compare equal.
    const auto before = node.createCopy();
    // An unknown name, a known prefix with an unknown ending, and a real property that cannot be
    // set this way: each is ignored and adds nothing to the node.
    sound.setParameter ("unknownParameter", 3.0f);
    sound.setParameter ("gainFoo", 3.0f);
    sound.setParameter ("minNote", 3.0f);
    EXPECT_TRUE (node.isEquivalentTo (before));
}

TEST (SamplerSound, KeepsAtMostTwoChannels)
{
    vq_test::SampleFolder samples;

    // Every channel gets its own offset, 0.1 for the first and 0.2 for the second, so a mixed or
    // swapped channel would show.
    const auto six = samples.writeWav ("six.wav", 6, 50, 44100,
                                       [] (int c, int i) { return (float)(c + 1) * 0.1f + (float)i * 0.001f; });
    KlomSamplerSound sixChannels (filledSoundFor (six), {});
    ASSERT_TRUE (sixChannels.hasSample());
    EXPECT_EQ (sixChannels.sample->buffer.getNumChannels(), 2);
    EXPECT_EQ (sixChannels.numSamples, 50);
    // The buffer holds four zero frames after the 50 of the file; numSamples does not count them.
    EXPECT_EQ (sixChannels.sample->buffer.getNumSamples(), 54);
    EXPECT_DOUBLE_EQ (sixChannels.sourceSampleRate, 44100.0);
    EXPECT_FLOAT_EQ (sixChannels.sample->buffer.getSample (0, 10), 0.1f + 0.01f);
    EXPECT_FLOAT_EQ (sixChannels.sample->buffer.getSample (1, 10), 0.2f + 0.01f);

    for (int i = 50; i < 54; ++i)
        EXPECT_EQ (sixChannels.sample->buffer.getSample (0, i), 0.0f);

    KlomSamplerSound mono (filledSoundFor (samples.writeConstant ("mono.wav", 1, 50, 44100)), {});
    ASSERT_TRUE (mono.hasSample());
    // A mono file stays at one channel and is not doubled.
    EXPECT_EQ (mono.sample->buffer.getNumChannels(), 1);
}

TEST (SamplerSound, SharesOneDecodedCopyUntilTheFileChanges)
{
    vq_test::SampleFolder samples;
    const auto file = samples.writeRamp ("ramp.wav", 2, 1000, 48000);

    KlomSamplerSound first (filledSoundFor (file), {});
    KlomSamplerSound second (filledSoundFor (file), {});
    ASSERT_TRUE (first.hasSample());
    EXPECT_EQ (first.sample.get(), second.sample.get());

    // The audio is unchanged; a newer modification time alone is enough to have the file decoded
    // again.
    file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (5));
    KlomSamplerSound third (filledSoundFor (file), {});
    ASSERT_TRUE (third.hasSample());
    // `first` still holds the old copy, so its address cannot have been reused and the comparison
    // is reliable.
    EXPECT_NE (third.sample.get(), first.sample.get());
    // The older sound keeps its own copy after the file has changed.
    EXPECT_EQ (first.sample->numSamples, 1000);
}

TEST (SamplerSound, NoteRange)
{
    vq_test::SampleFolder samples;
    const auto file = samples.writeConstant ("c.wav", 1, 100, 48000);

    auto node = soundFor (file);
    node.setProperty (SoundIDs::minNote, 40, nullptr);
    // Without maxNote the top is open, but notes still end at 127; the loop steps one past each
    // end of the MIDI range to show it.
    KlomSamplerSound openTop (node, {});

    for (int note = -1; note <= 128; ++note)
        EXPECT_EQ (openTop.appliesToNote (note), note >= 40 && note <= 127) << note;

    // A range from 40 down to 30 holds no notes. The file is loaded all the same, and the channel
    // check does not depend on the notes.
    node.setProperty (SoundIDs::maxNote, 30, nullptr);
    KlomSamplerSound empty (node, {});
    EXPECT_TRUE (empty.hasSample());
    EXPECT_TRUE (empty.midiNotes.none());
    EXPECT_TRUE (empty.appliesToChannel (16));
}

TEST (SamplerSound, UnplayableFilesGiveNoSample)
{
    vq_test::SampleFolder samples;
    const auto unknown = samples.getFolder().getChildFile ("noise.xyz");
    unknown.replaceWithText ("not audio");
    const auto broken = samples.getFolder().getChildFile ("broken.wav");
    broken.replaceWithText ("not a wav file at all");

    // A folder, a missing file, an unknown extension, and a known extension with contents that do
    // not fit it.
    for (const auto& file : {samples.getFolder(), samples.getFolder().getChildFile ("missing.wav"), unknown, broken})
    {
        KlomSamplerSound sound (filledSoundFor (file), {});
        EXPECT_FALSE (sound.hasSample()) << file.getFullPathName();
        // A sound whose file cannot be read answers no notes at all.
        EXPECT_TRUE (sound.midiNotes.none());
    }

    // No path and no filled defaults, so these are the sound's own fallback values.
    KlomSamplerSound unnamed (juce::ValueTree (SoundIDs::SOUND), {});
    EXPECT_FALSE (unnamed.hasSample());
    EXPECT_EQ (unnamed.maxNote, 128);
    EXPECT_EQ (unnamed.soundId, -1);

    // Readable but empty: the sound answers its notes and still has no sample.
    KlomSamplerSound silent (filledSoundFor (samples.writeConstant ("empty.wav", 1, 0, 48000)), {});
    // Answering a note does not imply having audio, so hasSample() needs a check of its own.
    EXPECT_FALSE (silent.hasSample());
    EXPECT_TRUE (silent.appliesToNote (60));
}

TEST (SamplerSound, DecodesEveryFormatOfTheLibrary)
{
    vq_test::SampleFolder samples;
    constexpr int frames = 3000;

    // The same 16-bit ramp in each format (Ogg-Vorbis and MP3 are lossy and
    // only checked for a playable length).
    juce::AudioBuffer<float> ramp (1, frames);

    // Each value is a whole number of 16-bit steps, so lossless formats can return it exactly. For
    // i = 300, 2100 % 2000 - 1000 = -900, stored as -900 / 32768.
    for (int i = 0; i < frames; ++i)
        ramp.setSample (0, i, (float)((i * 7) % 2000 - 1000) / 32768.0f);

    // The writer owns the stream and is destroyed on return, which completes the file before a
    // sound reads it.
    auto write = [&] (juce::AudioFormat& format, const juce::String& name, int bits)
    {
        const auto file = samples.getFolder().getChildFile (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (file), 44100, 1, bits, {}, 0));
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
        // compile in a lambda that returns a file.
        EXPECT_NE (writer, nullptr) << name;

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (ramp, 0, frames);

        return file;
    };

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const auto m4a = samples.getFolder().getChildFile ("ramp.m4a");
    // Takes the same ramp as raw 16-bit integers, so the result can be compared with the float
    // buffer above.
    ASSERT_TRUE (vq_test::writeAlacM4a (m4a, 1, frames, 44100,
                                        [] (int, int i) { return (juce::int16) ((i * 7) % 2000 - 1000); }));

    for (const auto& file :
         {write (wav, "ramp.wav", 16), write (aiff, "ramp.aif", 16), write (flac, "ramp.flac", 16), m4a})
    {
        KlomSamplerSound sound (filledSoundFor (file), {});
        ASSERT_TRUE (sound.hasSample()) << file.getFileName();
        EXPECT_EQ (sound.numSamples, frames) << file.getFileName();
        EXPECT_EQ (sound.sourceSampleRate, 44100.0);

        for (int i = 0; i < frames; i += 97)
            ASSERT_EQ (sound.sample->buffer.getSample (0, i), ramp.getSample (0, i)) << file.getFileName() << " " << i;
    }

    KlomSamplerSound vorbis (filledSoundFor (write (ogg, "ramp.ogg", 16)), {});
    ASSERT_TRUE (vorbis.hasSample());
    // A lossy codec works in blocks, so the length may differ by up to 2048 frames and the samples
    // are not compared.
    EXPECT_NEAR (vorbis.numSamples, frames, 2048);
}
