#pragma once

#include "plugin/editor/library/InstrumentGlyphs.h"
#include "plugin/editor/library/LibraryAuditionZone.h"
#include "plugin/editor/library/LibraryDeleteOverlay.h"
#include "plugin/editor/library/SampleBrowser.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"
#include "ui_toolkit/selectors/SegmentBar.h"
#include "ui_toolkit/selectors/TabStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>
#include <unordered_map>

class PluginProcessor;
class PlayfieldSelection;

namespace vq_touchfield
{
class TouchField;
}

/** The library on the left of the main layer. INSTRUMENTS lists the factory
    or the user's instrument files as cards under type tabs, with the audition
    zone above them; SAMPLES is the sample browser. Folded, it is a 44 px strip
    of two buttons. Message thread. */
class LibraryPanel : public juce::Component
{
public:
    using Entry = klom::instrument_file::Entry;
    using PadGlyph = klom::library::PadGlyph;
    using Preview = klom::library::InstrumentPreview;
    using AuditionZone = LibraryAuditionZone;
    using DeleteOverlay = LibraryDeleteOverlay;

    enum Page : int
    {
        samplesPageIndex = 0,
        instrumentsPageIndex = 1,
    };

    enum Source : int
    {
        factorySource = 1,
        userSource = 2,
    };

    /** A type tab: its key (empty for all types) and caption. */
    class TabView : public klomui::Clickable
    {
    public:
        juce::String key;
        juce::String caption;

        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
    };

