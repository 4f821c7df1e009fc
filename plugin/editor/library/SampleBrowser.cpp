/*
 * Shows samples as tiles or lines within a scope and a folder, and keeps a second, searchable copy
 * of the index's names. A change of scope or folder runs rebuildList, which is followed by
 * resized, where layoutItems turns the sections into itemBounds. Both are walked in the same flat
 * order, so a position from rowIndexOf also finds the item's rectangle, provided a layout has
 * followed the last rebuild. One timer drives the reveal pulse and the glow of played samples, and
 * stops itself when both are over. SampleNameSearch needs update before find, since find searches
 * the records that update built.
 */
#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/NaturalOrder.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"

#include <algorithm>
#include <string_view>

// An empty path is not absolute either, so callers get the null File, for which isDirectory and
// existsAsFile are false.
juce::File SampleBrowser::fileOf (const juce::String& path)
{
    // A relative path would be read against the working folder: it names nothing here.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

SampleBrowser::SampleBrowser (PluginProcessor& processorToUse)
    : SampleBrowser (&processorToUse, processorToUse.sampleIndex, klom::factorySamplesFolder(), klom::userDataFolder())
{
}

// Without a processor the list still works, but requestTypesAndPeaks and prefetchPeaksNearView
// return at once, so no types are queued and no peaks are read ahead.
SampleBrowser::SampleBrowser (const klom::SampleIndex& indexToUse, const juce::File& factory,
                              const juce::File& userData)
    : SampleBrowser (nullptr, indexToUse, factory, userData)
{
}

SampleBrowser::SampleBrowser (PluginProcessor* processorToUse, const klom::SampleIndex& indexToUse,
                              const juce::File& factory, const juce::File& userData)
    : processor (processorToUse)
    , index (indexToUse)
    , resolver (indexToUse, factory, userData)
    , factoryFolder (factory)
    , userDataFolder (userData)
    , peakCache (klom::PeakCache::instance())
{
    content.browser = this;
    // The false keeps ownership here: content is a member, and a viewport that deleted it would
    // free it twice.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    buildControls();

    if (processor != nullptr)
    {
        processor->rollSourceChanged.addChangeListener (&rollListener);
        // The callback is stored in the processor, not in this component, so it holds a
        // SafePointer and does nothing once the content is gone.
        processor->sampleTypes.onChanged = [safe = juce::Component::SafePointer<Content> (&content)]
        {
            if (safe != nullptr)
                safe->repaint();
        };
    }

    // The desktop keeps a plain pointer to clickAway, so the destructor has to take it off again.
    juce::Desktop::getInstance().addGlobalMouseListener (&clickAway);
}

SampleBrowser::~SampleBrowser()
{
    // The timer callback reads the glow times and repaints the content, so it is stopped before
    // anything else is taken down.
    stopTimer();

    if (processor != nullptr)
    {
        processor->rollSourceChanged.removeChangeListener (&rollListener);
        processor->sampleTypes.onChanged = nullptr;
    }

    juce::Desktop::getInstance().removeGlobalMouseListener (&clickAway);
    // From here on weak references to the browser read as null, before its members are destroyed.
    masterReference.clear();
}

//==============================================================================
// Scope, refresh and the list

void SampleBrowser::applyScopeButtons()
{
    upButton.setVisible (true);
    refreshButton.setVisible (scope == folders);
}

// The factory scope needs its folder on disk and falls back to the folders scope without it. Other
// values are held to 0..2, so 7 becomes 2, and start with no current folder. The refresh comes
// last because it builds the list from the scope and folder set above.
void SampleBrowser::setScope (int newScope)
{
    if (newScope == factory)
    {
        if (factoryFolder.isDirectory())
        {
            scope = factory;
            currentFolder = factoryFolder.getFullPathName();
        }
        else
        {
            scope = folders;
            currentFolder = {};
        }
    }
    else
    {
        scope = juce::jlimit (0, 2, newScope);
        currentFolder = {};
    }

    viewport.setViewPosition (0, 0);
    applyScopeButtons();
    repaint();
    refresh();
}

void SampleBrowser::refresh()
{
    folderListing.clear();

    // A folder deleted or renamed since the last refresh is dropped here, so the list is not built
    // for a path that no longer exists.
    if (currentFolder.isNotEmpty() && !fileOf (currentFolder).isDirectory())
        currentFolder = {};

    rebuildList();
    resized();
    repaint();
}

juce::String SampleBrowser::shownName (const juce::String& fileNameWithoutExtension)
{
    // Characters are swapped one for one, so the two strings must stay equally long:
    // "Kick_01-hard" becomes "Kick 01 hard".
    return fileNameWithoutExtension.replaceCharacters ("_-", "  ");
}

juce::String SampleBrowser::resultTitle (int count)
{
    if (count == 0)
        return "No sample matches";

    return juce::String (count) + (count == 1 ? " sample" : " samples");
}

// Only spaces separate words, and quotes are ordinary characters. "  kick  808 " gives "kick" and
// "808"; the empty tokens between neighbouring spaces are removed.
juce::StringArray SampleBrowser::searchWords (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text, " ", "");
    words.removeEmptyStrings (false);
    return words;
}

