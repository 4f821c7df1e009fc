/*
 * Holds the keys under which a kit and its sounds keep their values. Each constant is a
 * juce::Identifier whose text equals its C++ name. The text is what identifies a stored value, so
 * changing a string cuts existing data off from its key, while renaming the constant alone does
 * not. The constants are inline, so the source files that include the header share one object for
 * each key.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The kit inside a sound source and the keys of its sounds. The sound keys
    are the sampler's parameters: macros drive them by these names, the sound
    editor shows them and a saved kit keeps a subset of them. */
namespace klom::SoundIDs
{
//==============================================================================
// Kit and sound elements
inline const juce::Identifier KIT{"KIT"};
inline const juce::Identifier numVoices{"numVoices"};
inline const juce::Identifier voiceStealing{"voiceStealing"};
// Same text as klom::IDs::name, so both constants reach the same property; the type of the node
// tells whose name it is.
inline const juce::Identifier name{"name"};
inline const juce::Identifier SOUND{"SOUND"};
inline const juce::Identifier soundId{"soundId"};
inline const juce::Identifier samplePath{"samplePath"};
inline const juce::Identifier wantedType{"wantedType"};
inline const juce::Identifier label{"label"};
inline const juce::Identifier minNote{"minNote"};
inline const juce::Identifier maxNote{"maxNote"};
inline const juce::Identifier playbackRootNote{"playbackRootNote"};

//==============================================================================
// Sample playback
inline const juce::Identifier sampleStart{"sampleStart"};
inline const juce::Identifier sampleLengthRatio{"sampleLengthRatio"};
inline const juce::Identifier playStart{"playStart"};
inline const juce::Identifier sampleGainDb{"sampleGainDb"};
inline const juce::Identifier samplePitch{"samplePitch"};
inline const juce::Identifier gainDb{"gainDb"};
inline const juce::Identifier pan{"pan"};
inline const juce::Identifier loopEnabled{"loopEnabled"};

//==============================================================================
// Envelopes: the same key pattern behind the prefixes gain, pitch and filter
inline const juce::Identifier gainEnvTrigger{"gainEnvTrigger"};
// A stage key is a prefix followed by a stage name: "gain" from envelopeKeyPrefixes and "Attack"
// from envelopeStageNames give "gainAttack". Keep to this spelling, or a key put together that way
// finds nothing.
inline const juce::Identifier gainAttack{"gainAttack"};
inline const juce::Identifier gainDecay{"gainDecay"};
inline const juce::Identifier gainHold{"gainHold"};
inline const juce::Identifier gainSustain{"gainSustain"};
inline const juce::Identifier gainRelease{"gainRelease"};
inline const juce::Identifier gainAttackCurve{"gainAttackCurve"};
inline const juce::Identifier gainDecayCurve{"gainDecayCurve"};
inline const juce::Identifier gainReleaseCurve{"gainReleaseCurve"};
// Hold has a tilt where attack, decay and release have a curve, so "gain" + "Hold" + "Curve"
// matches no key here. Code that walks envelopeStageNamesNoSustain has to treat Hold apart.
inline const juce::Identifier gainHoldTilt{"gainHoldTilt"};

inline const juce::Identifier pitchEnvTrigger{"pitchEnvTrigger"};
inline const juce::Identifier pitchAttack{"pitchAttack"};
inline const juce::Identifier pitchDecay{"pitchDecay"};
inline const juce::Identifier pitchHold{"pitchHold"};
inline const juce::Identifier pitchSustain{"pitchSustain"};
inline const juce::Identifier pitchRelease{"pitchRelease"};
inline const juce::Identifier pitchAttackCurve{"pitchAttackCurve"};
inline const juce::Identifier pitchDecayCurve{"pitchDecayCurve"};
inline const juce::Identifier pitchReleaseCurve{"pitchReleaseCurve"};
inline const juce::Identifier pitchHoldTilt{"pitchHoldTilt"};
// Pitch and filter have an amount key but gain has none, so a loop over the three prefixes must
// not expect a "gainEnvAmount".
inline const juce::Identifier pitchEnvAmount{"pitchEnvAmount"};

inline const juce::Identifier filterEnvTrigger{"filterEnvTrigger"};
inline const juce::Identifier filterAttack{"filterAttack"};
inline const juce::Identifier filterDecay{"filterDecay"};
inline const juce::Identifier filterHold{"filterHold"};
inline const juce::Identifier filterSustain{"filterSustain"};
inline const juce::Identifier filterRelease{"filterRelease"};
inline const juce::Identifier filterAttackCurve{"filterAttackCurve"};
inline const juce::Identifier filterDecayCurve{"filterDecayCurve"};
inline const juce::Identifier filterReleaseCurve{"filterReleaseCurve"};
inline const juce::Identifier filterHoldTilt{"filterHoldTilt"};
inline const juce::Identifier filterEnvAmount{"filterEnvAmount"};

//==============================================================================
// Pitch and filter
inline const juce::Identifier pitchFinetune{"pitchFinetune"};
// These keys share their prefix with the filter envelope, so a key that starts with "filter" is
// not necessarily an envelope key. The same goes for "gainDb" and "pitchFinetune".
inline const juce::Identifier filterEnabled{"filterEnabled"};
inline const juce::Identifier filterType{"filterType"};
inline const juce::Identifier filterCutoff{"filterCutoff"};
inline const juce::Identifier filterResonance{"filterResonance"};
inline const juce::Identifier filterKeyTracking{"filterKeyTracking"};

//==============================================================================
// Chokes
inline const juce::Identifier chokeGroup{"chokeGroup"};
inline const juce::Identifier chokeReleaseTime{"chokeReleaseTime"};
// Same text as klom::IDs::cuts, so the two constants are interchangeable as property names.
inline const juce::Identifier cuts{"cuts"};
} // namespace klom::SoundIDs
