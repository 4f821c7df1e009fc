#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The card of one instrument: at the head of its page in the inspector, or in
    the instrument lists. For now it keeps its instrument, its form flags and
    the callbacks its controls will call; the controls come with the card list.
    Message thread. */
class InstrumentCard : public juce::Component
{
public:
    explicit InstrumentCard (PluginProcessor& processor);

    /** Shows the instrument's `SOUND_SOURCE`. */
    void setSource (const juce::ValueTree& soundSource);

    /** Re-reads the instrument into the card. */
    void refresh();

    /** Switches to the form that heads an instrument's page. */
    void setAsPageHeader();

    /** Lays the card out as the grid header. */
    void applyGridHeader();

    /** Enables the save buttons exactly while the instrument differs from its
        saved copy (or was never saved). */
    void refreshDriftMark();

    PluginProcessor& processor;
    juce::ValueTree source;

    /** Drawn flush with the body below it ("klomui.flushEdges" 2 while set). */
    bool flush = false;
    bool pageHeader = false;
    /** The full form with the knob sections; written by the page card's layout only. */
    bool full = false;
    bool gridHeader = false;
    int refreshes = 0;
    /** The save button's and the grid header's save button's enabled state. */
    bool saveEnabled = false;

    std::function<void (const juce::String&)> onDelete;
    std::function<void (int)> onBrowse;
    std::function<void()> onSaveToFile;
    std::function<void()> onOpen;
    std::function<void()> onChanged;
    std::function<void()> onBack;
    std::function<void()> onSelectInstrument;
};