// Every word must occur somewhere in the name, in any order and regardless of case: "kick 80"
// finds "808 Kick". An empty word list matches every name.
bool SampleBrowser::matchesSearch (const juce::String& name, const juce::StringArray& words)
{
    for (const auto& word : words)
        if (word.isNotEmpty() && !name.containsIgnoreCase (word))
            return false;

    return true;
}

void SampleBrowser::sortByName (std::vector<Item>& items)
{
    // Keys made once, so that the many comparisons of a large sort compare
    // ready code points; equal names keep their order.
    std::vector<std::pair<klom::NaturalKey, size_t>> keys;
    keys.reserve (items.size());

    for (size_t i = 0; i < items.size(); ++i)
        keys.emplace_back (klom::NaturalKey (items[i].name), i);

    std::stable_sort (keys.begin(), keys.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<Item> sorted;
    sorted.reserve (items.size());

    // Each index occurs once among the keys, so no item is moved from twice.
    for (const auto& key : keys)
        sorted.push_back (std::move (items[key.second]));

    items = std::move (sorted);
}

void SampleBrowser::requestTypesAndPeaks()
{
    if (processor == nullptr)
        return;

    auto& types = processor->sampleTypes;
    // Requests left from the previous list go first, so they take no room from the files shown
    // now.
    types.clearPending();

    // The queue keeps only the newest requests of files without a type. Asking
    // for the last such files alone, oldest first, leaves the same queue as
    // asking for every file, without guessing the type of each of them. The
    // browser's type cache already holds the answer the queue would ask for.
    std::vector<const juce::String*> untyped;
    // Collects from the list's end until the queue would be full. If room were 3 and A to E had no
    // type, this gathers E, D, C, and the loop below queues C, D, E. The pointers lead into
    // sections, which must not change until that loop is done.
    const auto room = (size_t)klom::SampleTypes::maxPending;

    for (auto section = sections.rbegin(); section != sections.rend() && untyped.size() < room; ++section)
        for (auto item = section->items.rbegin(); item != section->items.rend() && untyped.size() < room; ++item)
            if (item->isSample() && typeOf (item->file).origin == klom::SampleTypes::none)
                untyped.push_back (&item->file);

    for (auto it = untyped.rbegin(); it != untyped.rend(); ++it)
        types.queueTypeReading (**it);

    // Peaks ahead of the list's top only: the items painted ask for theirs at
    // once, and scrolling asks for the next ones (prefetchPeaksNearView).
    prefetchPeaks (0, peakWindow);
}

// Takes the half-open range from first to last of flat list positions, with at as the position of
// the section's first item. With sections of 10 and 20 items, the range 8 to 15 covers items 8 and
// 9 of the first and 0 to 4 of the second. Items that are not samples use up positions but are not
// fetched.
void SampleBrowser::prefetchPeaks (int first, int last)
{
    int at = 0;

    for (const auto& section : sections)
    {
        const auto size = (int)section.items.size();

        for (int i = juce::jmax (0, first - at); i < size && at + i < last; ++i)
            if (section.items[(size_t)i].isSample())
                peakCache->prefetch (section.items[(size_t)i].file);

        at += size;

        if (at >= last)
            return;
    }
}

void SampleBrowser::prefetchPeaksNearView()
{
    if (processor == nullptr || itemBounds.empty())
        return;

    // Item rectangles go down the list in order: the first one reaching the
    // view (less one view height, for scrolling back) starts the window.
    const auto top = viewport.getViewPositionY() - viewport.getViewHeight();
    // Binary search for the first rectangle whose bottom lies below top. With the view at 1000 and
    // 400 high, top is 600, and items ending at 600 or higher up are passed over. The distance is
    // usable as a list position because layoutItems makes one rectangle per item, in list order.
    const auto first = std::lower_bound (itemBounds.begin(), itemBounds.end(), top,
                                         [] (const juce::Rectangle<int>& r, int y) { return r.getBottom() <= y; });
    const auto from = (int)std::distance (itemBounds.begin(), first);
    prefetchPeaks (from, from + peakWindow);
}

// The pointers lead into sections and dangle as soon as the sections are rebuilt.
std::vector<const SampleBrowser::Item*> SampleBrowser::allItems() const
{
    std::vector<const Item*> items;

    for (const auto& section : sections)
        for (const auto& item : section.items)
            items.push_back (&item);

    return items;
}

int SampleBrowser::itemCount() const
{
    int count = 0;

    for (const auto& section : sections)
        count += (int)section.items.size();

    return count;
}

// Gives the flat position of the first item with this path, ignoring case, or -1. Items without a
// file still count as positions, but an empty path does not match them.
int SampleBrowser::rowIndexOf (const juce::String& path) const
{
    int at = 0;

    for (const auto& section : sections)
        for (const auto& item : section.items)
        {
            if (item.file.isNotEmpty() && item.file.equalsIgnoreCase (path))
                return at;

            ++at;
        }

    return -1;
}

//==============================================================================
// Layout

int SampleBrowser::columnsFor (int viewportWidth, bool lines)
{
    const auto v = viewportWidth < 10 ? 9 : viewportWidth;
    // At least one column is promised even for a very narrow view, because layoutItems divides by
    // this number.
    return lines ? 1 : juce::jmax (1, (v - 2) / tileWidthStep);
}

int SampleBrowser::columns() const { return columnsFor (viewport.getWidth(), listView); }

// Makes exactly one rectangle per item, in the order of the items, which the lookups by position
// depend on. Samples and other ordinary items fill the grid row by row; an add tile goes below the
// section's last row, wherever it stands among the items.
std::vector<juce::Rectangle<int>> SampleBrowser::layoutItems (const std::vector<Section>& sectionsToLay,
                                                              int viewportWidth, bool lines, int& contentHeight)
{
    const auto v = viewportWidth < 10 ? 9 : viewportWidth;
    const auto c = columnsFor (viewportWidth, lines);
    // Each column gives up 6 pixels for the gap beside it. With v = 302 and 3 columns the tiles
    // are (302 - 2 - 18) / 3 = 94 wide and start at 0, 100 and 200.
    const auto tileWidth = juce::jmax (1, (v - 2 - 6 * c) / c);
    const auto pitch = lines ? linePitch : tilePitch;
    std::vector<juce::Rectangle<int>> bounds;
    int end = 0;

    for (const auto& section : sectionsToLay)
    {
        const auto top = end + sectionTitleHeight (section.title, viewportWidth);
        int k = 0;
        bool hasAdd = false;

        for (const auto& item : section.items)
            if (!item.isAddTile)
                ++k;

        // Rounds up: 7 items in 3 columns give 9 / 3 = 3 rows. No items give 0 rows, which puts an
        // add tile directly under the title.
        const auto rows = (k + c - 1) / c;
        int n = 0;

        for (const auto& item : section.items)
        {
            if (item.isAddTile)
            {
                hasAdd = true;
                bounds.emplace_back (0, top + rows * pitch, v - 8, lines ? lineHeight : 40);
                // Skips the ++n below, so that an add tile leaves no hole in the grid.
                continue;
            }

            if (lines)
                bounds.emplace_back (0, top + n * linePitch, juce::jmax (120, v - 8), lineHeight);
            else
                bounds.emplace_back ((n % c) * (tileWidth + 6), top + (n / c) * tilePitch, tileWidth, tileHeight);

            ++n;
        }

        end = top + rows * pitch + (hasAdd ? (lines ? linePitch : 46) : 0);
    }

    contentHeight = end;
    return bounds;
}

juce::TextLayout SampleBrowser::sectionTitleLayout (const juce::String& title, int bandWidth)
{
    auto font = klomui::font (klomui::Text::caption, false);
    font.setExtraKerningFactor (0.16f);
    return klomui::wrappedLayout (title.toUpperCase(), font, klomui::tone (8), (float)juce::jmax (1, bandWidth),
                                  juce::Justification::centredLeft);
}

// Wraps the title to the width the content gets in resized, so a long title in a narrow view
// pushes its section down instead of running into it. An untitled section takes no height.
int SampleBrowser::sectionTitleHeight (const juce::String& title, int viewportWidth)
{
    if (title.isEmpty())
        return 0;

    const auto bandWidth = viewportWidth < 10 ? 1 : viewportWidth - 8;
    return juce::jmax (titleHeight, (int)std::ceil (sectionTitleLayout (title, bandWidth).getHeight()) + 4);
}

int SampleBrowser::clearSelectionWidth() const
{
    auto font = klomui::font (klomui::Text::caption, false);
    font.setExtraKerningFactor (0.08f);
    return (int)std::ceil (font.getStringWidthFloat ("CLEAR")) +
           (int)std::ceil (font.getStringWidthFloat ("SELECTION")) + 38;
}

void SampleBrowser::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto r = w < 9 ? 0 : w - 8;
    int y = 0;

    // Hands out rows from the top and cuts them to the height that is left. With a height of 50,
    // row 1 gets 28, the gap 8, row 2 the remaining 14 and everything after it 0. Gaps are taken
    // the same way, so the order of the calls is the layout.
    const auto take = [&] (int wanted)
    {
        const auto height = juce::jlimit (0, juce::jmax (0, h - y), wanted);
        const auto top = y;
        y += height;
        return std::pair{top, height};
    };

    // Row 1: CLEAR SELECTION, refresh, audition and the view pill.
    const auto [row1, h1] = take (28);
    // Row 1 is placed from the right edge. For w = 308, r is 300, the pill starts at 234, audition
    // at 202 and refresh at 170, which leaves the selection button 170 at the most.
    const auto pillWidth = juce::jmin (r, 66);
    const auto pillX = r - pillWidth;
    const auto auditionX = pillX - 4 - 28;
    const auto refreshX = auditionX - 4 - 28;
    selectionButton.setBounds (0, row1, juce::jmax (0, juce::jmin (clearSelectionWidth(), refreshX)), h1);
    refreshButton.setBounds (refreshX, row1, 28, h1);
    auditionButton.setBounds (auditionX, row1, 28, h1);
    const auto t = pillWidth < 5 ? 0 : juce::jmin (30, pillWidth - 4);
    // In a full pill of 66 this gives 66 - 30 - 6 = 30, so both halves are equally wide, with 2
    // pixels at either end and between them. In a narrow pill the list half shrinks first.
    const auto listWidth = pillWidth - t - 6;
    tilesButton.setBounds (pillX + 2, row1 + 2, t, juce::jmax (0, h1 - 4));
    listButton.setBounds (pillX + t + 4, row1 + 2, listWidth < 1 ? 0 : listWidth, juce::jmax (0, h1 - 4));
    take (8);

    // Row 2: home, up and the location bar with the current folder's dice box.
    const auto [row2, h2] = take (28);
    homeButton.setBounds (0, row2, 28, h2);
    upButton.setBounds (32, row2, 28, h2);
    // The text runs from 72 to r - 28, exactly where the dice box begins.
    locationTextArea = {72, row2, r - 100 < 1 ? 0 : r - 100, h2};
    folderDiceBox.setBounds (r - 28, row2, 28, h2);
    take (8);

    // Row 3: the search field.
    const auto [row3, h3] = take (28);
    searchFieldArea = {0, row3, r, h3};
    searchField.setBounds (0, row3, juce::jmax (0, r - 28), h3);
    clearSearchButton.setBounds (r - 22, row3 + (h3 - 16) / 2, 16, 16);
    take (8);

    viewport.setBounds (0, y, w < 9 ? 8 : w, juce::jmax (0, h - y));

    int contentHeight = 0;
    // Must follow viewport.setBounds, since columns and title heights depend on the viewport's
    // width.
    itemBounds = layoutItems (sections, viewport.getWidth(), listView, contentHeight);
    const auto v = viewport.getWidth();
    content.setSize (v < 10 ? 1 : v - 8, contentHeight < 2 ? 1 : contentHeight);
    // setSize does nothing when the size is unchanged, though the items or their places may have
    // changed, so the repaint is asked for separately.
    content.repaint();
    updateFloatingAddBar();
}

