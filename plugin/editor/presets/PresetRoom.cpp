/*
 * Lists the presets of one folder, loads a row into the processor as soon as it is picked, and
 * keeps the stage beside the list in step. Opening takes a snapshot of the session first, which
 * cancelling restores, while closing leaves what is loaded. The folder, the search text and the
 * sort order are turned into entries by rebuildList, and rows are addressed by their index there,
 * so an index holds only until the next rebuild. The loaded preset's tempo goes to the processor
 * as an override while the room shows, and leaving sets it back to 0.
 */
#include "plugin/editor/presets/PresetRoom.h"

#include "plugin/editor/presets/PresetRatings.h"
#include "plugin/editor/presets/PresetRoomLook.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Type.h"

#include <algorithm>
#include <cmath>

namespace id = klomui::detail::id;

namespace
{
using namespace klom::preset_room_look;

constexpr float roomPlaneAspect = 1.7777778f;

// A negative gapSlot leaves the gap property unset, as for the search box.
void setRow (juce::Component& frame, int gapSlot, bool flush)
{
    klomui::column (frame);
    frame.getProperties().set (id::isRow, true);

    if (gapSlot >= 0)
        frame.getProperties().set (id::gapSlot, gapSlot);

    if (flush)
        frame.getProperties().set (id::flush, true);
}

/** The key caps and labels along the footer: chevrons, ENTER and ESC. */
struct HintGroup
{
    juce::StringArray caps;
    juce::String label;
};

const std::array<HintGroup, 3>& hintGroups()
{
    static const std::array<HintGroup, 3> groups{
        {{{"chevU", "chevD"}, "BROWSE WHILE YOU PLAY"}, {{"ENTER"}, "KEEP"}, {{"ESC"}, "CANCEL"}}};
    return groups;
}

// Caps named "chev..." are drawn as icons in a fixed box of 18 pixels; the others get their text's
// width and 5 pixels on either side.
int capWidth (const juce::String& cap)
{
    return cap.startsWith ("chev") ? 18 : widthOf (captionFont (0.08f), cap) + 10;
}

// Adds up the same steps paintHints walks, 4 pixels after each cap and 28 between groups. A
// spacing changed in one must be changed in the other, or the hints are no longer centred.
int hintsWidth()
{
    int total = 0;

    for (size_t g = 0; g < hintGroups().size(); ++g)
    {
        const auto& group = hintGroups()[g];

        for (const auto& cap : group.caps)
            total += capWidth (cap) + 4;

        total += widthOf (captionFont (0.16f), group.label) + (g + 1 < hintGroups().size() ? 28 : 0);
    }

    return total;
}

void paintHints (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto right = area.getRight();
    auto x = area.getX() + std::max (0, (area.getWidth() - hintsWidth()) / 2);
    const auto y = area.getY() + (area.getHeight() - 18) / 2;
    // Cuts a width off at the right edge, so hints that do not fit end there instead of running
    // over the buttons beside them. It stops at 0 because x may already have passed the edge
    // inside a group.
    const auto cut = [&] (int w) { return std::max (0, std::min (w, right - x)); };

    for (size_t i = 0; i < hintGroups().size() && x < right; ++i)
    {
        const auto& group = hintGroups()[i];

        for (const auto& cap : group.caps)
        {
            const auto w = cut (capWidth (cap));
            const juce::Rectangle<float> box ((float)x, (float)y, (float)w, 18.0f);
            g.setColour (tone (2));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (tone (7));

            if (cap.startsWith ("chev"))
                drawIcon (g, cap, {box.getX() + 3.0f, box.getY() + 3.0f, std::max (0.0f, w - 6.0f), 12.0f});
            else
            {
                g.setFont (captionFont (0.08f));
                g.drawText (cap, box, juce::Justification::centred, false);
            }

            x += w + 4;
        }

        const auto w = cut (widthOf (captionFont (0.16f), group.label));
        g.setColour (tone (8));
        g.setFont (captionFont (0.16f));
        g.drawText (group.label, x, y, w, 18, juce::Justification::centredLeft, false);
        x += w + 28;
    }
}

} // namespace

