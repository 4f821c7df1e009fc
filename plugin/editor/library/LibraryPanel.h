#pragma once

#include "plugin/editor/library/SampleBrowser.h"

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
    /** Where the pages start below the library's header. */
    static constexpr int pageTop = 40;

    /** Shows the folded strip instead of the pages; nothing when unchanged. */
    void setFolded (bool shouldFold);
    void showTab (int page);

    /** Width in px of the clear-selection button's label, from which the main
        layer derives the library's narrowest open width. */
    static int clearButtonWidth();

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // What the SAMPLES page shows of the instance's playing.

    /** Marks the samples of the current instrument's kit in the sample browser
        (resolved as played samples are); repaints the list only on a change of
        the set or the instrument colour. */
    void showUsedSamples();

    /** True while the library is open on its SAMPLES page: only then does the
        browser follow played and located samples. */
    bool followsSamples() const { return !folded && currentPage == 0; }

    /** A pad of the instance played the file with its instrument's colour: the
        browser marks the current instrument's samples, glows the file's
        resolved twin and, with reveal, opens it unless it is the sample revealed
        last. Nothing unless followsSamples(). */
    void playedSample (const juce::File& file, juce::Colour colour, bool reveal);

    /** The inspector opened a sample: the browser marks the current
        instrument's samples and always reveals the file's resolved twin.
        Nothing unless followsSamples() and the file exists and is no folder. */
    void locateSample (const juce::File& file);

    SampleBrowser sampleBrowser;

    /** Lays the audition zone out again for the current instrument and repaints it. */
    void refreshAuditionZone();
    int auditionRefreshes = 0;

    /** This instance's `PLUGIN` element of the session map; the processor's
        unless replaced. */
    std::function<juce::ValueTree()> ownPluginNode;

private:
    PluginProcessor& processor;
};
