/*
 * Checks the identifier tables that name tree types and properties: for presets and settings,
 * sounds, slots, layout notes and embedded samples. The table tests list constants one by one and
 * compare the text each holds with its own name, or with that name behind a prefix. The closing
 * test shows why the text matters and not the C++ constant: a tree is written with one table,
 * turned into XML and back, and read with the tables of two other modules. A constant added to a
 * table is covered once it also gets an entry here.
 */
#include "plugin/model/EmbeddedSampleIDs.h"
#include "plugin/model/IDs.h"
#include "plugin/model/LayoutNoteIDs.h"
#include "plugin/model/SlotIDs.h"
#include "plugin/model/SoundIDs.h"
#include "vq_networking/IDs.h"
#include "vq_touchfield/IDs.h"

#include "IdentifierTableCheck.h"

#include <juce_data_structures/juce_data_structures.h>

// These texts become element and attribute names once a tree is written as XML, so a changed text
// would leave properties in already saved states unread, although the code still compiled. Case
// and plural carry meaning: TAGS, TAG and tag are three different identifiers, and KNOWN_DEVICES
// is the parent whose children are KNOWN_DEVICE.
TEST (KlomIDs, EveryConstantHoldsItsOwnName)
{
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (klom::IDs, KLOM),
        VQ_ID_ENTRY (klom::IDs, pluginVersion),
        VQ_ID_ENTRY (klom::IDs, presetVersion),
        VQ_ID_ENTRY (klom::IDs, PARAM),
        VQ_ID_ENTRY (klom::IDs, id),
        VQ_ID_ENTRY (klom::IDs, value),
        VQ_ID_ENTRY (klom::IDs, selectedPreset),
        VQ_ID_ENTRY (klom::IDs, presetIsDirty),
        VQ_ID_ENTRY (klom::IDs, bpm),
        VQ_ID_ENTRY (klom::IDs, SURFACE),
        VQ_ID_ENTRY (klom::IDs, TAGS),
        VQ_ID_ENTRY (klom::IDs, TAG),
        VQ_ID_ENTRY (klom::IDs, name),
        VQ_ID_ENTRY (klom::IDs, Engine),
        VQ_ID_ENTRY (klom::IDs, KNOWN_DEVICES),
        VQ_ID_ENTRY (klom::IDs, KNOWN_DEVICE),
        VQ_ID_ENTRY (klom::IDs, peerUuid),
        VQ_ID_ENTRY (klom::IDs, via),
        VQ_ID_ENTRY (klom::IDs, SETTINGS),
        VQ_ID_ENTRY (klom::IDs, checkForUpdates),
        VQ_ID_ENTRY (klom::IDs, lastUpdateCheck),
        VQ_ID_ENTRY (klom::IDs, enableOpenGL),
        VQ_ID_ENTRY (klom::IDs, onboardingCompleted),
        VQ_ID_ENTRY (klom::IDs, helpToursDone),
        VQ_ID_ENTRY (klom::IDs, helpOpened),
        VQ_ID_ENTRY (klom::IDs, scaleFactor),
        VQ_ID_ENTRY (klom::IDs, darkMode),
        VQ_ID_ENTRY (klom::IDs, KITS),
        VQ_ID_ENTRY (klom::IDs, current),
        VQ_ID_ENTRY (klom::IDs, KIT_PRESET),
        VQ_ID_ENTRY (klom::IDs, KIT_SAMPLE),
        VQ_ID_ENTRY (klom::IDs, tag),
        VQ_ID_ENTRY (klom::IDs, kitLabel),
        VQ_ID_ENTRY (klom::IDs, KLOM_INSTRUMENT),
        VQ_ID_ENTRY (klom::IDs, version),
        VQ_ID_ENTRY (klom::IDs, LAYOUT),
        VQ_ID_ENTRY (klom::IDs, origin),
        VQ_ID_ENTRY (klom::IDs, anchor),
        VQ_ID_ENTRY (klom::IDs, bounds),
        VQ_ID_ENTRY (klom::IDs, padRef),
        VQ_ID_ENTRY (klom::IDs, color),
        VQ_ID_ENTRY (klom::IDs, MACROS),
        VQ_ID_ENTRY (klom::IDs, MACRO),
        VQ_ID_ENTRY (klom::IDs, MAPPING),
        VQ_ID_ENTRY (klom::IDs, parameter),
        VQ_ID_ENTRY (klom::IDs, amount),
        VQ_ID_ENTRY (klom::IDs, nameBy),
        VQ_ID_ENTRY (klom::IDs, volume),
        VQ_ID_ENTRY (klom::IDs, transpose),
        VQ_ID_ENTRY (klom::IDs, pan),
        VQ_ID_ENTRY (klom::IDs, mute),
        VQ_ID_ENTRY (klom::IDs, outputBus),
        VQ_ID_ENTRY (klom::IDs, cuts),
        VQ_ID_ENTRY (klom::IDs, cutBlock),
        VQ_ID_ENTRY (klom::IDs, layer),
        VQ_ID_ENTRY (klom::IDs, padName),
        VQ_ID_ENTRY (klom::IDs, libraryOrigin),
        VQ_ID_ENTRY (klom::IDs, quantizeGrid),
        VQ_ID_ENTRY (klom::IDs, quantizeSpeed),
        VQ_ID_ENTRY (klom::IDs, quantizeForceOff),
    });
}