//==============================================================================
PresetRoom::PresetRoom (PluginProcessor& processorToUse)
    : list (*this)
    , screen (processorToUse)
    , processor (processorToUse)
{
    ratingsFile = klom::userDataFolder().getChildFile ("presetRatings.xml");
    ratings = klom::preset_ratings::read (ratingsFile);
    buildLayout();
    buildSearchField();

    screen.caption = [this] { return captionText(); };
    addAndMakeVisible (screen);

    processor.addActionListener (this);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

PresetRoom::~PresetRoom()
{
    // The room may be destroyed while it shows, so the override is taken back here too.
    processor.tempoOverride.exchange (0.0);
    processor.removeActionListener (this);
    searchField.removeMouseListener (&searchWatch);
    sourceSwitch.removeMouseListener (this);
    sortTabs.removeMouseListener (this);
}

void PresetRoom::buildLayout()
{
    // Adds an empty component as padding; a width or height of 0 leaves that side unset. The
    // spacers vector owns them, so they live as long as the room.
    const auto spacer = [this] (juce::Component& frame, int w, int h)
    {
        auto& s = *spacers.emplace_back (std::make_unique<juce::Component>());
        s.setInterceptsMouseClicks (false, false);
        auto placed = klomui::place (frame, s);

        if (w > 0)
            placed.width (klomui::Size::fixed (w));

        if (h > 0)
            placed.height (klomui::Size::fixed (h));
    };
    const auto fixed = [] (int px) { return klomui::Size::fixed (px); };

    klomui::column (*this);
    getProperties().set (id::flush, true);
    // The two lines run from the title's left edge to the right edge of CLOSE, measured at each
    // paint so that they follow the layout. The lower one mirrors the header's height: with a
    // header ending at 72 in a room 800 high it lies at 728, where the footer's 24 pixel spacer
    // ends and the button row begins.
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.fillAll (juce::Colours::black);
        g.setColour (tone (5));
        const auto left = getLocalPoint (&titleFrame, juce::Point<int>()).x;
        const auto right = getLocalArea (&closeButton, closeButton.getLocalBounds()).getRight();
        const auto headerBottom = header.getBottom();
        g.fillRect (left, headerBottom - 1, right - left, 1);
        g.fillRect (left, area.getHeight() - headerBottom, right - left, 1);
    };

    // Header.
    klomui::place (*this, header).height (fixed (72));
    setRow (header, 3, false);
    klomui::align ({&header}, 0, 1);
    spacer (header, 32, 1);
    klomui::place (header, titleFrame).width (fixed (140)).height (fixed (32));
    titleFrame.setInterceptsMouseClicks (false, false);
    titleFrame.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (tone (6));
        g.setFont (klomui::font (2, true));
        g.drawText ("PRESETS", area, juce::Justification::centredLeft, false);
    };

    // Body: the list column and the stage area.
    klomui::place (*this, body);
    setRow (body, 3, true);
    spacer (body, 48, 1);
    // A starting width; fitListColumn replaces it once the room has a size.
    klomui::place (body, listColumn).width (fixed (520));
    spacer (body, 16, 1);
    klomui::place (body, stageArea);
    stageArea.setInterceptsMouseClicks (false, false);
    spacer (body, 16, 1);

    klomui::column (listColumn);
    listColumn.getProperties().set (id::gapSlot, 2);
    listColumn.getProperties().set (id::flush, true);
    spacer (listColumn, 0, 8);

    klomui::place (listColumn, toolbar).height (fixed (28));
    setRow (toolbar, 2, true);
    klomui::align ({&toolbar}, 0, 1);
    klomui::place (toolbar, sourceSwitch).height (fixed (28));
    // The 38 pixels are the two gaps of 16 that sortTab puts between the labels, and 6 to spare at
    // the left.
    const auto tabsFont = captionFont (0.16f);
    klomui::place (toolbar, sortTabs)
        .width (fixed (widthOf (tabsFont, "A-Z") + widthOf (tabsFont, "NEWEST") + widthOf (tabsFont, "LIKED") + 38))
        .height (fixed (28));
    // Clicks on both frames arrive in the room's mouseUp, which tells them apart by the event's
    // component.
    sourceSwitch.addMouseListener (this, false);
    sortTabs.addMouseListener (this, false);

    sourceSwitch.painter = [this] (juce::Graphics& g, juce::Rectangle<int>)
    {
        g.setFont (captionFont (0.16f));
        const char* words[] = {"FACTORY", "USER"};

        for (int i = 0; i < 2; ++i)
        {
            const auto box = sourceSegment (i).toFloat();
            const auto radius = box.getHeight() * 0.5f;

            if (i == listSource)
            {
                g.setColour (tone (9));
                g.fillRoundedRectangle (box, radius);
                g.setColour (tone (0));
            }
            else
            {
                g.setColour (tone (5));
                g.drawRoundedRectangle (box.reduced (0.5f), radius - 0.5f, 1.0f);
                g.setColour (tone (8));
            }

            g.drawText (words[i], box, juce::Justification::centred, false);
        }
    };

    sortTabs.painter = [this] (juce::Graphics& g, juce::Rectangle<int>)
    {
        g.setFont (captionFont (0.16f));
        const char* words[] = {"A-Z", "NEWEST", "LIKED"};

        for (int i = 0; i < 3; ++i)
        {
            g.setColour (i == sortMode ? tone (6) : faded (8));
            g.drawText (words[i], sortTab (i), juce::Justification::centredLeft, false);
        }
    };

    klomui::place (listColumn, searchBox).height (fixed (28));
    setRow (searchBox, -1, true);
    searchBox.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (tone (0));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
    };
    klomui::place (searchBox, searchLabel).width (fixed (widthOf (klomui::font (3, false), "SEARCH") + 22));
    searchLabel.setInterceptsMouseClicks (false, false);
    searchLabel.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (3, false));
        g.drawText ("SEARCH", area.withTrimmedLeft (10), juce::Justification::centredLeft, false);
    };
    klomui::place (searchBox, searchField);

    klomui::place (listColumn, listScroller);
    listScroller.setViewedComponent (&list, false);
    // The content's height follows the number of entries, so fitContent has to run after each
    // change to them.
    listScroller.heightForWidth = [this] (int) { return rowHeight * (int)entries.size(); };

    // Footer: the buttons and the key hints.
    klomui::place (*this, footer).height (fixed (96));
    klomui::column (footer);
    footer.getProperties().set (id::flush, true);
    spacer (footer, 0, 24);
    klomui::place (footer, buttonRow).height (fixed (72));
    setRow (buttonRow, 3, false);
    klomui::align ({&buttonRow}, 0, 1);
    spacer (buttonRow, 32, 1);

    const auto button = [&] (juce::TextButton& b, int w, int role)
    {
        klomui::place (buttonRow, b).width (fixed (w)).height (fixed (28));
        b.getProperties().set (id::role, role);
        // The room keeps the keyboard: arrows browse, Return keeps, Esc cancels.
        b.setWantsKeyboardFocus (false);
    };
    button (importButton, 88, 1);
    button (exportButton, 88, 1);
    klomui::place (buttonRow, keyHints);
    keyHints.setInterceptsMouseClicks (false, false);
    keyHints.painter = [] (juce::Graphics& g, juce::Rectangle<int> area) { paintHints (g, area); };
    button (cancelButton, 96, 1);
    button (closeButton, 96, 2);
    spacer (buttonRow, 16, 1);

    importButton.setTooltip ("Import a preset exported with its samples (.klompreset)");
    exportButton.setTooltip ("Export the loaded preset with its samples, to open it on another machine");
    cancelButton.setTooltip ("Back to the preset you had, as you had it");
    importButton.onClick = [this] { chooseImport(); };
    exportButton.onClick = [this] { chooseExport(); };
    cancelButton.onClick = [this] { revertAndClose(); };
    closeButton.onClick = [this]
    {
        if (isVisible())
            close();
    };
}

