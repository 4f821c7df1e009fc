#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace klomui
{
/** A text button with a 16 px icon before its caption, the two centred together. */
class IconTextButton : public juce::TextButton
{
public:
    juce::String iconName;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
} // namespace klomui
