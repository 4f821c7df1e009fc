#pragma once

#include "plugin/editor/library/PlayedSampleResolver.h"
#include "plugin/editor/library/SampleNameSearch.h"
#include "plugin/model/library/RollSource.h"
#include "plugin/model/library/SampleTypes.h"
#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class PluginProcessor;

namespace klom
{
class SampleIndex;
class PeakCache;
} // namespace klom

/** The SAMPLES page of the library: walks the sample index by folder or by
    search, auditions and picks samples, drags them out, keeps the user's folder
    list, chooses the dice's folders and takes in sound files dropped from the
    desktop. It also follows what the instance plays: the current instrument's
    samples are marked as used, a played sample glows in its instrument's colour
    and a sample opened elsewhere is revealed.

    The state is public so that the owner, the list and the tests read it
    directly. Message thread. */
class SampleBrowser : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    enum Scope
    {
        folders = 0,
        factory = 1,
        home = 2
    };

    struct Item
    {
        juce::String name;
        juce::String file;
        juce::String folder;
        int count = 0;
        bool isRoot = false;
        bool missing = false;
        std::optional<juce::Colour> tint;
        /** 0 ordinary, 1 the FACTORY tile, 2 the USER tile. */
        int kind = 0;
        bool isAddTile = false;

        bool isSample() const { return file.isNotEmpty() && folder.isEmpty(); }
        bool isFolder() const { return folder.isNotEmpty() || kind != 0; }
    };

    struct Section
    {
        juce::String title;
        std::vector<Item> items;
    };

    /** The browser of the editor: every action reaches the processor. */
    explicit SampleBrowser (PluginProcessor& processor);
    /** A browser over an index alone: it lists, reveals and follows plays, but
        auditions, dice choices, types and folder changes do nothing. */
    SampleBrowser (const klom::SampleIndex& index, const juce::File& factoryFolder, const juce::File& userDataFolder);
    ~SampleBrowser() override;

    //==============================================================================
    // The list

    void setScope (int newScope);
    /** Drops a current folder that is gone, rebuilds, lays out and repaints. */
    void refresh();
    /** Rebuilds `sections` from the index, the disk and the search; no layout. */
    void rebuildList();
    /** The items of all sections in flat order. */
    std::vector<const Item*> allItems() const;
    int itemCount() const;

    /** Opens the sample's folder, makes it the anchor and the only pick,
        scrolls it to the middle and runs the reveal pulse. Nothing for a
        missing path or a folder. */
    void revealSample (const juce::File& sampleFile);
    void revealSample (const juce::String& path);

    /** The path the browser uses for a played file (see PlayedSampleResolver). */
    juce::String resolvePlayedSample (const juce::File& played);
    /** One play of a resolved sample: remembered with its colour and time, its
        item repainted and the glow running. */
    void notePlayed (const juce::String& resolvedPath, juce::Colour colour);
    /** Replaces the used set and its colour; repaints the list and returns
        true only when either changed. */
    bool setUsedSamples (std::set<juce::String> paths, juce::Colour colour);
    /** The index of the first item whose file equals the path ignoring case; -1 for none. */
    int rowIndexOf (const juce::String& path) const;
    /** The interval of the pulse and glow timer; 0 while it is stopped. */
    int animationInterval() const { return isTimerRunning() ? getTimerInterval() : 0; }

    void updateFloatingAddBar();
    int clearSelectionWidth() const;
    /** The location text before it is shortened to its area. */
    juce::String locationText() const;

    //==============================================================================
    // Clicks, keys and picks

    void setHoverAt (juce::Point<int> position);
    /** A click on the list at a position in the list's coordinates. */
    void itemClicked (juce::Point<int> position, const juce::ModifierKeys& mods);
    bool keyPressed (const juce::KeyPress& key);
    void auditionItem (const Item& item);
    void auditionFile (const juce::String& file);
    void stopAudition();
    void clearNotice();
    void noticeMaxPicked();
    /** The files a drag from the item carries, and whether it makes the item the pick. */
    juce::StringArray dragFilesOf (int index);
    /** The description a drag from the item carries; void when it cannot be dragged. */
    juce::var dragDescriptionOf (int index);
    /** The picture of a drag of one item (or of none of its files): its waveform and name. */
    juce::Image makeItemDragImage (const Item& item) const;
    /** The picture of a drag of several files: their number after a cross. */
    static juce::Image makeCountDragImage (int count);
    void scrollToShow (int index);
    void oneFolderUp();
    int columns() const;

    //==============================================================================
    // Controls

    void chooseFolder();
    void drawAddTile (juce::Graphics& g, juce::Rectangle<int> r, bool highlighted) const;
    void clickViewButton (int iconKind);
    void searchChanged();
    void clearSelectionClicked();

    //==============================================================================
    // Dice

    juce::StringArray userDiceFolders() const;
    int diceStateOfKind (int kind) const;
    void toggleDiceOfKind (int kind);
    void drawDiceBox (juce::Graphics& g, juce::Point<int> position, const Item& item, bool hovered) const;
    void pickNewFolderForDice (const juce::File& folder);
    klom::RollSource currentRollSource() const;
    void saveRoll (const klom::RollSource& source);

    //==============================================================================
    // The item menu and relink

    void showItemMenu (const Item& item);
    /** Runs a chosen entry of an item's menu (0 does nothing). */
    void itemMenuChosen (int id, const juce::String& target, const juce::String& folder,
                         const juce::StringArray& targets);
    void relinkFolder (const juce::String& oldPath);
    /** Replaces a user folder by the chosen one in place; false when the list stays. */
    bool relinkTo (const juce::String& oldPath, const juce::File& chosen);
    /** Removes a user folder from the list; false when it is none. */
    bool removeUserFolder (const juce::String& folder);

    /** Shows a folder to the user; the default opens the desktop's file manager. */
    std::function<void (const juce::File&)> showInFileManager;

    //==============================================================================
    // Dropped files

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Pure pieces, shared with the tests

    /** The file of an absolute path; no file for anything else. */
    static juce::File fileOf (const juce::String& path);
    /** A file name without extension as the list shows it: "_" and "-" as blanks. */
    static juce::String shownName (const juce::String& fileNameWithoutExtension);
    /** The title of a search result of that many samples. */
    static juce::String resultTitle (int count);
    /** True when every non-empty word of the search occurs in the name, ignoring case. */
    static bool matchesSearch (const juce::String& name, const juce::StringArray& words);
    static juce::StringArray searchWords (const juce::String& text);
    /** Natural order ignoring case. */
    static void sortByName (std::vector<Item>& items);
    /** "..." and the end of the text until it fits the width. */
    static juce::String shortenedLocation (juce::String text, const juce::Font& font, int width);
    /** The item rectangles of the sections in a list of that width; the height
        the list needs goes to `contentHeight`. */
    static std::vector<juce::Rectangle<int>> layoutItems (const std::vector<Section>& sections, int viewportWidth,
                                                          bool listView, int& contentHeight);
    static int columnsFor (int viewportWidth, bool listView);
    /** The height of a section's title band in a list of that width: none
        without a title, else `titleHeight`, grown to hold the whole title
        wrapped. */
    static int sectionTitleHeight (const juce::String& title, int viewportWidth);
    /** A section's title as the list draws it in a band of that width. */
    static juce::TextLayout sectionTitleLayout (const juce::String& title, int bandWidth);
    /** The location bar's text as drawn in its area: a path keeps its end
        (shortenedLocation), a sentence shows whole on up to two lines. */
    juce::TextLayout locationLayout() const;
    /** The folder to copy dropped files into under the parent: "Dropped samples",
        then "Dropped samples 2" to 999; 999 again when all exist. */
    static juce::File droppedSamplesFolder (const juce::File& importedSamples);
    /** The target of a copy into the folder: the name as it is, else "Name (2).ext" and so on. */
    static juce::File freeCopyTarget (const juce::File& folder, const juce::String& fileName);

    //==============================================================================
    // Nested parts

    class RollListener : public juce::ChangeListener
    {
    public:
        std::function<void()> onChange;
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (onChange)
                onChange();
        }
    };

    class WatchedViewport : public juce::Viewport
    {
    public:
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onVisibleAreaChanged)
                onVisibleAreaChanged();
        }
    };

    /** The list inside the viewport: draws the items and takes the mouse and keys. */
    class Content : public juce::Component
    {
    public:
        Content();
        SampleBrowser* browser = nullptr;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
    };

    class IconButton : public juce::Button
    {
    public:
        IconButton (int kind, bool segment, bool plate);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        bool lit = false;
        const bool segmentStyle;
        const bool plated;
        const int iconKind;
    };

    class SelectionButton : public juce::Button
    {
    public:
        SelectionButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class ClickAway : public juce::MouseListener
    {
    public:
        explicit ClickAway (SampleBrowser& owner)
            : browser (owner)
        {
        }
        void mouseDown (const juce::MouseEvent&) override;

    private:
        SampleBrowser& browser;
    };

    struct Played
    {
        juce::Colour colour;
        /** Millisecond counter time of the last play. */
        double time = 0.0;
    };

    //==============================================================================
    // State

    PluginProcessor* const processor;
    const klom::SampleIndex& index;
    PlayedSampleResolver resolver;
    const juce::File factoryFolder;
    const juce::File userDataFolder;

    int scope = folders;
    juce::String currentFolder;
    juce::String anchorFile;
    juce::String searchText;
    juce::StringArray picked;
    bool listView = false;
    bool auditionOnClick = true;
    bool fileDragOver = false;
    bool floatingAddBarShown = false;
    bool noticeShown = false;
    int anchorIndex = -1;
    int hoverIndex = -1;
    juce::uint32 highlightStart = 0;
    juce::Rectangle<int> highlightBounds;
    std::vector<Section> sections;
    std::vector<juce::Rectangle<int>> itemBounds;
    juce::Rectangle<int> locationTextArea;
    juce::Rectangle<int> searchFieldArea;

    /** Caches of folder contents that the main layer's sample functions keep. */
    std::set<juce::String> folderListing;
    std::map<juce::String, juce::StringArray> folderListingFiles;

    std::function<void (const juce::String&)> onNotice;
    /** Called when the browser changes its scope by itself (a reveal). */
    std::function<void()> onChange;

    juce::String lastRevealed;
    std::map<juce::String, Played> playedSamples;
    std::set<juce::String> usedSamples;
    juce::Colour usedColour;
    /** The file a click auditioned last; empty once stopped. */
    juce::String auditioning;

    std::unordered_map<juce::String, klom::SampleTypes::Result> typeCache;
    juce::uint64 typeCacheGeneration = 0;
    std::shared_ptr<klom::PeakCache> peakCache;
    /** The index's names in name order, for searching. */
    SampleNameSearch nameSearch;

    RollListener rollListener;
    WatchedViewport viewport;
    Content content;
    klomui::Clickable floatingAddBar;
    IconButton auditionButton{0, false, false};
    IconButton tilesButton{1, true, false};
    IconButton listButton{2, true, false};
    IconButton upButton{3, false, true};
    IconButton refreshButton{4, false, false};
    IconButton homeButton{5, false, true};
    SelectionButton selectionButton;
    klomui::Clickable folderDiceBox;
    juce::TextEditor searchField;
    klomui::Clickable clearSearchButton;
    ClickAway clickAway{*this};

    /** Kept for the list's paint: the pixels of one item. */
    static constexpr int tileWidthStep = 96;
    static constexpr int tileHeight = 66;
    static constexpr int tilePitch = 72;
    static constexpr int lineHeight = 28;
    static constexpr int linePitch = 30;
    static constexpr int titleHeight = 18;
    static constexpr int maxPicked = 16;
    static constexpr juce::uint32 pulseMs = 1400;
    static constexpr double glowMs = 1500.0;
    /** How many items from the list's top, or from the view, have their peaks asked for ahead. */
    static constexpr int peakWindow = 256;

private:
    SampleBrowser (PluginProcessor* processor, const klom::SampleIndex& index, const juce::File& factoryFolder,
                   const juce::File& userDataFolder);

    void buildControls();
    void timerCallback() override;
    bool pulseIsLive (juce::uint32 now) const;
    bool anyGlowIsLive (double now) const;
    klom::SampleTypes::Result typeOf (const juce::String& file);
    void requestTypesAndPeaks();
    /** Asks the peak cache for the samples among the items [first, last) in flat order. */
    void prefetchPeaks (int first, int last);
    void prefetchPeaksNearView();
    void paintItem (juce::Graphics& g, int index, const Item& item, double now);
    /** An item's ground: its fill, the reveal pulse, a played sample's glow, the outline and the used mark. */
    void paintItemGround (juce::Graphics& g, int index, const Item& item, double now);
    /** A row of the list view: folder icon, count and name, or a sample's waveform and name. */
    void paintItemRow (juce::Graphics& g, const Item& item, juce::Rectangle<int> bounds, bool hovered,
                       const juce::Font& font);
    /** A tile of the grid view: waveform, unlink badge, folder icon and count, and the name. */
    void paintItemTile (juce::Graphics& g, const Item& item, juce::Rectangle<int> bounds, bool hovered);
    juce::Rectangle<int> addTileBounds() const;
    void applyScopeButtons();
    void copyDroppedFiles (const juce::Array<juce::File>& soundFiles);

    friend class Content;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleBrowser)
    JUCE_DECLARE_NON_COPYABLE (SampleBrowser)
};

/** The image of the last sample drag, shared by every instance. */
juce::Image& sampleDragImage();

/** The dice box of a folder in its state (0, 1 or 2) at a position; picked
    boxes are dimmed unless the dice draws from folders (mode 1). */
void drawDiceBoxState (int mode, juce::Graphics& g, juce::Point<float> position, int state, bool hovered);
/** A die with three pips on its diagonal: full (pips as holes) or outlined. */
void drawDiceMark (juce::Graphics& g, bool full, juce::Colour colour, juce::Point<float> position,
                   juce::Point<float> size);