// The field refuses the keyboard until it is pressed, and again once it loses focus, so that keys
// otherwise reach the room's keyPressed and browse. Return hands the keyboard back and leaves the
// search as it is.
void PresetRoom::buildSearchField()
{
    searchField.setFont (klomui::font (2, false));
    searchField.setIndents (4, 0);
    searchField.setBorder ({});
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::textColourId, tone (6));
    searchField.setWantsKeyboardFocus (false);
    searchField.setTextToShowWhenEmpty ({}, juce::Colours::transparentBlack);

    searchWatch.onDown = [this]
    {
        searchField.setWantsKeyboardFocus (true);
        searchField.grabKeyboardFocus();
    };
    // Presses land on the field's inner text component: watch its children too.
    searchField.addMouseListener (&searchWatch, true);
    searchField.onFocusLost = [this] { searchField.setWantsKeyboardFocus (false); };
    searchField.onTextChange = [this] { rebuildList(); };
    searchField.onReturnKey = [this] { grabKeyboardFocus(); };
    // Esc works in two steps: with text in the field it clears the search and the room stays open;
    // with an empty field it is passed on and cancels the room.
    searchField.onEscapeKey = [this]
    {
        if (searchField.getText().isNotEmpty())
        {
            searchField.setText ({}, false); // also forgets its undo history
            searchField.repaint();
            // The text was set without a change message, so onTextChange does not rebuild the
            // list.
            rebuildList();
            grabKeyboardFocus();
            return;
        }

        keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    };
}

