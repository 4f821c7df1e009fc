/*
 * Pins down text that other code reads by value: the names held by the identifiers in IDs, the
 * ordered property list in room_preview, and one placeholder name. The three tests share no state
 * and need no session, so their order does not matter. The first hands a table of entries to a
 * helper that checks them, while the other two compare with literals written here. A deliberate
 * change to one of these constants therefore has to be made here as well.
 */
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/TouchFieldConstants.h"

#include "IdentifierTableCheck.h"

// The table is written out by hand, so a constant added to IDs is checked only once it has an
// entry here. Names are given as bare tokens, so a constant that is renamed or removed has to
// change in this list too before the test builds.
TEST (TouchFieldIDs, EveryConstantHoldsItsOwnName)
{
    // Case matters in this list: CCX and ccx, CCY and ccy, NOTE and note are separate constants.
    // The node tests use NOTE as the type of an element and note as a property on it, so one
    // holding the other's text would mix up two roles.
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (vq_touchfield::IDs, SYSTEMIC_PROCESSOR),
        VQ_ID_ENTRY (vq_touchfield::IDs, MAP),
        VQ_ID_ENTRY (vq_touchfield::IDs, TOUCHFIELD),
        VQ_ID_ENTRY (vq_touchfield::IDs, PLUGIN),
        VQ_ID_ENTRY (vq_touchfield::IDs, GROUP),
        VQ_ID_ENTRY (vq_touchfield::IDs, PAD),
        VQ_ID_ENTRY (vq_touchfield::IDs, PADS),
        VQ_ID_ENTRY (vq_touchfield::IDs, TOUCH),
        VQ_ID_ENTRY (vq_touchfield::IDs, LEFT),
        VQ_ID_ENTRY (vq_touchfield::IDs, RIGHT),
        VQ_ID_ENTRY (vq_touchfield::IDs, TOP),
        VQ_ID_ENTRY (vq_touchfield::IDs, BOTTOM),
        VQ_ID_ENTRY (vq_touchfield::IDs, SHAKE_X),
        VQ_ID_ENTRY (vq_touchfield::IDs, SHAKE_Y),
        VQ_ID_ENTRY (vq_touchfield::IDs, UP),
        VQ_ID_ENTRY (vq_touchfield::IDs, DOWN),
        VQ_ID_ENTRY (vq_touchfield::IDs, PIPELINE),
        VQ_ID_ENTRY (vq_touchfield::IDs, NOTE),
        VQ_ID_ENTRY (vq_touchfield::IDs, CCX),
        VQ_ID_ENTRY (vq_touchfield::IDs, CCY),
        VQ_ID_ENTRY (vq_touchfield::IDs, SLIDE_SCALE_X),
        VQ_ID_ENTRY (vq_touchfield::IDs, SLIDE_SCALE_Y),
        VQ_ID_ENTRY (vq_touchfield::IDs, STEPS),
        VQ_ID_ENTRY (vq_touchfield::IDs, STEP),
        VQ_ID_ENTRY (vq_touchfield::IDs, QUANTIZER),
        VQ_ID_ENTRY (vq_touchfield::IDs, ACTION),
        VQ_ID_ENTRY (vq_touchfield::IDs, SEND),
        VQ_ID_ENTRY (vq_touchfield::IDs, ARG),
        VQ_ID_ENTRY (vq_touchfield::IDs, MIDI_MONITOR),
        VQ_ID_ENTRY (vq_touchfield::IDs, SOUND_SOURCE),
        VQ_ID_ENTRY (vq_touchfield::IDs, PROGRESS),
        VQ_ID_ENTRY (vq_touchfield::IDs, SVG_WIDGET),
        VQ_ID_ENTRY (vq_touchfield::IDs, TEXT_WIDGET),
        VQ_ID_ENTRY (vq_touchfield::IDs, svg),
        VQ_ID_ENTRY (vq_touchfield::IDs, VIEWPORTS),
        VQ_ID_ENTRY (vq_touchfield::IDs, VIEWPORT),
        VQ_ID_ENTRY (vq_touchfield::IDs, CLOCK),
        VQ_ID_ENTRY (vq_touchfield::IDs, KIT),
        VQ_ID_ENTRY (vq_touchfield::IDs, SOUND),
        VQ_ID_ENTRY (vq_touchfield::IDs, minNote),
        VQ_ID_ENTRY (vq_touchfield::IDs, samplePath),
        VQ_ID_ENTRY (vq_touchfield::IDs, soundId),
        VQ_ID_ENTRY (vq_touchfield::IDs, pluginId),
        VQ_ID_ENTRY (vq_touchfield::IDs, peerUuid),
        VQ_ID_ENTRY (vq_touchfield::IDs, groupId),
        VQ_ID_ENTRY (vq_touchfield::IDs, widgetId),
        VQ_ID_ENTRY (vq_touchfield::IDs, pipelineId),
        VQ_ID_ENTRY (vq_touchfield::IDs, id),
        VQ_ID_ENTRY (vq_touchfield::IDs, zOrder),
        VQ_ID_ENTRY (vq_touchfield::IDs, x),
        VQ_ID_ENTRY (vq_touchfield::IDs, y),
        VQ_ID_ENTRY (vq_touchfield::IDs, width),
        VQ_ID_ENTRY (vq_touchfield::IDs, height),
        VQ_ID_ENTRY (vq_touchfield::IDs, visible),
        VQ_ID_ENTRY (vq_touchfield::IDs, colour),
        VQ_ID_ENTRY (vq_touchfield::IDs, activeColour),
        VQ_ID_ENTRY (vq_touchfield::IDs, bgColour),
        VQ_ID_ENTRY (vq_touchfield::IDs, activeBgColour),
        VQ_ID_ENTRY (vq_touchfield::IDs, border),
        VQ_ID_ENTRY (vq_touchfield::IDs, corner),
        VQ_ID_ENTRY (vq_touchfield::IDs, crosshair),
        VQ_ID_ENTRY (vq_touchfield::IDs, silent),
        VQ_ID_ENTRY (vq_touchfield::IDs, exclusive),
        VQ_ID_ENTRY (vq_touchfield::IDs, impactFx),
        VQ_ID_ENTRY (vq_touchfield::IDs, impactFx2),
        VQ_ID_ENTRY (vq_touchfield::IDs, ccx),
        VQ_ID_ENTRY (vq_touchfield::IDs, ccy),
        VQ_ID_ENTRY (vq_touchfield::IDs, note),
        VQ_ID_ENTRY (vq_touchfield::IDs, velocity),
        VQ_ID_ENTRY (vq_touchfield::IDs, channel),
        VQ_ID_ENTRY (vq_touchfield::IDs, ccNumber),
        VQ_ID_ENTRY (vq_touchfield::IDs, scaleUp),
        VQ_ID_ENTRY (vq_touchfield::IDs, scaleDown),
        VQ_ID_ENTRY (vq_touchfield::IDs, threshold),
        VQ_ID_ENTRY (vq_touchfield::IDs, grid),
        VQ_ID_ENTRY (vq_touchfield::IDs, quantizeCc),
        VQ_ID_ENTRY (vq_touchfield::IDs, quantizeNoteOff),
        VQ_ID_ENTRY (vq_touchfield::IDs, advanceOnNoteOn),
        VQ_ID_ENTRY (vq_touchfield::IDs, advanceOnNoteOff),
        VQ_ID_ENTRY (vq_touchfield::IDs, advanceOnControlChange),
        VQ_ID_ENTRY (vq_touchfield::IDs, loop),
        VQ_ID_ENTRY (vq_touchfield::IDs, loopStart),
        VQ_ID_ENTRY (vq_touchfield::IDs, loopEnd),
        VQ_ID_ENTRY (vq_touchfield::IDs, prefix),
        VQ_ID_ENTRY (vq_touchfield::IDs, passthru),
        VQ_ID_ENTRY (vq_touchfield::IDs, on),
        VQ_ID_ENTRY (vq_touchfield::IDs, message),
        VQ_ID_ENTRY (vq_touchfield::IDs, destination),
        VQ_ID_ENTRY (vq_touchfield::IDs, type),
        VQ_ID_ENTRY (vq_touchfield::IDs, value),
        VQ_ID_ENTRY (vq_touchfield::IDs, max),
        VQ_ID_ENTRY (vq_touchfield::IDs, thickness),
        VQ_ID_ENTRY (vq_touchfield::IDs, name),
        VQ_ID_ENTRY (vq_touchfield::IDs, room),
        VQ_ID_ENTRY (vq_touchfield::IDs, connection),
        VQ_ID_ENTRY (vq_touchfield::IDs, bpm),
        VQ_ID_ENTRY (vq_touchfield::IDs, durationMs),
        VQ_ID_ENTRY (vq_touchfield::IDs, sunClockShiftHours),
        VQ_ID_ENTRY (vq_touchfield::IDs, sunClockLockedMinute),
        VQ_ID_ENTRY (vq_touchfield::IDs, lightFalloff),
        VQ_ID_ENTRY (vq_touchfield::IDs, P2P),
        VQ_ID_ENTRY (vq_touchfield::IDs, DIRECT),
        VQ_ID_ENTRY (vq_touchfield::IDs, DAEMON),
    });
}

// Order is part of what is tested, not just membership: a reordered list fails even though it
// still holds the same eight names.
TEST (TouchFieldConstants, RoomPreviewDrawsEightPadPropertiesInOrder)
{
    // StringArray::add keeps duplicates, so a property listed twice shows up in the joined text
    // instead of vanishing as it would in a set.
    juce::StringArray names;

    for (const auto& property : vq_touchfield::room_preview::drawnProperties)
        names.add (property.toString());

    // One comparison covers content, order and count. Were corner missing, the text would end in
    // bgColour|border; with x and y swapped it would start with y|x. The bar occurs in none of the
    // names, so two neighbours cannot run together and pass for one.
    EXPECT_EQ (names.joinIntoString ("|"), "x|y|width|height|colour|bgColour|corner|border");
}

TEST (TouchFieldConstants, PendingDefinitionNameIsAsGiven)
{
    // The match is exact, including case and the three separate full stops; a single ellipsis
    // character in their place would fail.
    EXPECT_EQ (vq_touchfield::definitionPendingName, "Waiting...");
}
