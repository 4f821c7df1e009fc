#pragma once

#include "plugin/editor/inspector/GesturesTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The pad view's editor of one pad: for now its gesture tab, and the pad,
    instrument and colour it was given; the pad editing controls come with the
    pad tabs. Message thread. */
class PadGesturesPane : public juce::Component
{
public:
    PadGesturesPane();

    /** Shows a pad of an instrument (either tree may be invalid) in the colour. */
    void setPad (const juce::ValueTree& pad, const juce::ValueTree& soundSource, juce::Colour colour);

    void resized() override;

    juce::ValueTree pad;
    juce::ValueTree soundSource;
    juce::Colour colour;
    GesturesTab gesturesTab;

    std::function<void()> onDelete;
    std::function<void()> onLayoutChanged;
    std::function<void (int)> onOpenSound;
};
