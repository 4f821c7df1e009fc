#pragma once

#include <juce_core/juce_core.h>

/** Element types and property names of the plug-in's own trees: the saved
    state and preset files, the settings tree, the remembered devices, and the
    kits, instruments, macros and pads of an instrument.

    Every constant holds its own name as text. A string that appears in several
    tables (klom, vq_touchfield, vq_networking) is one and the same key, so a
    property written through one table can be read through another.
*/
namespace klom::IDs
{
//==============================================================================
// Saved plug-in state and preset files
inline const juce::Identifier KLOM{"KLOM"};
inline const juce::Identifier pluginVersion{"pluginVersion"};
inline const juce::Identifier presetVersion{"presetVersion"};
inline const juce::Identifier PARAM{"PARAM"};
inline const juce::Identifier id{"id"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier selectedPreset{"selectedPreset"};
inline const juce::Identifier presetIsDirty{"presetIsDirty"};
inline const juce::Identifier bpm{"bpm"};
inline const juce::Identifier SURFACE{"SURFACE"};
inline const juce::Identifier TAGS{"TAGS"};
inline const juce::Identifier TAG{"TAG"};
inline const juce::Identifier name{"name"};

// The only synthesiser parameter that anything listens to.
inline const juce::Identifier Engine{"Engine"};

//==============================================================================
// Phones and tablets this instance has met
inline const juce::Identifier KNOWN_DEVICES{"KNOWN_DEVICES"};
inline const juce::Identifier KNOWN_DEVICE{"KNOWN_DEVICE"};
inline const juce::Identifier peerUuid{"peerUuid"};
inline const juce::Identifier via{"via"};

//==============================================================================
// Settings tree ("settings.xml", shared by the instances of one process)
inline const juce::Identifier SETTINGS{"SETTINGS"};
inline const juce::Identifier checkForUpdates{"checkForUpdates"};
inline const juce::Identifier lastUpdateCheck{"lastUpdateCheck"};
inline const juce::Identifier enableOpenGL{"enableOpenGL"};
inline const juce::Identifier onboardingCompleted{"onboardingCompleted"};
inline const juce::Identifier helpToursDone{"helpToursDone"};
inline const juce::Identifier helpOpened{"helpOpened"};
inline const juce::Identifier scaleFactor{"scaleFactor"};
inline const juce::Identifier darkMode{"darkMode"};

//==============================================================================
// Saved kits of an instrument
inline const juce::Identifier KITS{"KITS"};
inline const juce::Identifier current{"current"};
inline const juce::Identifier KIT_PRESET{"KIT_PRESET"};
inline const juce::Identifier KIT_SAMPLE{"KIT_SAMPLE"};
inline const juce::Identifier tag{"tag"};
inline const juce::Identifier kitLabel{"kitLabel"};

//==============================================================================
// Instrument files (".instrument.xml")
inline const juce::Identifier KLOM_INSTRUMENT{"KLOM_INSTRUMENT"};
inline const juce::Identifier version{"version"};
inline const juce::Identifier LAYOUT{"LAYOUT"};
inline const juce::Identifier origin{"origin"};
inline const juce::Identifier anchor{"anchor"};
inline const juce::Identifier bounds{"bounds"};
inline const juce::Identifier padRef{"padRef"};
inline const juce::Identifier color{"color"};

//==============================================================================
// Macros of an instrument
inline const juce::Identifier MACROS{"MACROS"};
inline const juce::Identifier MACRO{"MACRO"};
inline const juce::Identifier MAPPING{"MAPPING"};
inline const juce::Identifier parameter{"parameter"};
inline const juce::Identifier amount{"amount"};
inline const juce::Identifier nameBy{"nameBy"};

//==============================================================================
// Instrument and pad properties
inline const juce::Identifier volume{"volume"};
inline const juce::Identifier transpose{"transpose"};
inline const juce::Identifier pan{"pan"};
inline const juce::Identifier mute{"mute"};
inline const juce::Identifier outputBus{"outputBus"};
inline const juce::Identifier cuts{"cuts"};
inline const juce::Identifier cutBlock{"cutBlock"};
inline const juce::Identifier layer{"layer"};
inline const juce::Identifier padName{"padName"};
inline const juce::Identifier libraryOrigin{"libraryOrigin"};
inline const juce::Identifier quantizeGrid{"quantizeGrid"};
inline const juce::Identifier quantizeSpeed{"quantizeSpeed"};
inline const juce::Identifier quantizeForceOff{"quantizeForceOff"};
} // namespace klom::IDs