//==============================================================================
juce::Rectangle<int> PresetRoom::sourceSegment (int which) const
{
    // Painting and mouseUp both ask here, so what is drawn and what can be pressed agree. The 6
    // pixels between the segments belong to neither.
    const auto font = captionFont (0.16f);
    const auto factoryWidth = widthOf (font, "FACTORY") + 28;
    const auto h = sourceSwitch.getHeight();

    if (which == 0)
        return {0, 0, factoryWidth, h};

    return {factoryWidth + 6, 0, widthOf (font, "USER") + 28, h};
}

// Places the labels back from the right edge with 16 pixels between them. With label widths of 20,
// 50 and 40 the frame is 148 wide and the tabs start at 6, 42 and 108.
juce::Rectangle<int> PresetRoom::sortTab (int which) const
{
    const auto font = captionFont (0.16f);
    const int w[] = {widthOf (font, "A-Z"), widthOf (font, "NEWEST"), widthOf (font, "LIKED")};
    const auto r = sortTabs.getWidth();
    const int x[] = {r - w[0] - w[1] - w[2] - 32, r - w[1] - w[2] - 16, r - w[2]};
    const auto i = (size_t)juce::jlimit (0, 2, which);
    return {x[i], 0, w[i], sortTabs.getHeight()};
}

// A file counts as loaded when it has a path; whether it still exists on disk is left to the
// callers.
bool PresetRoom::hasLoadedFile() const
{
    return processor.currentFile.has_value() && processor.currentFile->getFullPathName().isNotEmpty();
}

juce::File PresetRoom::loadedFile() const { return hasLoadedFile() ? *processor.currentFile : juce::File(); }

//==============================================================================
void PresetRoom::open()
{
    // An earlier close may still be waiting for the stage. Clearing its flag keeps its late
    // callback from hiding the room that is being opened.
    stopClosing();
    // Taken before any row can be loaded, since this is the state revertAndClose goes back to.
    processor.takeSnapshot();
    loadedWhileBrowsing = false;

    const auto file = loadedFile();
    loadedPath = file.getFullPathName();
    // Unsaved edits get a row of their own only when they belong to a file that still exists.
    // Their preview is built from the processor, as the file does not have them.
    hasUnsaved = processor.isDirty() && loadedPath.isNotEmpty() && file.existsAsFile();

    if (hasUnsaved)
        currentPreview = klom::preset_preview::build (processor.makePresetSurface());

    // Starts in the list that holds the loaded preset: USER when it lies directly in the user
    // folder, else FACTORY, also when nothing is loaded.
    listSource = file.existsAsFile() && file.getParentDirectory() == processor.userFolder ? 1 : 0;

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    toFront (false);
    setVisible (true);
    exportButton.setEnabled (hasLoadedFile());

    // The order matters: the entries give the list its height and the layout gives the column its
    // place, and the stage's bounds and the scroll position are worked out from these.
    rebuildList();
    klomui::layout (*this);
    fitListColumn();
    listScroller.fitContent();
    layoutScreen();
    scrollToCurrent();

    previewTempo();
    grabKeyboardFocus();

    if (onShownChanged)
        onShownChanged();
}

