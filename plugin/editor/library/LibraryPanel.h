#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;
class EditOverlay;

namespace vq_touchfield
{
class TouchField;
}

/** The library on the left of the main layer: instruments and samples, folded
    to a 44 px strip while closed. For now it keeps the state the main layer
    writes and reads, and the callbacks it calls. */
class LibraryPanel : public juce::Component
{
public:
    LibraryPanel (PluginProcessor& processor, vq_touchfield::TouchField& touchField, EditOverlay& overlay);

    std::function<void()> onFold;
    std::function<void()> onUnfold;
    std::function<void()> onEnterEdit;
    std::function<void()> onClearSelection;
    std::function<void (const juce::String&)> onNotice;

    /** The instrument the audition zone shows. */
    juce::String currentInstrumentId;
    juce::String currentInstrumentName;
    juce::Colour currentInstrumentColour;

    bool folded = true;
    /** 0 SAMPLES, 1 INSTRUMENTS. */
    int currentPage = 1;

    static constexpr int foldedWidth = 44;

    /** Shows the folded strip instead of the pages; nothing when unchanged. */
    void setFolded (bool shouldFold);
    void showTab (int page);

    /** Width in px of the clear-selection button's label, from which the main
        layer derives the library's narrowest open width. */
    static int clearButtonWidth();

    void paint (juce::Graphics&) override;

    //==============================================================================
    // The sample browser's answers to what this instance plays and opens; the
    // main layer calls them only while the SAMPLES page is open.

    /** Marks the current instrument's samples in the list. */
    void showUsedSamples();
    /** A pad played the file: it glows in the colour, and is revealed when asked. */
    void samplePlayed (const juce::File& file, juce::Colour colour, bool reveal);
    /** The inspector opened the (existing) file: the browser shows and selects it. */
    void locateSample (const juce::File& file);

    /** What reached the calls above, oldest first ("played <path>" or "located <path>"). */
    juce::StringArray sampleCalls;

    /** Lays the audition zone out again for the current instrument and repaints it. */
    void refreshAuditionZone();
    int auditionRefreshes = 0;
};