juce::Rectangle<int> SampleBrowser::addTileBounds() const
{
    int at = 0;

    for (const auto& section : sections)
        for (const auto& item : section.items)
        {
            // The size check covers sections that have been rebuilt but not yet laid out; the
            // caller then gets an empty rectangle and shows no bar.
            if (item.isAddTile)
                return at < (int)itemBounds.size() ? itemBounds[(size_t)at] : juce::Rectangle<int>();

            ++at;
        }

    return {};
}

// Pins a bar to the viewport's bottom while the end of the real add tile is below the view. With a
// tile ending at 900 and a view 400 high, the bar shows at scroll position 400 and disappears at
// 500. It reads itemBounds, so it has to run after the layout.
void SampleBrowser::updateFloatingAddBar()
{
    const auto tile = addTileBounds();
    const auto visibleBottom = viewport.getViewPositionY() + viewport.getViewHeight();
    const bool show =
        tile.getWidth() >= 1 && tile.getHeight() >= 1 && viewport.getHeight() >= 1 && visibleBottom < tile.getBottom();

    if (show)
    {
        const auto height = listView ? 28 : 40;
        floatingAddBar.setBounds (viewport.getX(), viewport.getBottom() - height, viewport.getWidth() - 8, height);
        floatingAddBar.toFront (false);
        floatingAddBar.repaint();
    }

    floatingAddBar.setVisible (show);

    // Called on each layout, so the content is repainted only when the bar really appears or
    // disappears.
    if (show != floatingAddBarShown)
    {
        floatingAddBarShown = show;
        content.repaint();
    }
}