// The envelope keys form three families that share their endings behind the prefixes gain, pitch
// and filter, such as gainAttack, pitchAttack and filterAttack. Code can therefore build a key
// from prefix and ending, and a misspelt member would break just one of the three. The pitch and
// filter families also have an EnvAmount key, which gain does not. The names name, pan and cuts
// occur in klom::IDs as well and hold the same text there, so either constant reaches the same
// property.
TEST (KlomSoundIDs, EveryConstantHoldsItsOwnName)
{
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (klom::SoundIDs, KIT),
        VQ_ID_ENTRY (klom::SoundIDs, numVoices),
        VQ_ID_ENTRY (klom::SoundIDs, voiceStealing),
        VQ_ID_ENTRY (klom::SoundIDs, name),
        VQ_ID_ENTRY (klom::SoundIDs, SOUND),
        VQ_ID_ENTRY (klom::SoundIDs, soundId),
        VQ_ID_ENTRY (klom::SoundIDs, samplePath),
        VQ_ID_ENTRY (klom::SoundIDs, wantedType),
        VQ_ID_ENTRY (klom::SoundIDs, label),
        VQ_ID_ENTRY (klom::SoundIDs, minNote),
        VQ_ID_ENTRY (klom::SoundIDs, maxNote),
        VQ_ID_ENTRY (klom::SoundIDs, playbackRootNote),
        VQ_ID_ENTRY (klom::SoundIDs, sampleStart),
        VQ_ID_ENTRY (klom::SoundIDs, sampleLengthRatio),
        VQ_ID_ENTRY (klom::SoundIDs, playStart),
        VQ_ID_ENTRY (klom::SoundIDs, sampleGainDb),
        VQ_ID_ENTRY (klom::SoundIDs, samplePitch),
        VQ_ID_ENTRY (klom::SoundIDs, gainDb),
        VQ_ID_ENTRY (klom::SoundIDs, pan),
        VQ_ID_ENTRY (klom::SoundIDs, loopEnabled),
        VQ_ID_ENTRY (klom::SoundIDs, gainEnvTrigger),
        VQ_ID_ENTRY (klom::SoundIDs, gainAttack),
        VQ_ID_ENTRY (klom::SoundIDs, gainDecay),
        VQ_ID_ENTRY (klom::SoundIDs, gainHold),
        VQ_ID_ENTRY (klom::SoundIDs, gainSustain),
        VQ_ID_ENTRY (klom::SoundIDs, gainRelease),
        VQ_ID_ENTRY (klom::SoundIDs, gainAttackCurve),
        VQ_ID_ENTRY (klom::SoundIDs, gainDecayCurve),
        VQ_ID_ENTRY (klom::SoundIDs, gainReleaseCurve),
        VQ_ID_ENTRY (klom::SoundIDs, gainHoldTilt),
        VQ_ID_ENTRY (klom::SoundIDs, pitchEnvTrigger),
        VQ_ID_ENTRY (klom::SoundIDs, pitchAttack),
        VQ_ID_ENTRY (klom::SoundIDs, pitchDecay),
        VQ_ID_ENTRY (klom::SoundIDs, pitchHold),
        VQ_ID_ENTRY (klom::SoundIDs, pitchSustain),
        VQ_ID_ENTRY (klom::SoundIDs, pitchRelease),
        VQ_ID_ENTRY (klom::SoundIDs, pitchAttackCurve),
        VQ_ID_ENTRY (klom::SoundIDs, pitchDecayCurve),
        VQ_ID_ENTRY (klom::SoundIDs, pitchReleaseCurve),
        VQ_ID_ENTRY (klom::SoundIDs, pitchHoldTilt),
        VQ_ID_ENTRY (klom::SoundIDs, pitchEnvAmount),
        VQ_ID_ENTRY (klom::SoundIDs, filterEnvTrigger),
        VQ_ID_ENTRY (klom::SoundIDs, filterAttack),
        VQ_ID_ENTRY (klom::SoundIDs, filterDecay),
        VQ_ID_ENTRY (klom::SoundIDs, filterHold),
        VQ_ID_ENTRY (klom::SoundIDs, filterSustain),
        VQ_ID_ENTRY (klom::SoundIDs, filterRelease),
        VQ_ID_ENTRY (klom::SoundIDs, filterAttackCurve),
        VQ_ID_ENTRY (klom::SoundIDs, filterDecayCurve),
        VQ_ID_ENTRY (klom::SoundIDs, filterReleaseCurve),
        VQ_ID_ENTRY (klom::SoundIDs, filterHoldTilt),
        VQ_ID_ENTRY (klom::SoundIDs, filterEnvAmount),
        VQ_ID_ENTRY (klom::SoundIDs, pitchFinetune),
        VQ_ID_ENTRY (klom::SoundIDs, filterEnabled),
        VQ_ID_ENTRY (klom::SoundIDs, filterType),
        VQ_ID_ENTRY (klom::SoundIDs, filterCutoff),
        VQ_ID_ENTRY (klom::SoundIDs, filterResonance),
        VQ_ID_ENTRY (klom::SoundIDs, filterKeyTracking),
        VQ_ID_ENTRY (klom::SoundIDs, chokeGroup),
        VQ_ID_ENTRY (klom::SoundIDs, chokeReleaseTime),
        VQ_ID_ENTRY (klom::SoundIDs, cuts),
    });
}

