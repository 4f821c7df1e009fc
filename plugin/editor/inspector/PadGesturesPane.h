#pragma once

#include "plugin/editor/pad_inspector/GesturesTab.h"
#include "plugin/editor/pad_inspector/PadInspector.h"
#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The pad view's editor of one pad: the pad's axis mappings (a
    PadInspector, sized by its natural height) over its gesture tab, and the
    pad, instrument and colour it was given. Message thread. */
class PadGesturesPane : public juce::Component, public klomui::Measurable
{
public:
    explicit PadGesturesPane (PluginProcessor& processor);

    /** Shows a pad of an instrument (either tree may be invalid) in the colour. */
    void setPad (const juce::ValueTree& pad, const juce::ValueTree& soundSource, juce::Colour colour);

    void resized() override;
    /** The mappings' natural height: the gesture tab takes no room of its own. */
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    juce::ValueTree pad;
    juce::ValueTree soundSource;
    juce::Colour colour;
    PadInspector mappings;
    GesturesTab gesturesTab;

    std::function<void()> onDelete;
    /** After the mappings' height may have changed. */
    std::function<void()> onLayoutChanged;
    std::function<void (int)> onOpenSound;
};
