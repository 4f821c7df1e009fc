#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace klomui
{
/** An on/off switch with an optional caption to its right. It flips on a
    release inside itself while enabled and reports the new state. */
class Switch : public juce::Component, public Measurable, public juce::SettableTooltipClient
{
public:
    std::function<void (bool)> onToggle;
    juce::String label;
    bool on = false;
    bool smallLabel = false; // caption in the caption size with extra letter spacing

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::Point<int> getNaturalSize (SizeHint hint) override;

private:
    juce::Font labelFont() const;
};
} // namespace klomui
