#pragma once

#include "plugin/editor/presets/PresetPreview.h"
#include "plugin/editor/presets/PresetScreen.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PluginProcessor;

/** The full-window screen for browsing presets while playing them: the
    factory or user presets sorted by name, time or stars and searched, each
    loaded at once on a click or an arrow key and played on the stage beside
    the list. CANCEL (or Esc) brings back the session as it was when the room
    opened; CLOSE (or Return) keeps what is loaded. While the room shows, the
    instance's own transport runs at the loaded preset's tempo. Ratings live
    in "presetRatings.xml"; the room also exports and imports a preset with
    its samples. Message thread only. */
class PresetRoom : public klomui::Frame, private juce::ActionListener
{
public:
    struct Entry
    {
        juce::String path;
        juce::String name;
        juce::int64 modifiedMs = 0;
        bool unsaved = false;
    };

    struct CachedInfo
    {
        juce::int64 modifiedMs = -1;
        klom::preset_preview::Preview preview;
    };

    /** The rows: preview tile, name, date and tempo, chips, stars and, for
        user presets, a delete mark. It keeps no state of its own. */
    class List : public juce::Component
    {
    public:
        explicit List (PresetRoom& room);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        /** The row under a point, -1 outside every row. */
        int rowAt (juce::Point<int> point) const;

        /** What an empty list says: nothing here, or nothing matches the search. */
        juce::String emptyText() const;

        /** A row's name width for a text that wide, on a list that wide. */
        static int nameWidth (int listWidth, int textWidth);

        /** How many chips of those text widths a row shows before "+N" (all
            of them when they fit). */
        static int chipsShown (const std::vector<int>& textWidths, int listWidth);

    private:
        void paintRow (juce::Graphics& g, int row, int current);
        PresetRoom& room;
    };

    /** Calls its function when the component it watches is pressed. */
    class ClickWatch : public juce::MouseListener
    {
    public:
        std::function<void()> onDown;
        void mouseDown (const juce::MouseEvent&) override
        {
            if (onDown)
                onDown();
        }
    };

    explicit PresetRoom (PluginProcessor& processor);
    ~PresetRoom() override;

    /** Called after the room was shown and after it was hidden. */
    std::function<void()> onShownChanged;
    /** The main playfield's size (at 0, 0) and the map rectangle it shows. */
    std::function<std::pair<juce::Rectangle<float>, juce::Rectangle<float>>()> mainFieldView;

    void open();
    /** Hides the room. While the stage's context waits for a frame in flight
        to be taken off, the room shows nothing and takes no clicks; it is
        hidden once that is done. */
    void close();
    /** Whether the room waits, unseen, to be hidden. */
    bool isClosing() const noexcept { return closing; }
    void revertAndClose();

    void rebuildList();
    int currentIndex() const;
    void load (int row);
    void layoutScreen();
    void previewTempo();
    const klom::preset_preview::Preview& presetInfo (const juce::String& path);
    int starsOf (const Entry& entry) const;
    void setStars (const Entry& entry, int stars);
    juce::String captionText();
    void deleteEntry (int row);
    void chooseExport();
    void chooseImport();

    /** "120 BPM", "119.9 BPM"; empty for a tempo not above 0. */
    static juce::String tempoText (double bpm);
    /** The tempo the transport takes for a preset's tempo: 120 without one, within 20 to 400. */
    static double overrideTempo (double bpm);
    /** The 16:9 part of a playfield's view for a field of that size. */
    static juce::Rectangle<float> planeOfView (juce::Rectangle<float> fieldSize, juce::Rectangle<float> view);

    /** The source switch's segments (0 factory, 1 user) in the switch's pixels. */
    juce::Rectangle<int> sourceSegment (int which) const;
    /** A sort tab's label rectangle (0 A-Z, 1 NEWEST, 2 LIKED) in the tabs' pixels. */
    juce::Rectangle<int> sortTab (int which) const;

    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;

    static constexpr int rowHeight = 64;

    /** The view top that puts a row's centre in the middle of a view of that
        height (never above 0), or the top unchanged when the row lies wholly
        inside the view already or there is no row. */
    static int scrollTopFor (int row, int viewTop, int viewHeight);

    std::vector<Entry> entries;
    std::map<juce::String, CachedInfo> infoCache;
    juce::ValueTree ratings;
    int listSource = 0;
    int hoveredRow = -1;
    int selectedRow = -1;
    int sortMode = 0;
    bool hasUnsaved = false;
    juce::String loadedPath;
    klom::preset_preview::Preview currentPreview;
    bool loadedWhileBrowsing = false;

    klomui::Frame header, titleFrame, body, listColumn, toolbar, sourceSwitch, sortTabs, searchBox, searchLabel, footer,
        buttonRow, keyHints, stageArea;
    juce::TextEditor searchField;
    ClickWatch searchWatch;
    juce::TextButton importButton{"IMPORT"}, exportButton{"EXPORT"}, cancelButton{"CANCEL"}, closeButton{"CLOSE"};
    klomui::Scroller listScroller;
    List list;
    PresetScreen screen;

    /** The ratings file; the user data folder's "presetRatings.xml". */
    juce::File ratingsFile;

private:
    void actionListenerCallback (const juce::String& message) override;
    bool hasLoadedFile() const;
    juce::File loadedFile() const;
    void scrollToCurrent();
    void fitListColumn();
    void repaintBrowsing();
    void buildLayout();
    void buildSearchField();
    void exportTo (const juce::File& presetFile, const juce::File& target);
    void importFrom (const juce::File& file);
    void finishClosing();
    void stopClosing();

    PluginProcessor& processor;
    bool closing = false;
    std::vector<std::unique_ptr<juce::Component>> spacers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetRoom)
};