void PresetRoom::close()
{
    processor.tempoOverride.exchange (0.0);

    if (closing)
        return;

    // Hiding the room takes the stage's context off the render thread, which
    // waits for a frame in flight: the stage lets go of it first, and until it
    // has, the room is there unseen.
    auto& field = screen.field;
    field.detachGLRenderer();

    // No renderer left after the detach means there is nothing to wait for.
    if (field.getRenderer() == nullptr)
    {
        finishClosing();
        return;
    }

    closing = true;
    setAlpha (0.0f);
    setInterceptsMouseClicks (false, false);
    // By the time this runs the room may be deleted, or opened again, which resets the closing
    // flag; in both cases nothing is hidden.
    field.afterGLHandOver (
        [safe = juce::Component::SafePointer<PresetRoom> (this)]
        {
            if (safe != nullptr && safe->closing)
                safe->finishClosing();
        });
}

void PresetRoom::finishClosing()
{
    stopClosing();
    setVisible (false);

    if (onShownChanged)
        onShownChanged();
}

// Undoes the unseen state that close sets up. Both finishClosing and open need this, or the room
// would come back transparent and deaf to clicks.
void PresetRoom::stopClosing()
{
    closing = false;
    setAlpha (1.0f);
    setInterceptsMouseClicks (true, true);
}

void PresetRoom::revertAndClose()
{
    if (!isVisible())
    {
        loadedWhileBrowsing = false;
        return;
    }

    // The snapshot is restored only if a preset was loaded since the room opened. Otherwise the
    // session is still the one the user had, and the room just closes.
    if (loadedWhileBrowsing)
    {
        processor.restoreSnapshot();
        loadedWhileBrowsing = false;

        // Checked again because the room may have been hidden in the course of the restore.
        if (!isVisible())
            return;
    }

    loadedWhileBrowsing = false;
    close();
}

//==============================================================================
void PresetRoom::rebuildList()
{
    entries.clear();
    const auto search = searchField.getText().trim();
    const auto& folder = listSource == 1 ? processor.userFolder : processor.factoryFolder;

    // An unset or missing folder gives an empty list. Files in subfolders are not listed.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        for (const auto& item :
             juce::RangedDirectoryIterator (folder, false, "*" + processor.extension, juce::File::findFiles))
        {
            const auto& file = item.getFile();
            auto name = file.getFileNameWithoutExtension();

            if (search.isEmpty() || name.containsIgnoreCase (search))
                entries.push_back (
                    {file.getFullPathName(), std::move (name), item.getModificationTime().toMilliseconds(), false});
        }
    }

    // LIKED puts the most stars first and NEWEST the latest file. Ties in either fall through to
    // the name in natural order, where "Bass 2" comes before "Bass 10".
    const auto before = [this] (const Entry& a, const Entry& b)
    {
        if (sortMode == 2)
            if (const auto sa = starsOf (a), sb = starsOf (b); sa != sb)
                return sa > sb;

        if (sortMode == 1 && a.modifiedMs != b.modifiedMs)
            return a.modifiedMs > b.modifiedMs;

        return a.name.compareNatural (b.name) < 0;
    };
    std::sort (entries.begin(), entries.end(), before);

    // The row for unsaved edits goes right below the saved row of the same file, or to the top
    // when the search or the other folder hides that one. It is inserted after sorting, so it
    // keeps this place in every sort order. Both rows have the same path; the unsaved flag tells
    // them apart.
    if (hasUnsaved)
    {
        const juce::File loaded (loadedPath);
        auto at = std::find_if (entries.begin(), entries.end(),
                                [&] (const Entry& e) { return juce::File (e.path) == loaded; });
        entries.insert (at == entries.end() ? entries.begin() : at + 1,
                        Entry{loadedPath, loaded.getFileNameWithoutExtension(), juce::Time::currentTimeMillis(), true});
    }

    // Indices into the old entries mean nothing in the new ones.
    hoveredRow = selectedRow = -1;
    listScroller.fitContent();
    list.repaint();
    sortTabs.repaint();
}