//==============================================================================
// The browser's own painting

juce::String SampleBrowser::locationText() const
{
    // Comes before the search texts: while the index thread runs, the folders scope reports that
    // even during a search.
    if (scope == folders && index.isThreadRunning())
        return "Looking through your folders...";

    if (searchText.isNotEmpty())
        return scope == home      ? "Searching all the samples"
               : scope == factory ? "Searching the factory samples"
                                  : "Searching your folders";

    if (scope == factory)
    {
        if (currentFolder.isEmpty() || klom::isSameFolder (currentFolder, factoryFolder.getFullPathName()))
            return "Factory";

        return "Factory/" + fileOf (currentFolder).getRelativePathFrom (factoryFolder);
    }

    if (scope == home)
        return "Home";

    return currentFolder.isEmpty() ? juce::String ("Your folders") : currentFolder;
}

juce::String SampleBrowser::shortenedLocation (juce::String text, const juce::Font& font, int width)
{
    while (text.length() >= 2 && (int)std::ceil (font.getStringWidthFloat (text)) > width)
    {
        // Four characters or fewer give "..." again: no narrower text exists,
        // and going on would never end.
        if (text.length() <= 4)
            return "...";

        // The first pass trades four characters for three dots; later passes drop the dots and one
        // more character. "/abc/def" becomes ".../def" and then "...def", so the end of the path,
        // the folder itself, survives longest.
        text = "..." + text.substring (4);
    }

    return text;
}