    /** One instrument of the list: press picks, double click adds it to the
        map, secondary click opens its menu, a drag carries it out. */
    class CardView : public klomui::Clickable
    {
    public:
        Entry entry;
        std::function<void (const juce::MouseEvent&)> onDrag;

        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent& event) override;
        void mouseDrag (const juce::MouseEvent& event) override;
    };

    class RollSourceListener : public juce::ChangeListener
    {
    public:
        std::function<void()> onChange;
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (onChange)
                onChange();
        }
    };

    LibraryPanel (PluginProcessor& processor, vq_touchfield::TouchField& touchField, PlayfieldSelection& selection);
    ~LibraryPanel() override;

    std::function<void()> onFold;
    std::function<void()> onInstrumentDragStart;
    std::function<void()> onInstrumentPicked;
    std::function<void (const juce::String&)> onNotice;
    std::function<void()> onUnfold;
    std::function<void()> onEnterEdit;
    std::function<void()> onClearSelection;

    double paintStart = 0.0;
    PluginProcessor& processor;
    vq_touchfield::TouchField& touchField;
    PlayfieldSelection& playfieldSelection;
    juce::File picked;
    int page = instrumentsPageIndex;
    klom::ux::SegmentBar sourceBar;
    int source = factorySource;
    klomui::TabStrip pageTabs;
    juce::String focusInstrumentId;
    juce::String focusInstrumentName;
    juce::Colour focusInstrumentColour;
    bool folded = false;
    SampleBrowser sampleBrowser;
    RollSourceListener rollSourceListener;
    bool wasRollingFromFolders = false;
    klomui::Frame spacer;
    klomui::Frame body;
    klomui::Frame header;
    klomui::Frame samplesPage;
    klomui::Frame typeTabs;
    klomui::Frame cardColumn;
    klomui::Frame emptyNote;
    LibraryAuditionZone auditionZone;
    klomui::Scroller cardScroller;
    klomui::IconButton foldButton;
    klomui::IconButton samplesStripButton;
    klomui::IconButton instrumentsStripButton;
    juce::OwnedArray<TabView> typeTabViews;
    juce::OwnedArray<klomui::Frame> rowFrames;
    juce::OwnedArray<CardView> cardViews;
    juce::Array<Entry> entries;
    juce::Array<Entry> shownEntries;
    juce::String selectedType;
    bool typeChosen = false;
    std::unordered_map<std::string, Preview> previewCache;
    std::unordered_map<std::string, juce::String> nameByPath;
    /** How often the focus instrument changed (setFocusInstrument laid the zone out). */
    int auditionRefreshes = 0;

    static constexpr int foldedWidth = 44;

    //==============================================================================
    void showTab (int newPage);
    /** Set by the owner: shows the strip instead of the body; nothing when unchanged. */
    void setFolded (bool shouldFold);
    void refresh();
    void rebuildTypes();
    void rebuildCards();
    juce::String displayNameFor (const Entry& entry) const;
    void makeCard (juce::Component& row, const Entry& entry);
    void setFocusInstrument (const juce::String& id, const juce::String& name, juce::Colour colour);

    /** The preview of an instrument file, read on first use until the next refresh. */
    const Preview& previewFor (const juce::File& file);
    static PadGlyph padGlyphOf (const juce::ValueTree& pad) { return klom::library::padGlyphOf (pad); }
    static void drawPadGlyph (juce::Graphics& g, juce::Colour colour, const PadGlyph& glyph,
                              juce::Rectangle<float> area, float scale)
    {
        klom::library::drawPadGlyph (g, colour, glyph, area, scale);
    }
    static void drawInstrumentGlyph (juce::Graphics& g, const Preview& preview, juce::Colour colour,
                                     juce::Point<float> topLeft)
    {
        klom::library::drawInstrumentGlyph (g, preview, colour, topLeft);
    }

    /** The display colour of the listed entry with that file; tone 8 when none. */
    juce::Colour colourOf (const juce::File& file) const;
    /** The listed entry with that file (exact path), or null. */
    const Entry* entryOf (const juce::File& file) const;
    const Entry* shownEntryOf (const juce::File& file) const;
    bool isPicked (const Entry& entry) const;
    /** The file name of an instrument without ".instrument.xml" (or its extension). */
    static juce::String fileStem (const juce::String& path);
    /** The text the empty-list note paints. */
    juce::String emptyText() const;
    /** The type tab captions, in order. */
    juce::StringArray tabCaptions() const;

    //==============================================================================
    // Picking, adding, deleting and dragging instruments.

    /** Picks a file: the overlay hides, the zone and the audition sampler load it. */
    void pick (const juce::File& file);
    /** A card's press. */
    void pressCard (const juce::File& file);
    /** A card's double click: the instrument goes to the middle of the visible map. */
    void addToMap (const juce::File& file);
    /** The audition zone's arrows: -1 previous, 1 next, wrapping around. */
    void stepPick (int step);
    void showCardMenu (const juce::File& file, const juce::String& name);
    void askToDeleteInstrument (const juce::File& file, const juce::String& name);
    /** Moves a user instrument to the trash, undoably; false (after the notice) when refused. */
    bool deleteInstrument (const juce::File& file);
    void startInstrumentDrag (const juce::File& file, const juce::MouseEvent& event);

    /** Pixels per map unit of a touch field of that size showing the area. */
    static float mapScaleOf (int fieldWidth, int fieldHeight, juce::Rectangle<float> area, int fitMode);
    /** The drag image: the instrument at the map's scale, or the 150 x 40 card;
        offset is the image's top-left from the mouse. */
    juce::Image dragImageFor (const juce::File& file, float scale, juce::Point<int>& offset);

    //==============================================================================
    void showUsedSamples();
    bool followsSamples() const { return !folded && page == samplesPageIndex; }
    void playedSample (const juce::File& file, juce::Colour colour, bool reveal);
    void locateSample (const juce::File& file);
    static int clearButtonWidth();

    /** This instance's `PLUGIN` element of the session map; the processor's unless replaced. */
    std::function<juce::ValueTree()> ownPluginNode;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    void paintTypeTab (juce::Graphics& g, const TabView& tab);
    void paintCard (juce::Graphics& g, const CardView& card);
    void paintEmptyNote (juce::Graphics& g, juce::Rectangle<int> area);
    void switchSource (int index);
    void followRollSource();
    void libraryChanged();
    void scrollCardIntoView (int index);
    /** Builds the rows of the shown entries, keeping the cards of unchanged entries. */
    void layCards();

    JUCE_DECLARE_WEAK_REFERENCEABLE (LibraryPanel)
};