int PresetRoom::currentIndex() const
{
    // With unsaved edits the current row is theirs, not the saved row with the same path.
    if (hasUnsaved)
    {
        const auto at = std::find_if (entries.begin(), entries.end(), [] (const Entry& e) { return e.unsaved; });
        return at == entries.end() ? -1 : (int)(at - entries.begin());
    }

    if (!hasLoadedFile())
        return -1;

    const auto loaded = loadedFile();

    // Compared as files rather than as strings, so the platform's rule on upper and lower case
    // applies. A preset hidden by the search, or lying in the other folder, gives -1.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].unsaved && juce::File (entries[i].path) == loaded)
            return (int)i;

    return -1;
}

int PresetRoom::scrollTopFor (int row, int viewTop, int viewHeight)
{
    if (row < 0)
        return viewTop;

    // Row 10 spans 640 to 704. In a view 400 high at top 0 it is out of sight, so the new top is
    // 640 + 32 - 200 = 472. Row 1, scrolled out above, would give -104 and stops at 0.
    const auto top = row * rowHeight;

    if (top >= viewTop && top + rowHeight <= viewTop + viewHeight)
        return viewTop;

    return std::max (0, top + rowHeight / 2 - viewHeight / 2);
}

void PresetRoom::scrollToCurrent()
{
    if (const auto row = currentIndex(); row >= 0)
        listScroller.setViewPosition (
            listScroller.getViewPositionX(),
            scrollTopFor (row, listScroller.getViewPositionY(), listScroller.getViewHeight()));
}

void PresetRoom::repaintBrowsing()
{
    list.repaint();
    stageArea.repaint();
    screen.repaint();
    screen.layer.repaint();
}

void PresetRoom::load (int row)
{
    // The unsaved row stands for the session itself rather than for a file, so there is nothing to
    // load.
    if (row < 0 || row >= (int)entries.size() || entries[(size_t)row].unsaved)
        return;

    selectedRow = -1;
    processor.loadPresetFile (juce::File (entries[(size_t)row].path));
    loadedWhileBrowsing = true;

    // The loaded preset has replaced the edits, so their row goes; the snapshot from open can
    // still bring them back. The rebuild renumbers the rows, so the row argument must not be used
    // after it.
    if (hasUnsaved)
    {
        hasUnsaved = false;
        rebuildList();
    }

    scrollToCurrent();
    previewTempo();
    repaintBrowsing();

    // The stage's plane comes from the main playfield's view, so it is worked out again once the
    // current message is done. The weak reference covers a room deleted by then.
    juce::MessageManager::callAsync (
        [safe = juce::WeakReference<PresetRoom> (this)]
        {
            if (safe != nullptr)
                safe->layoutScreen();
        });
}

//==============================================================================
bool PresetRoom::keyPressed (const juce::KeyPress& key)
{
    // Held mouse buttons do not count as modifiers, so the keys also work during a press.
    const auto plain = key.getModifiers().withoutMouseButtons() == juce::ModifierKeys();

    if (key.getKeyCode() == juce::KeyPress::returnKey && plain)
    {
        // A selected row is not loaded yet: after a change of folder, mouseUp selects row 0
        // without loading it. Return therefore loads it before closing, so that the room keeps
        // what was picked.
        if (selectedRow >= 0 && selectedRow < (int)entries.size())
            load (selectedRow);

        if (isVisible())
            close();
    }
    else if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        if (isVisible())
            revertAndClose();
        else
            loadedWhileBrowsing = false;
    }
    else if ((key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey) && plain &&
             !entries.empty())
    {
        // Steps from the loaded row and stops at the ends: with 5 rows, down at row 4 loads row 4
        // again. Without a current row either arrow loads row 0.
        const auto i = currentIndex();
        const auto step = key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1;
        load (i < 0 ? 0 : juce::jlimit (0, (int)entries.size() - 1, i + step));
    }

    // True also for keys that do nothing here, so they go no further up the component tree.
    return true;
}

