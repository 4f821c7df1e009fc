#pragma once

#include "plugin/editor/pad_inspector/AxisMappingTab.h"
#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The axis mappings of the selected pad under a "MAPPING" heading. Its
    owners keep it in a scroller, size it by its natural height and lay out
    again when it calls `onLayoutChanged`. It edits nothing itself: the axis
    mapping tab does. Message thread. */
class PadInspector : public juce::Component, public klomui::Measurable
{
public:
    explicit PadInspector (PluginProcessor& processor);

    /** Shows the pad of that instrument in its colour. Tells the owner at once,
        and again once the tab's rows were rebuilt for a new pad. */
    void setPad (juce::ValueTree pad, juce::ValueTree soundSource, int colour);

    juce::Point<int> getNaturalSize (klomui::SizeHint) override;
    /** The tab's height: 20 for its empty text, else 56 per row plus 34 per axis with rows. */
    int tabContentHeight() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onLayoutChanged;
    std::function<void (int)> onShowMacroCard;

    PluginProcessor& processor;
    juce::ValueTree pad, soundSource;
    int colour = 0;
    AxisMappingTab axisTab;
    juce::Rectangle<int> headingArea;
};
