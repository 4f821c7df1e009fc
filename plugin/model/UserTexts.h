#pragma once

#include <juce_core/juce_core.h>

/** Fixed texts that the plug-in shows and that more than one place needs. */
namespace klom
{
/** Shown by the route switch when DAW REC is chosen but the bridge is not running. */
inline const juce::String bridgeHelpText{
    "DAW REC sends your pads through the VANTORQUELL bridge to your DAW, which can record them.\n"
    "The bridge is a small app installed with KLOM, but it isn't running."};

// The two lines of the phone-app prompt.
inline const juce::String installAppText{"Install the free Vantorquell Padwright app on your phone or tablet"};
inline const juce::String sameNetworkText{"Then put the device on the same Wi-Fi as this computer."};

// Labels of the instrument card when it heads the instrument page.
inline const juce::String instrumentLabel{"INSTRUMENT:"};
inline const juce::String categoryLabel{"CATEGORY:"};

inline const juce::String presetSelectorPlaceholder{"select preset"};
inline const juce::String enableFilterText{"Enable filter"};

/** Appended to a name that is shortened to fit. */
inline const juce::String ellipsisText{"..."};

//==============================================================================
// The sound editor's envelope tabs: heads and sound-key prefixes, in tab order.
inline const juce::StringArray envelopeSectionNames{"AMP", "PITCH", "FILTER"};
inline const juce::StringArray envelopeKeyPrefixes{"gain", "pitch", "filter"};

/** The segments of the filter-type control, in order. */
inline const juce::StringArray filterTypeNames{"LP", "HP", "BP"};

inline const juce::StringArray envelopeStageNames{"Attack", "Decay", "Hold", "Sustain", "Release"};

/** The curve segments of the envelope graph. */
inline const juce::StringArray envelopeStageNamesNoSustain{"Attack", "Decay", "Hold", "Release"};
} // namespace klom
