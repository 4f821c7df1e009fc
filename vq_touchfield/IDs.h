#pragma once

#include <juce_core/juce_core.h>

/** Element types, property names and value words of a room's session map,
    the tree that every peer of the room holds a copy of. Both the plug-in and
    the bridge read the map, so both carry this table.

    Every constant holds its own name as text. "SHAKE_X" and "SHAKE_Y" name a
    pad's shake gestures and the shake nodes of a pipeline alike; "LEFT",
    "RIGHT", "TOP" and "BOTTOM" name a pad's edge gestures and the edge sides
    that are drawn and replayed.
*/
namespace vq_touchfield::IDs
{
//==============================================================================
// Element types
inline const juce::Identifier SYSTEMIC_PROCESSOR{"SYSTEMIC_PROCESSOR"};
inline const juce::Identifier MAP{"MAP"};
inline const juce::Identifier TOUCHFIELD{"TOUCHFIELD"};
inline const juce::Identifier PLUGIN{"PLUGIN"};
inline const juce::Identifier GROUP{"GROUP"};
inline const juce::Identifier PAD{"PAD"};
inline const juce::Identifier PADS{"PADS"};
inline const juce::Identifier TOUCH{"TOUCH"};
inline const juce::Identifier LEFT{"LEFT"};
inline const juce::Identifier RIGHT{"RIGHT"};
inline const juce::Identifier TOP{"TOP"};
inline const juce::Identifier BOTTOM{"BOTTOM"};
inline const juce::Identifier SHAKE_X{"SHAKE_X"};
inline const juce::Identifier SHAKE_Y{"SHAKE_Y"};
inline const juce::Identifier UP{"UP"};
inline const juce::Identifier DOWN{"DOWN"};
inline const juce::Identifier PIPELINE{"PIPELINE"};
inline const juce::Identifier NOTE{"NOTE"};
inline const juce::Identifier CCX{"CCX"};
inline const juce::Identifier CCY{"CCY"};
inline const juce::Identifier SLIDE_SCALE_X{"SLIDE_SCALE_X"};
inline const juce::Identifier SLIDE_SCALE_Y{"SLIDE_SCALE_Y"};
inline const juce::Identifier STEPS{"STEPS"};
inline const juce::Identifier STEP{"STEP"};
inline const juce::Identifier QUANTIZER{"QUANTIZER"};
inline const juce::Identifier ACTION{"ACTION"};
inline const juce::Identifier SEND{"SEND"};
inline const juce::Identifier ARG{"ARG"};
inline const juce::Identifier MIDI_MONITOR{"MIDI_MONITOR"};
inline const juce::Identifier SOUND_SOURCE{"SOUND_SOURCE"};
inline const juce::Identifier PROGRESS{"PROGRESS"};
inline const juce::Identifier SVG_WIDGET{"SVG_WIDGET"};
inline const juce::Identifier TEXT_WIDGET{"TEXT_WIDGET"};
// The one lower-case element type: the SVG document held inside an "SVG_WIDGET".
inline const juce::Identifier svg{"svg"};
inline const juce::Identifier VIEWPORTS{"VIEWPORTS"};
inline const juce::Identifier VIEWPORT{"VIEWPORT"};
inline const juce::Identifier CLOCK{"CLOCK"};

// The kit inside a sound source: the map's canonical child order sorts these
// too. Same strings as the plug-in's sound table.
inline const juce::Identifier KIT{"KIT"};
inline const juce::Identifier SOUND{"SOUND"};
inline const juce::Identifier minNote{"minNote"};
inline const juce::Identifier samplePath{"samplePath"};
inline const juce::Identifier soundId{"soundId"};

//==============================================================================
// Properties
inline const juce::Identifier pluginId{"pluginId"};
inline const juce::Identifier peerUuid{"peerUuid"};
inline const juce::Identifier groupId{"groupId"};
inline const juce::Identifier widgetId{"widgetId"};
inline const juce::Identifier pipelineId{"pipelineId"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier zOrder{"zOrder"};
inline const juce::Identifier x{"x"};
inline const juce::Identifier y{"y"};
inline const juce::Identifier width{"width"};
inline const juce::Identifier height{"height"};
inline const juce::Identifier visible{"visible"};
inline const juce::Identifier colour{"colour"};
inline const juce::Identifier activeColour{"activeColour"};
inline const juce::Identifier bgColour{"bgColour"};
inline const juce::Identifier activeBgColour{"activeBgColour"};
inline const juce::Identifier border{"border"};
inline const juce::Identifier corner{"corner"};
inline const juce::Identifier crosshair{"crosshair"};
inline const juce::Identifier silent{"silent"};
inline const juce::Identifier exclusive{"exclusive"};
inline const juce::Identifier impactFx{"impactFx"};
inline const juce::Identifier impactFx2{"impactFx2"};
inline const juce::Identifier ccx{"ccx"};
inline const juce::Identifier ccy{"ccy"};
inline const juce::Identifier note{"note"};
inline const juce::Identifier velocity{"velocity"};
inline const juce::Identifier channel{"channel"};
inline const juce::Identifier ccNumber{"ccNumber"};
inline const juce::Identifier scaleUp{"scaleUp"};
inline const juce::Identifier scaleDown{"scaleDown"};
inline const juce::Identifier threshold{"threshold"};
inline const juce::Identifier grid{"grid"};
inline const juce::Identifier quantizeCc{"quantizeCc"};
inline const juce::Identifier quantizeNoteOff{"quantizeNoteOff"};
inline const juce::Identifier advanceOnNoteOn{"advanceOnNoteOn"};
inline const juce::Identifier advanceOnNoteOff{"advanceOnNoteOff"};
inline const juce::Identifier advanceOnControlChange{"advanceOnControlChange"};
inline const juce::Identifier loop{"loop"};
inline const juce::Identifier loopStart{"loopStart"};
inline const juce::Identifier loopEnd{"loopEnd"};
inline const juce::Identifier prefix{"prefix"};
inline const juce::Identifier passthru{"passthru"};
inline const juce::Identifier on{"on"};
inline const juce::Identifier message{"message"};
inline const juce::Identifier destination{"destination"};
inline const juce::Identifier type{"type"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier max{"max"};
inline const juce::Identifier thickness{"thickness"};
inline const juce::Identifier name{"name"};
inline const juce::Identifier room{"room"};
inline const juce::Identifier connection{"connection"};
inline const juce::Identifier bpm{"bpm"};
inline const juce::Identifier durationMs{"durationMs"};
inline const juce::Identifier sunClockShiftHours{"sunClockShiftHours"};
inline const juce::Identifier sunClockLockedMinute{"sunClockLockedMinute"};
inline const juce::Identifier lightFalloff{"lightFalloff"};

//==============================================================================
// Value words of "connection": how the room's pads reach the sound. With
// DAEMON they go to the room's bridge to be recorded in the host.
inline const juce::Identifier P2P{"P2P"};
inline const juce::Identifier DIRECT{"DIRECT"};
inline const juce::Identifier DAEMON{"DAEMON"};
} // namespace vq_touchfield::IDs