void PresetRoom::mouseUp (const juce::MouseEvent& event)
{
    if (event.eventComponent == &sourceSwitch)
    {
        const auto point = event.getEventRelativeTo (&sourceSwitch).getPosition();

        for (int i = 0; i < 2; ++i)
        {
            // A press on the segment already shown changes nothing, so the scroll position and the
            // selection stay.
            if (i == listSource || !sourceSegment (i).contains (point))
                continue;

            listSource = i;
            listScroller.setViewPosition (0, 0);
            rebuildList();
            sourceSwitch.repaint();

            // The loaded preset is not in this list, so the first row is marked for Return but not
            // loaded; looking into the other folder leaves the session alone. This has to follow
            // rebuildList, which clears the selection.
            if (currentIndex() == -1 && !entries.empty())
                selectedRow = 0;

            repaintBrowsing();
            return;
        }
    }
    else if (event.eventComponent == &sortTabs)
    {
        const auto point = event.getEventRelativeTo (&sortTabs).getPosition();

        for (int i = 0; i < 3; ++i)
        {
            // Each target reaches 8 pixels past its label on both sides, half the gap, so
            // neighbouring targets meet without overlapping.
            if (sortTab (i).withX (sortTab (i).getX() - 8).withWidth (sortTab (i).getWidth() + 16).contains (point))
            {
                sortMode = i;
                rebuildList();
                sortTabs.repaint();
                return;
            }
        }
    }
}

void PresetRoom::visibilityChanged()
{
    // Covers the case where the room is hidden directly rather than through close.
    if (!isShowing())
        processor.tempoOverride.exchange (0.0);
}

void PresetRoom::fitListColumn()
{
    // Lets the column end at the room's middle but keeps it at least 360 wide. Starting at 48, it
    // gets 552 in a room 1200 wide, and 360 in one 700 wide. Its left edge is read from the last
    // layout, so a layout must have run before.
    const auto w = std::max (360, getWidth() / 2 - getLocalPoint (&listColumn, juce::Point<int>()).x);

    if (w != listColumn.getWidth())
    {
        klomui::Placed{&listColumn}.width (klomui::Size::fixed (w));
        klomui::layout (*this);
    }
}

void PresetRoom::resized()
{
    // Goes first because fitListColumn and layoutScreen measure where it put the components.
    klomui::layout (*this);
    fitListColumn();
    listScroller.fitContent();
    layoutScreen();
}

void PresetRoom::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void PresetRoom::actionListenerCallback (const juce::String&)
{
    // The message's text is not looked at: each message refreshes the room, and none does while it
    // is hidden.
    if (!isVisible())
        return;

    repaintBrowsing();

    // The edits were saved or replaced, so their row goes. A session that turns dirty while the
    // room shows gets no such row here.
    if (hasUnsaved && !processor.isDirty())
    {
        hasUnsaved = false;
        rebuildList();
    }

    previewTempo();
    exportButton.setEnabled (hasLoadedFile());
}

//==============================================================================
juce::Rectangle<float> PresetRoom::planeOfView (juce::Rectangle<float> fieldSize, juce::Rectangle<float> view)
{
    // Cuts the longer side and keeps the centre. A 2000 x 1000 field has aspect 2, so a view of
    // 100 x 50 becomes about 88.9 x 50. A square field with a view of 100 x 100 keeps the width
    // and gets a height of 56.25. The field's height must not be 0, which layoutScreen checks.
    const auto aspect = fieldSize.getWidth() / fieldSize.getHeight();
    const auto w = aspect > roomPlaneAspect ? view.getWidth() * roomPlaneAspect / aspect : view.getWidth();
    const auto h = aspect > roomPlaneAspect ? view.getHeight() : view.getHeight() * aspect / roomPlaneAspect;
    return juce::Rectangle<float> (w, h).withCentre (view.getCentre());
}

