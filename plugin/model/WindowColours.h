#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace klom
{
/** White with alpha 0. Written as a value rather than derived from the
    framework's white: that colour is itself built while the program loads, and
    the order of the two would not be guaranteed. */
inline const juce::Colour transparentWhite{0x00ffffffu};

/** White with alpha 0x29: an ordinary button under the mouse. */
inline const juce::Colour translucentWhite{0x29ffffffu};

/** The fixed colours of the plug-in's separate windows, their look, the preset
    browser and a few editor widgets. Callers index into it, so the order is
    part of its meaning. */
inline const std::array<juce::Colour, 22> windowColours{
    juce::Colour (0xFFF2F2F2u), juce::Colour (0xFFB0B0B0u), juce::Colour (0xFF7F7F7Fu), juce::Colour (0xFF595959u),
    juce::Colour (0xFF404040u), juce::Colour (0xFF141414u), juce::Colour (0xFF0D0D0Du), juce::Colour (0xFF222222u),
    juce::Colour (0xFF656565u), juce::Colour (0xFF000000u), juce::Colour (0xFF404040u), juce::Colour (0xFF8D8D8Du),
    juce::Colour (0xFFFFFFFFu), juce::Colour (0xFFB0B0B0u), juce::Colour (0xFF7F7F7Fu), juce::Colour (0xFF141414u),
    transparentWhite,           translucentWhite,           juce::Colour (0xFF2563EBu), juce::Colour (0xFF2885FFu),
    juce::Colour (0xFF3BC9DBu), juce::Colour (0xFFC2453Bu)};

//==============================================================================
/** The gesture widget of the pad tabs. */
inline const juce::Colour gestureWidgetColour{0xFF2F9E44u};

/** The sample browser's folder icons. */
inline const juce::Colour sampleBrowserFolderColour{0xFFE2B84Au};

/** A connected device on the devices screen. */
inline const juce::Colour deviceConnectedColour{0xFF5FD68Au};
} // namespace klom