// Kept to the same rule as the larger tables: the constant's name is its text, so a typing slip in
// either shows here.
TEST (KlomSlotIDs, EveryConstantHoldsItsOwnName)
{
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (klom::SlotIDs, slotBox),
        VQ_ID_ENTRY (klom::SlotIDs, placed),
        VQ_ID_ENTRY (klom::SlotIDs, slot),
        VQ_ID_ENTRY (klom::SlotIDs, slotSquare),
    });
}

// Two kinds of key share this table. The first three hold their bare name, while the table keys
// hold it behind "klomui.", so tableGroupStart stands for "klomui.tableGroupStart". An entry moved
// from one kind to the other needs the other macro as well.
TEST (KlomLayoutNoteIDs, EveryConstantHoldsItsOwnNameAndTableKeysCarryTheToolkitPrefix)
{
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (klom::LayoutNoteIDs, authorDoes),
        VQ_ID_ENTRY (klom::LayoutNoteIDs, authorNotes),
        VQ_ID_ENTRY (klom::LayoutNoteIDs, padLightingPreset),
        VQ_PREFIXED_ID_ENTRY (klom::LayoutNoteIDs, tableGroupStart, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klom::LayoutNoteIDs, tableSubTitle, "klomui."),
        VQ_PREFIXED_ID_ENTRY (klom::LayoutNoteIDs, tableChipWidth, "klomui."),
    });
}