void SampleBrowser::paint (juce::Graphics& g)
{
    const auto r = getWidth() < 9 ? 0 : getWidth() - 8;
    g.setColour (klomui::tone (0));
    // Every side of the button's rectangle is replaced, so this is the whole pill behind both view
    // buttons. The 66 and the right edge r must match those in resized.
    g.fillRoundedRectangle (tilesButton.getBounds()
                                .withX (r - juce::jmin (r, 66))
                                .withWidth (juce::jmin (r, 66))
                                .withY (0)
                                .withHeight (juce::jmin (getHeight(), 28))
                                .toFloat(),
                            6.0f);
    g.fillRoundedRectangle (searchFieldArea.toFloat(), 6.0f);
    g.fillRoundedRectangle (
        juce::Rectangle<int> (64, homeButton.getY(), juce::jmax (0, r - 64), homeButton.getHeight()).toFloat(), 6.0f);

    const auto corner =
        juce::Point<float> ((float)searchFieldArea.getX() + 7.0f,
                            (float)searchFieldArea.getY() + (float)(searchFieldArea.getHeight() - 12) / 2.0f);
    juce::Path magnifier;
    magnifier.addEllipse (corner.x, corner.y, 8.5f, 8.5f);
    magnifier.startNewSubPath (corner.x + 7.6f, corner.y + 7.6f);
    magnifier.lineTo (corner.x + 12.0f, corner.y + 12.0f);
    g.setColour (klomui::tone (searchText.isNotEmpty() ? 6 : 8));
    g.strokePath (magnifier, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    locationLayout().draw (g, locationTextArea.toFloat());
}

// Text with a slash is treated as a path and shortened from the front on one line; other text goes
// to wholeTextLayout uncut.
juce::TextLayout SampleBrowser::locationLayout() const
{
    const auto font = klomui::font (klomui::Text::caption, false);
    const auto text = locationText();
    const auto area = locationTextArea.toFloat();

    if (!text.containsChar ('/'))
        return klomui::wholeTextLayout (text, {font}, klomui::tone (7), area, juce::Justification::centredLeft);

    juce::AttributedString path;
    path.setJustification (juce::Justification::centredLeft);
    path.setWordWrap (juce::AttributedString::none);
    path.append (shortenedLocation (text, font, locationTextArea.getWidth()), font, klomui::tone (7));
    juce::TextLayout layout;
    layout.createLayout (path, juce::jmax (1.0f, area.getWidth()));
    return layout;
}

// Drawn after the children, as the viewport would otherwise cover the frame. The 1 pixel inset
// keeps the outer half of the 2 pixel stroke inside the viewport's area.
void SampleBrowser::paintOverChildren (juce::Graphics& g)
{
    if (!fileDragOver)
        return;

    const auto area = viewport.getBounds();
    g.setColour (klomui::tone (9));
    g.drawRoundedRectangle (juce::Rectangle<int> (area.getX() + 1, area.getY() + 1, juce::jmax (0, area.getWidth() - 2),
                                                  juce::jmax (0, area.getHeight() - 2))
                                .toFloat(),
                            5.0f, 2.0f);
}

//==============================================================================
// Reveal and played samples

void SampleBrowser::revealSample (const juce::String& path) { revealSample (fileOf (path)); }

// Switches scope and folder as needed, then selects the file, scrolls to it and starts the pulse.
// A null or missing file changes nothing. The list must be rebuilt and laid out before the row
// lookup further down, or the position and rectangle would belong to the old folder.
void SampleBrowser::revealSample (const juce::File& sampleFile)
{
    if (sampleFile == juce::File() || !sampleFile.existsAsFile())
        return;

    const auto path = sampleFile.getFullPathName();
    const auto wantedScope = sampleFile.isAChildOf (factoryFolder) ? factory : folders;

    if (wantedScope != scope)
    {
        scope = wantedScope;
        applyScopeButtons();
        repaint();
        resized();

        if (onChange)
            onChange();
    }

    const auto parent = sampleFile.getParentDirectory().getFullPathName();

    if (!klom::isSameFolder (parent, currentFolder))
    {
        currentFolder = parent;
        rebuildList();
        resized();
    }

    anchorFile = path;
    picked = juce::StringArray (path);
    lastRevealed = path;

    // Zero means that no pulse is running, so a counter that happens to read 0 is raised to 1.
    highlightStart = juce::jmax ((juce::uint32)1, juce::Time::getMillisecondCounter());
    highlightBounds = {};
    startTimer (33);

    // Stays -1 when the file is not in the list; anchorFile still remembers the path.
    anchorIndex = -1;

    if (const auto at = rowIndexOf (path); at >= 0 && at < (int)itemBounds.size())
    {
        anchorIndex = at;
        highlightBounds = itemBounds[(size_t)at];
        // Puts the item's middle at the view's middle: an item at 1000, 60 high, in a view 400
        // high scrolls to 1000 + 30 - 200 = 830. Items near the top stop at 0.
        viewport.setViewPosition (
            0, juce::jmax (0, highlightBounds.getY() + highlightBounds.getHeight() / 2 - viewport.getViewHeight() / 2));
    }

    content.repaint();
}

juce::String SampleBrowser::resolvePlayedSample (const juce::File& played) { return resolver.resolve (played); }

void SampleBrowser::notePlayed (const juce::String& resolvedPath, juce::Colour colour)
{
    // Playing the same sample again overwrites its colour and time, which starts its glow afresh.
    playedSamples[resolvedPath] = Played{colour, juce::Time::getMillisecondCounterHiRes()};

    if (const auto at = rowIndexOf (resolvedPath); at >= 0 && at < (int)itemBounds.size())
        content.repaint (itemBounds[(size_t)at].getIntersection (content.getLocalBounds()));

    // A timer that is already running keeps its pace, such as the 33 ms of a reveal; it goes on
    // until the glow has ended too.
    if (!isTimerRunning())
        startTimer (16);
}

// Returns whether anything changed; an equal set with an equal colour costs no repaint.
bool SampleBrowser::setUsedSamples (std::set<juce::String> paths, juce::Colour colour)
{
    if (paths == usedSamples && colour == usedColour)
        return false;

    usedSamples = std::move (paths);
    usedColour = colour;
    content.repaint();
    return true;
}

bool SampleBrowser::pulseIsLive (juce::uint32 now) const
{
    // Wrapped difference: the counter turns over after 49 days.
    return highlightStart != 0 && now - highlightStart < pulseMs;
}

bool SampleBrowser::anyGlowIsLive (double now) const
{
    return std::any_of (playedSamples.begin(), playedSamples.end(),
                        [now] (const auto& played) { return now - played.second.time < glowMs; });
}

// The pulse is ended before painting and the timer stopped after it, so the last tick still paints
// the row without its pulse. A glow may be on any row and a revealed file may have no rectangle,
// so both cases repaint everything; a pulse alone repaints its row and 8 pixels around it.
void SampleBrowser::timerCallback()
{
    if (!pulseIsLive (juce::Time::getMillisecondCounter()))
        highlightStart = 0;

    const bool glowing = anyGlowIsLive (juce::Time::getMillisecondCounterHiRes());

    if (glowing || highlightBounds.isEmpty())
        content.repaint();
    else
        content.repaint (highlightBounds.expanded (8).getIntersection (content.getLocalBounds()));

    if (highlightStart == 0 && !glowing)
        stopTimer();
}

//==============================================================================
// SampleNameSearch: the index's names made ready for searching

std::string SampleNameSearch::fold (const juce::String& text)
{
    // The framework's case-blind search compares characters upper-cased one by
    // one; comparing texts upper-cased the same way finds the same places, and
    // a UTF-8 text holds another exactly where its characters do.
    return text.toUpperCase().toStdString();
}

// Rebuilds the records only when the index's generation or the factory folder has changed, so it
// is cheap to call before each search.
void SampleNameSearch::update (const klom::SampleIndex& index, const juce::String& factoryFolder)
{
    // The generation is read before the entries: entries newer than the number
    // only make the next update rebuild once more.
    const auto current = index.getGeneration();

    if (built && current == generation && factoryFolder == factoryPath)
        return;

    const auto entries = index.copyEntries();
    // The closing slash keeps a neighbour apart: with "/a/Factory/" as prefix, "/a/Factory2/x.wav"
    // does not count as a factory file.
    const auto prefix =
        factoryFolder.isEmpty() || factoryFolder.endsWithChar ('/') ? factoryFolder : factoryFolder + "/";

    std::vector<Record> fresh;
    std::vector<std::pair<klom::NaturalKey, std::uint32_t>> keys;
    fresh.reserve (entries.size());
    keys.reserve (entries.size());

    for (const auto& entry : entries)
    {
        Record record;
        record.name = SampleBrowser::shownName (entry.name);
        record.file = entry.file.getFullPathName();
        record.folded = fold (record.name);
        record.inFactory =
            prefix.isNotEmpty() && record.file.length() > prefix.length() && record.file.startsWith (prefix);
        // The key carries the record's place in fresh, so sorting moves small pairs and the
        // records are moved once, afterwards.
        keys.emplace_back (klom::NaturalKey (record.name), (std::uint32_t)fresh.size());
        fresh.push_back (std::move (record));
    }

    // Stable, as the browser's sort of a result: a subset taken in this order
    // is the order that sorting the subset itself gives.
    std::stable_sort (keys.begin(), keys.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    records.clear();
    records.reserve (fresh.size());

    for (const auto& key : keys)
        records.push_back (std::move (fresh[key.second]));

    built = true;
    generation = current;
    factoryPath = factoryFolder;
    // The old matches are positions in the records just replaced. Without this reset, find could
    // narrow them and return the wrong samples.
    hasLast = false;
    matches.clear();
    ++rebuilds;
}

// Tells whether the last matches surely contain all the new ones. Going from "KI" to "KICK" and
// "8" narrows, as KI lies inside KICK; going back from "KICK" to "KI" needs a full search. After a
// search without words everything narrows, as long as the scope is the same.
bool SampleNameSearch::narrows (const std::vector<std::string>& words, int scope) const
{
    if (!hasLast || scope != lastScope)
        return false;

    // What holds every new word holds every earlier word lying inside one of them.
    return std::all_of (lastWords.begin(), lastWords.end(),
                        [&words] (const std::string& earlier)
                        {
                            return std::any_of (words.begin(), words.end(),
                                                [&earlier] (const std::string& word)
                                                { return word.find (earlier) != std::string::npos; });
                        });
}

// Returns positions in records, in name order; no words give every record of the scope. The result
// is the member matches itself, so the next find or rebuild overwrites it.
const std::vector<std::uint32_t>& SampleNameSearch::find (const juce::StringArray& words, int scope)
{
    std::vector<std::string> folded;

    for (const auto& word : words)
        if (word.isNotEmpty())
            folded.push_back (fold (word));

    const auto fits = [&] (const Record& record)
    {
        // Only the two factory scopes filter; any other value lets every record through.
        if ((scope == factoryOnly && !record.inFactory) || (scope == outsideFactory && record.inFactory))
            return false;

        const std::string_view name (record.folded);
        return std::all_of (folded.begin(), folded.end(),
                            [name] (const std::string& word) { return name.find (word) != std::string_view::npos; });
    };

    if (narrows (folded, scope))
    {
        // Narrowed in place: the kept positions stay in name order.
        matches.erase (std::remove_if (matches.begin(), matches.end(),
                                       [&] (std::uint32_t position) { return !fits (records[position]); }),
                       matches.end());
    }
    else
    {
        matches.clear();

        for (std::uint32_t i = 0; i < (std::uint32_t)records.size(); ++i)
            if (fits (records[i]))
                matches.push_back (i);
    }

    hasLast = true;
    lastScope = scope;
    // Moved last because fits refers to folded and would otherwise test against emptied words.
    lastWords = std::move (folded);
    return matches;
}