void PresetRoom::layoutScreen()
{
    const auto left = getLocalArea (&listColumn, listColumn.getLocalBounds()).getRight() + 16;
    const auto top = header.getBottom();
    // Leaves the header's height free at the bottom as well: a room 800 high with a header of 72
    // gives a stage of 656. The bounds are set before the playfield is asked, so they hold even
    // without one.
    screen.setBounds (left, top, std::max (0, getWidth() - left), std::max (0, getHeight() - 2 * top));

    if (!mainFieldView)
        return;

    const auto [fieldSize, view] = mainFieldView();

    // Without a size there are no proportions to work from, so the plane stays as it was.
    if (fieldSize.getWidth() <= 0.0f || fieldSize.getHeight() <= 0.0f || view.getWidth() <= 0.0f ||
        view.getHeight() <= 0.0f)
        return;

    screen.setPlaneRect (planeOfView (fieldSize, view));
}

//==============================================================================
double PresetRoom::overrideTempo (double bpm) { return juce::jlimit (20.0, 400.0, bpm > 0.0 ? bpm : 120.0); }

void PresetRoom::previewTempo()
{
    const auto file = loadedFile();
    // No file, or one without a tempo, counts as 0, which overrideTempo turns into 120; a stored
    // 15 becomes 20. So the override set here is above 0, unlike the 0 that leaving the room sets.
    const auto bpm = file.existsAsFile() ? presetInfo (file.getFullPathName()).bpm : 0.0;
    processor.tempoOverride.exchange (overrideTempo (bpm));
}

// Reads a file again only when its modification time differs from the cached one, so a preset
// saved anew is picked up at the next request. A new cache entry starts at -1, which makes its
// first request build the preview; an empty path has time 0 and gives the preview of an invalid
// tree.
const klom::preset_preview::Preview& PresetRoom::presetInfo (const juce::String& path)
{
    // References into a std::map stay valid when others are added, so callers may hold the
    // returned preview, but a later request for the same path can change its contents.
    auto& cached = infoCache[path];
    const auto file = path.isEmpty() ? juce::File() : juce::File (path);
    const auto modified = path.isEmpty() ? (juce::int64)0 : file.getLastModificationTime().toMilliseconds();

    if (modified != cached.modifiedMs)
    {
        cached.modifiedMs = modified;
        const auto tree = path.isEmpty() ? juce::ValueTree() : klom::readPresetFile (file);
        cached.preview = klom::preset_preview::build (tree.getChildWithName (klom::IDs::SURFACE));
    }

    return cached.preview;
}

int PresetRoom::starsOf (const Entry& entry) const { return klom::preset_ratings::starsOf (ratings, entry.path); }

void PresetRoom::setStars (const Entry& entry, int stars)
{
    // The returned tree replaces the old one whole, since it may also hold ratings written by
    // other editors.
    ratings = klom::preset_ratings::change (ratingsFile, entry.path, stars);

    // Of the three orders only LIKED depends on stars. The rebuild empties entries, so an entry
    // that refers into them must not be used after it.
    if (sortMode == 2)
        rebuildList();
}

juce::String PresetRoom::tempoText (double bpm)
{
    // Negated so that NaN, for which every such comparison is false, gives an empty text too.
    if (!(bpm > 0.0))
        return {};

    const auto whole = std::round (bpm);
    // Within 0.05 of a whole number the decimals are dropped: 119.96 reads "120 BPM", while 119.9
    // keeps its decimal.
    const auto number = std::abs (bpm - whole) <= 0.05 ? juce::String ((juce::int64)whole) : juce::String (bpm, 1);
    return number + " BPM";
}

juce::String PresetRoom::captionText()
{
    const auto file = loadedFile();

    if (!file.existsAsFile())
        return {};

    // With unsaved edits the counts come from the preview made in open, and the tempo is left out
    // further down.
    const auto& p = hasUnsaved ? currentPreview : presetInfo (file.getFullPathName());
    auto text = file.getFileNameWithoutExtension().toUpperCase();

    if (hasUnsaved)
        text << "*" << separator() << "UNSAVED CHANGES";

    const auto count = (int)p.instruments.size();
    text << separator() << count << (count == 1 ? " INSTRUMENT" : " INSTRUMENTS");
    text << separator() << p.pads << (p.pads == 1 ? " PAD" : " PADS");

    if (const auto tempo = tempoText (p.bpm); !hasUnsaved && tempo.isNotEmpty())
        text << separator() << "ORIGINAL TEMPO " << tempo;

    return text;
}