// The names of the records that carry sample bytes inside a saved state: key tells which sample it
// is and data holds the binary block, which appears in XML as a base64:data attribute.
TEST (KlomEmbeddedSampleIDs, EveryConstantHoldsItsOwnName)
{
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (klom::EmbeddedSampleIDs, EMBEDDED_SAMPLES),
        VQ_ID_ENTRY (klom::EmbeddedSampleIDs, SAMPLE),
        VQ_ID_ENTRY (klom::EmbeddedSampleIDs, key),
        VQ_ID_ENTRY (klom::EmbeddedSampleIDs, data),
    });
}

// A property written through one table is read through another, also after
// the tree has been saved as XML text and parsed back.
TEST (SharedKeys, PropertyWrittenThroughOneTableIsReadThroughTheOthers)
{
    // The device is written through klom::IDs alone; the other tables come in when reading.
    juce::ValueTree device{klom::IDs::KNOWN_DEVICE};
    device.setProperty (klom::IDs::name, "Studio iPad", nullptr);
    device.setProperty (klom::IDs::peerUuid, "0c6f7a52-3a8e-4c37-9a5e-1f0e2d3c4b5a", nullptr);

    juce::ValueTree state{klom::IDs::KLOM};
    state.setProperty (klom::IDs::bpm, 97.5, nullptr);
    // Creates the list on first use and hangs the device below it. The nullptr means that no undo
    // manager records the change.
    state.getOrCreateChildWithName (klom::IDs::KNOWN_DEVICES, nullptr).appendChild (device, nullptr);

    // The trip through text removes the types: attributes come back as strings, so the tempo is no
    // longer a double but the text of one.
    const auto reloaded = juce::ValueTree::fromXml (state.toXmlString());
    // A failed parse gives an invalid tree, whose properties read as empty. Stopping here keeps
    // that apart from a mismatch between tables.
    ASSERT_TRUE (reloaded.hasType (klom::IDs::KLOM));

    // A lookup that finds nothing returns an invalid tree, and searching that gives another
    // invalid one, so the one check below covers both levels.
    const auto readDevice =
        reloaded.getChildWithName (klom::IDs::KNOWN_DEVICES).getChildWithName (klom::IDs::KNOWN_DEVICE);
    ASSERT_TRUE (readDevice.isValid());

    // Identifiers compare by their text, so constants from separate modules find the same property
    // as long as their texts agree. Should one module rename its text, the value would read as
    // empty rather than fail to compile.
    EXPECT_EQ (readDevice[vq_networking::IDs::name].toString(), "Studio iPad");
    EXPECT_EQ (readDevice[vq_touchfield::IDs::name].toString(), "Studio iPad");
    EXPECT_EQ (readDevice[vq_networking::IDs::peerUuid].toString(), "0c6f7a52-3a8e-4c37-9a5e-1f0e2d3c4b5a");
    EXPECT_EQ (readDevice[vq_touchfield::IDs::peerUuid].toString(), "0c6f7a52-3a8e-4c37-9a5e-1f0e2d3c4b5a");
    // The cast parses the stored text back into a number; 97.5 has an exact binary form, so the
    // comparison is not blurred by rounding.
    EXPECT_DOUBLE_EQ (static_cast<double> (reloaded[vq_touchfield::IDs::bpm]), 97.5);
}
