/*
 * Checks the sample browser at two levels: its static helpers on hand-made values, then a live
 * browser on a real instance. The live tests share one fixture, which writes sample files under a
 * temporary root, waits for the index scan to end and then builds the browser. Actions enter
 * through the same handlers that clicks, keys, drops and menu choices use, and results are read
 * from the browser's own fields, the instance's index, types and dice source, or the disk. Scans
 * and some callbacks finish later, so those steps pump the message loop before they check. File
 * dialogs and the file manager are replaced by handlers that answer or record at once.
 */
#include "plugin/editor/library/SampleBrowser.h"
#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/library/SampleItemMenu.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/library/SampleIndex.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/FileDialog.h"

#include "ui_toolkit/look/WrappedText.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* The sample browser: its list, search, layout, clicks, keys, drags, dice,
   item menu, folder list and dropped files, on a real instance whose data
   roots lie in a temporary folder. Sample files are small stand-ins: the
   index takes files by their extension. */

namespace sample_browser_test
{
using Item = SampleBrowser::Item;
using Section = SampleBrowser::Section;

// Makes a one-byte file. The parent folders come first, because a file cannot be created in a
// folder that does not exist yet.
void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

// Builds a sample without touching the disk: the path marks the item as a sample, and the sorting
// and layout checks need no file behind it.
Item sampleItem (const juce::String& name)
{
    Item item;
    item.name = name;
    item.file = "/s/" + name + ".wav";
    return item;
}

TEST (SampleBrowserPure, SearchWordsTitlesAndNaturalOrder)
{
    struct Case
    {
        const char* search;
        bool found;
    };

    const auto name = SampleBrowser::shownName ("Kick_808-Hard");
    EXPECT_EQ (name, "Kick 808 Hard");

    // Each word must occur somewhere in the name, in whatever order and case, so "808 kick" finds
    // "Kick 808 Hard". Blanks give no words and so match. "kick_808" fails because the underscore
    // was turned into a blank in the shown name but stays part of the search word.
    for (const auto& c : std::initializer_list<Case>{{"808 kick", true},
                                                     {"KICK", true},
                                                     {"hard  808", true},
                                                     {"   ", true},
                                                     {"kick 909", false},
                                                     {"kick_808", false}})
        EXPECT_EQ (SampleBrowser::matchesSearch (name, SampleBrowser::searchWords (c.search)), c.found) << c.search;

    EXPECT_EQ (SampleBrowser::resultTitle (0), "No sample matches");
    EXPECT_EQ (SampleBrowser::resultTitle (1), "1 sample");
    EXPECT_EQ (SampleBrowser::resultTitle (12), "12 samples");

    // The search's prepared names find a word exactly where the framework's case-blind search does.
    const juce::String names[] = {"Kick 808 Hard", juce::CharPointer_UTF8 ("\xc3\x84rger Kick"),
                                  juce::CharPointer_UTF8 ("Stra\xc3\x9f"
                                                          "e"),
                                  juce::CharPointer_UTF8 ("\xc3\x89lan \xce\xa3")};
    // The "Stra..." name above is written as two literals because a hex escape takes all the hex
    // digits that follow it: an "e" straight after \x9f would become part of the escape. The words
    // below mix case in and outside ASCII, and "X" occurs in none of the names.
    const juce::String words[] = {"kick",
                                  "808 h",
                                  "X",
                                  juce::CharPointer_UTF8 ("\xc3\xa4RGER"),
                                  "STRASSE",
                                  juce::CharPointer_UTF8 ("\xc3\x9f"),
                                  juce::CharPointer_UTF8 ("\xc3\xa9L"),
                                  juce::CharPointer_UTF8 ("\xcf\x83"),
                                  "e"};

    // Nine words are tried on four names, and the expected answer is computed by
    // containsIgnoreCase instead of written down. The folded search may therefore differ neither
    // way: no extra hits and no lost ones, whatever the framework makes of letters such as the
    // sharp s.
    for (const auto& name : names)
        for (const auto& word : words)
            EXPECT_EQ (SampleNameSearch::fold (name).find (SampleNameSearch::fold (word)) != std::string::npos,
                       name.containsIgnoreCase (word))
                << name << " / " << word;

    std::vector<Item> items{sampleItem ("Snare 10"), sampleItem ("snare 3"), sampleItem ("Snare 2"),
                            sampleItem ("Clap")};
    // The numbers compare by value and case is ignored, so 2, 3, 10 come out in that order
    // although "Snare 10" would precede "Snare 2" as plain text and "snare 3" starts in lower
    // case.
    SampleBrowser::sortByName (items);
    EXPECT_EQ (items[0].name, "Clap");
    EXPECT_EQ (items[1].name, "Snare 2");
    EXPECT_EQ (items[2].name, "snare 3");
    EXPECT_EQ (items[3].name, "Snare 10");
}

TEST (SampleBrowserPure, TilesAndLinesAreLaidOutByTheViewportsWidth)
{
    // An empty title takes no height, so the first row of this section starts at y 0.
    Section samples{{}, {sampleItem ("a"), sampleItem ("b"), sampleItem ("c"), sampleItem ("d")}};
    int height = 0;

    struct Case
    {
        int width;
        int columns;
    };

    // 194 is the narrowest width with two columns: two tiles of 90, a gap of 6 and the 8 px at the
    // right that stay free. One pixel less gives a single column, and a width too small for even
    // one tile still gives 1, so a division by the column count is possible.
    for (const auto& c : std::initializer_list<Case>{{300, 3}, {194, 2}, {193, 1}, {5, 1}})
        EXPECT_EQ (SampleBrowser::columnsFor (c.width, false), c.columns) << c.width;

    // Tiles at width 300: 8 px stay free, and two gaps of 6 leave 280 for three columns, so each
    // tile is 93 wide and the second starts at 99. Rows are 66 high plus a gap of 6, which puts
    // the fourth tile at y 72. The height counts the gap after the last row too: 2 * 72 = 144.
    auto bounds = SampleBrowser::layoutItems ({samples}, 300, false, height);
    ASSERT_EQ (bounds.size(), 4u);
    EXPECT_EQ (bounds[0], juce::Rectangle<int> (0, 0, 93, 66));
    EXPECT_EQ (bounds[1], juce::Rectangle<int> (99, 0, 93, 66));
    EXPECT_EQ (bounds[3], juce::Rectangle<int> (0, 72, 93, 66));
    EXPECT_EQ (height, 144);

    // Lines instead of tiles: 28 high with a gap of 2, so the second starts at 30 and four take
    // 120. The width does not shrink below 120, even in a viewport of 60.
    bounds = SampleBrowser::layoutItems ({samples}, 60, true, height);
    EXPECT_EQ (bounds[1], juce::Rectangle<int> (0, 30, 120, 28));
    EXPECT_EQ (height, 120);

    // A root section of two folders and the add tile, with a title above another section.
    Item folderA, folderB, add;
    folderA.folder = "/s/A";
    folderB.folder = "/s/B";
    add.isAddTile = true;
    bounds = SampleBrowser::layoutItems ({Section{{}, {folderA, folderB, add}}}, 300, false, height);
    // The add tile does not take the free third column beside the two folders. It starts a row of
    // its own below them at 72 and spans the usable 292 px. The total is 72 + 40 + 6 = 118.
    EXPECT_EQ (bounds[2], juce::Rectangle<int> (0, 72, 292, 40));
    EXPECT_EQ (height, 118);

    bounds = SampleBrowser::layoutItems ({Section{"Title", {folderA}}, samples}, 300, true, height);
    // The title takes 18 px above its first line. The next section has no title, so it follows
    // directly after that line and its gap: 18 + 28 + 2 = 48.
    EXPECT_EQ (bounds[0].getY(), 18);
    EXPECT_EQ (bounds[1].getY(), 48);
}

TEST (SampleBrowserPure, ALongLocationKeepsItsEnd)
{
    const auto font = klomui::font (klomui::Text::caption, false);
    const juce::String path = "/home/someone/Music/Sample packs/Drums/Acoustic/Rooms/Kit 4";
    const auto shown = SampleBrowser::shortenedLocation (path, font, 120);
    EXPECT_TRUE (shown.startsWith ("...")) << shown;
    EXPECT_TRUE (path.endsWith (shown.substring (3))) << shown;
    // The width is rounded up before the comparison, so a text that is a fraction of a pixel too
    // wide counts as too wide.
    EXPECT_LE ((int)std::ceil (font.getStringWidthFloat (shown)), 120);
    EXPECT_EQ (SampleBrowser::shortenedLocation ("Your folders", font, 500), "Your folders");
    // No room at all: the shortening ends at "..." instead of going round for ever.
    EXPECT_EQ (SampleBrowser::shortenedLocation (path, font, 0), "...");
    // A text that is short to begin with gets no exception: with no room it becomes "..." as well.
    EXPECT_EQ (SampleBrowser::shortenedLocation ("Home", font, 0), "...");
}

TEST (SampleBrowserPure, TheItemMenuOffersWhatTheItemAllows)
{
    // Turns each entry into one comparable text: the id, "-" when disabled, "*" when ticked, a
    // blank, then the label. "100* KICK" is thus the enabled, ticked entry with id 100, and "-1-
    // ..." is a disabled line with id -1.
    const auto texts = [] (const sample_menu::Facts& facts)
    {
        juce::StringArray all;

        for (const auto& entry : sample_menu::entriesFor (facts))
            all.add (juce::String (entry.id) + (entry.enabled ? "" : "-") + (entry.ticked ? "*" : "") + " " +
                     entry.text);

        return all;
    };

    sample_menu::Facts kick;
    kick.header = "Kick 808.wav";
    kick.isSample = true;
    kick.targets = 1;
    kick.typeWord = "kick";
    kick.typeOrigin = 1;
    // With a type guessed from the name, reading it from the name again would change nothing, so
    // that entry is disabled while removing the type is offered.
    auto entries = texts (kick);
    EXPECT_EQ (entries[1], "-1- Type: KICK (from its name)");
    EXPECT_TRUE (entries.contains ("100* KICK"));
    EXPECT_TRUE (entries.contains ("115 SAMPLES"));
    EXPECT_FALSE (entries.joinIntoString ("|").containsIgnoreCase ("OTHER"));
    EXPECT_TRUE (entries.contains ("3 Remove the type"));
    EXPECT_TRUE (entries.contains ("4- Read the type from its name"));
    EXPECT_EQ (entries[entries.size() - 1], "2 Show in the file manager");

    // The reverse case: once the type has been removed there is nothing left to remove, but
    // reading it from the name can bring it back.
    kick.typeWord = {};
    kick.typeOrigin = 4;
    entries = texts (kick);
    EXPECT_EQ (entries[1], "-1- No type (removed)");
    EXPECT_TRUE (entries.contains ("3- Remove the type"));
    EXPECT_TRUE (entries.contains ("4 Read the type from its name"));

    kick.targets = 3;
    // With more than one target the second line gives the number of samples instead of a type, as
    // the picked samples need not share one.
    EXPECT_EQ (texts (kick)[1], "-1- Applies to the 3 picked samples");

    sample_menu::Facts sub;
    sub.header = "Kicks";
    sub.isFolder = true;
    // State 2 means fully selected for the dice, so the entry offers to deselect. State 1, used
    // for the root further down, is a partial selection and still offers to select.
    sub.diceState = 2;
    sub.parentName = "Drums";
    entries = texts (sub);
    EXPECT_TRUE (entries.contains ("7 Deselect it (and its subfolders) for the dice"));
    EXPECT_TRUE (entries.contains ("11 Select all in \"Drums\" (this level)"));
    EXPECT_FALSE (entries.joinIntoString ("|").contains ("Relink"));

    // A root has no level of siblings under a parent folder, so the "this level" entry goes away
    // even though parentName is still set from the copy. Relinking is offered here, where the root
    // is missing.
    sample_menu::Facts root = sub;
    root.isRoot = true;
    root.missing = true;
    root.removable = true;
    root.diceState = 1;
    entries = texts (root);
    EXPECT_TRUE (entries.contains ("7 Select it (and its subfolders) for the dice"));
    EXPECT_FALSE (entries.joinIntoString ("|").contains ("this level"));
    EXPECT_TRUE (entries.contains ("5 Relink... (find where the folder is now)"));
    EXPECT_TRUE (entries.contains ("1 Remove from the browser (the folder stays on your computer)"));

    root.removable = false;
    EXPECT_FALSE (texts (root).joinIntoString ("|").contains ("Remove from the browser"));
}

TEST (SampleBrowserPure, DroppedFilesGetAFreeFolderAndFreeNames)
{
    vq_test::TemporaryFolder temp;
    const auto imported = temp.folder.getChildFile ("Imported Samples");
    EXPECT_EQ (SampleBrowser::droppedSamplesFolder (imported), imported.getChildFile ("Dropped samples"));

    // The first name has no number and the count then starts at 2, so with both of these taken the
    // next free name ends in 3.
    imported.getChildFile ("Dropped samples").createDirectory();
    imported.getChildFile ("Dropped samples 2").createDirectory();
    EXPECT_EQ (SampleBrowser::droppedSamplesFolder (imported), imported.getChildFile ("Dropped samples 3"));

    // Takes the remaining numbers. The search for a free name stops at 999 and returns that folder
    // although it exists, so callers must expect a folder that already holds files.
    for (int n = 3; n <= 999; ++n)
        imported.getChildFile ("Dropped samples " + juce::String (n)).createDirectory();

    EXPECT_EQ (SampleBrowser::droppedSamplesFolder (imported), imported.getChildFile ("Dropped samples 999"));

    const auto target = imported.getChildFile ("Dropped samples");
    // Without a clash the name is kept. Otherwise a number goes before the extension, starting at
    // 2, and counts up past the names already taken, so an existing file is not overwritten.
    EXPECT_EQ (SampleBrowser::freeCopyTarget (target, "Kick.wav"), target.getChildFile ("Kick.wav"));
    touch (target.getChildFile ("Kick.wav"));
    EXPECT_EQ (SampleBrowser::freeCopyTarget (target, "Kick.wav"), target.getChildFile ("Kick (2).wav"));
    touch (target.getChildFile ("Kick (2).wav"));
    EXPECT_EQ (SampleBrowser::freeCopyTarget (target, "Kick.wav"), target.getChildFile ("Kick (3).wav"));
}

/** An instance with factory samples, "Dice Picks" and one user folder, and a
    browser on it, 300 px wide. */
struct BrowserWorld : ::testing::Test
{
    // The order matters: the files must be on disk before the crate is added and scanned, and the
    // scan must be over before the browser is built and first refreshed, or the counts and lists
    // would depend on timing.
    void SetUp() override
    {
        processor = klom_test::createInstance();
        ASSERT_NE (processor, nullptr);
        factory = klom::factorySamplesFolder();
        userData = klom::userDataFolder();
        crate = roots.temp.folder.getChildFile ("Crate");

        // The same words occur in the factory folder and in the crate ("Kick 808", "Snare 1"), so
        // a search shows by its hits which scope it looked in.
        touch (factory.getChildFile ("Drums/Kick_808-Hard.wav"));
        touch (factory.getChildFile ("Drums/Snare 1.wav"));
        touch (userData.getChildFile ("Dice Picks/picked.wav"));

        // Twenty numbered samples are more than the 16 that can be picked at once, and their
        // numbers go past 9, so natural and plain text order differ.
        for (int i = 1; i <= 20; ++i)
            touch (crate.getChildFile ("Snare " + juce::String (i) + ".wav"));

        touch (crate.getChildFile ("Sub/Kick 808 Soft.wav"));
        touch (crate.getChildFile ("Sub/Deep/Tom.wav"));
        // Has no sample extension, so it must not show up in the counts: the crate counts 22, not
        // 23.
        crate.getChildFile ("notes.txt").replaceWithText ("not a sample");

        ASSERT_TRUE (processor->sampleIndex.addFolder (crate));
        // 2 factory samples, 1 in "Dice Picks" and 22 in the crate (20 snares, the kick and the
        // tom in the subfolders).
        waitForIndex (25);

        browser = std::make_unique<SampleBrowser> (*processor);
        // The size is set before the refresh because the number of columns and the item bounds,
        // which the clicks aim at, follow from the width.
        browser->setBounds (0, 0, 300, 600);
        // Keeps each notice in order, empty ones included, so a test can check both the texts and
        // how many were sent.
        browser->onNotice = [this] (const juce::String& text) { notices.add (text); };
        browser->refresh();
    }

    // The dialog handler is global and may hold references to locals of the finished test, so it
    // is taken out first. The browser was built on the processor and goes before it.
    void TearDown() override
    {
        klomui::setFileDialogHandler ({});
        browser.reset();
        processor.reset();
    }

    // Waits until the scan thread has stopped and the index holds exactly this many entries. Both
    // are needed: a count alone could be met halfway through a scan, and a stopped thread alone
    // could belong to the state before it. On failure the message gives the count reached.
    void waitForIndex (size_t entries)
    {
        ASSERT_TRUE (vq_test::pumpUntil (
            [&] {
                return !processor->sampleIndex.isThreadRunning() &&
                       processor->sampleIndex.copyEntries().size() == entries;
            }))
            << processor->sampleIndex.copyEntries().size();
    }

    /** Items as "kind name" texts, in flat order. */
    juce::StringArray listed() const
    {
        juce::StringArray names;

        // The add tile is tested first and gets no count. The kinds 1 and 2 come before the sample
        // test, as they are the FACTORY and USER tiles. Other folders end in their sample count,
        // so the crate reads "f Crate 22".
        for (const auto* item : browser->allItems())
            names.add ((item->isAddTile    ? "a "
                        : item->kind == 1  ? "F "
                        : item->kind == 2  ? "U "
                        : item->isSample() ? "s "
                                           : "f ") +
                       item->name + (item->isFolder() && !item->isAddTile ? " " + juce::String (item->count) : ""));

        return names;
    }

    juce::StringArray titles() const
    {
        juce::StringArray all;

        for (const auto& section : browser->sections)
            all.add (section.title);

        return all;
    }

    /** Typing: the field's change callback runs on the next message, so it is run here. */
    void search (const juce::String& text)
    {
        browser->searchField.setText (text, false);
        browser->searchField.onTextChange();
    }

    // Clicks the centre of the item's laid-out rectangle, so the browser has to find the item by
    // position as it does for a real mouse. The bounds must be up to date, which a refresh sees
    // to.
    void click (int index, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        ASSERT_LT (index, (int)browser->itemBounds.size());
        browser->itemClicked (browser->itemBounds[(size_t)index].getCentre(), mods);
    }

    // The position in flat order across the sections, which is also the index into itemBounds. The
    // first item with the name counts, and -1 means there is none.
    int indexOf (const juce::String& name) const
    {
        const auto items = browser->allItems();

        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->name == name)
                return (int)i;

        return -1;
    }

    // Goes to the crate directly instead of through a click, so picks and the anchor are left as
    // they were. The refresh is needed because setting the field alone does not rebuild the list.
    void openCrate()
    {
        browser->currentFolder = crate.getFullPathName();
        browser->refresh();
    }

    // Declared first, so it exists before SetUp asks for the data folders and is destroyed after
    // the processor and the browser.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<SampleBrowser> browser;
    juce::File factory, userData, crate;
    juce::StringArray notices;
};

TEST_F (BrowserWorld, RootsHomeAndFoldersFromTheIndexAndTheDisk)
{
    // The root list: "Imported Samples" (built-in, missing on disk, so left
    // out of the index's existing roots), the crate and the add tile.
    EXPECT_EQ (listed(), juce::StringArray ({"f Crate 22", "a ADD OR DROP SOUNDFILES"}));
    EXPECT_EQ (browser->locationText(), "Your folders");
    EXPECT_FALSE (browser->folderDiceBox.isVisible());

    openCrate();
    EXPECT_TRUE (browser->folderDiceBox.isVisible());
    auto items = listed();
    // One subfolder and 20 samples. The folder comes first with a count that includes deeper
    // levels (the kick and Deep/Tom), and folders and samples form two sections.
    ASSERT_EQ (items.size(), 21);
    EXPECT_EQ (items[0], "f Sub 2");
    EXPECT_EQ (items[1], "s Snare 1");
    EXPECT_EQ (browser->sections.size(), 2u);

    // A folder outside every root is read from the disk: hidden folders left out, counts 0.
    const auto session = userData.getChildFile ("Session Samples");
    touch (session.getChildFile ("Snare 10.wav"));
    touch (session.getChildFile ("Snare 2.wav"));
    touch (session.getChildFile (".hidden/x.wav"));
    touch (session.getChildFile ("Loops/l.wav"));
    browser->currentFolder = session.getFullPathName();
    browser->refresh();
    // "Snare 2" before "Snare 10" shows that a list read from the disk gets the same natural order
    // as one from the index. Loops holds a sample but counts 0, since the index has no entries for
    // it.
    EXPECT_EQ (listed(), juce::StringArray ({"f Loops 0", "s Snare 2", "s Snare 10"}));

    browser->currentFolder = session.getChildFile ("Loops").getFullPathName();
    session.getChildFile ("Loops/l.wav").deleteFile();
    browser->refresh();
    EXPECT_EQ (titles(), juce::StringArray ({"No sample in this folder"}));

    // A vanished folder: back to the top level.
    session.getChildFile ("Loops").deleteRecursively();
    browser->refresh();
    EXPECT_TRUE (browser->currentFolder.isEmpty());

    browser->setScope (SampleBrowser::home);
    // The USER tile counts the 22 samples of the crate. The one in "Dice Picks" is in the index
    // too but is not part of this number.
    EXPECT_EQ (listed(), juce::StringArray ({"F FACTORY 2", "U USER 22"}));
    EXPECT_FALSE (browser->upButton.isEnabled());
    EXPECT_FALSE (browser->refreshButton.isVisible());
    EXPECT_EQ (browser->locationText(), "Home");

    browser->setScope (SampleBrowser::factory);
    EXPECT_EQ (browser->currentFolder, factory.getFullPathName());
    EXPECT_EQ (listed(), juce::StringArray ({"f Drums 2"}));
    EXPECT_EQ (browser->locationText(), "Factory");
    browser->currentFolder = factory.getChildFile ("Drums").getFullPathName();
    browser->refresh();
    EXPECT_EQ (browser->locationText(), "Factory/Drums");
}

TEST_F (BrowserWorld, SearchesFollowTheScope)
{
    struct Case
    {
        int scope;
        const char* words;
        juce::StringArray items;
        const char* title;
        const char* location;
    };

    const Case cases[] = {
        {SampleBrowser::folders, "808 kick", {"s Kick 808 Soft"}, "1 sample", "Searching your folders"},
        {SampleBrowser::factory, "808 kick", {"s Kick 808 Hard"}, "1 sample", "Searching the factory samples"},
        {SampleBrowser::home,
         "808 KICK",
         {"s Kick 808 Hard", "s Kick 808 Soft"},
         "2 samples",
         "Searching all the samples"},
        {SampleBrowser::folders, "kick 909", {}, "No sample matches", "Searching your folders"},
        {SampleBrowser::folders,
         "snare 1",
         {"s Snare 1", "s Snare 10", "s Snare 11", "s Snare 12", "s Snare 13", "s Snare 14", "s Snare 15", "s Snare 16",
          "s Snare 17", "s Snare 18", "s Snare 19"},
         "11 samples",
         "Searching your folders"},
    };

    for (const auto& c : cases)
    {
        // Each case starts from a cleared search, so its result cannot be left over from the scope
        // before.
        search ({});
        browser->setScope (c.scope);
        search (c.words);
        EXPECT_EQ (listed(), c.items) << c.words;
        EXPECT_EQ (titles(), juce::StringArray (c.title)) << c.words;
        EXPECT_EQ (browser->locationText(), c.location) << c.words;
    }

    // Blanks only show the clear button but start no search.
    search ({});
    search ("   ");
    EXPECT_TRUE (browser->searchText.isEmpty());
    EXPECT_TRUE (browser->clearSearchButton.isVisible());
    browser->searchField.onEscapeKey();
    EXPECT_FALSE (browser->clearSearchButton.isVisible());
    EXPECT_TRUE (browser->searchField.isEmpty());
    search ("kick");
    browser->searchField.onEscapeKey();
    // Here the field's change callback is not run by hand, so the search is dropped only when its
    // message arrives, and the test has to pump for it.
    EXPECT_TRUE (vq_test::pumpUntil ([this] { return browser->searchText.isEmpty(); }));
}

TEST_F (BrowserWorld, SearchesNarrowKeepTheOrderAndFollowTheIndex)
{
    // The search as written out: every entry of the scope, matched, then sorted.
    const auto expected = [this] (int scope, const juce::String& text)
    {
        // The closing slash keeps out a neighbour whose name merely begins like the factory
        // folder's.
        const auto inside = factory.getFullPathName() + "/";
        std::vector<Item> items;

        for (const auto& entry : processor->sampleIndex.copyEntries())
        {
            const auto path = entry.file.getFullPathName();
            const bool inFactory = path.startsWith (inside);

            if ((scope == SampleBrowser::factory && !inFactory) || (scope == SampleBrowser::folders && inFactory))
                continue;

            if (const auto name = SampleBrowser::shownName (entry.name);
                SampleBrowser::matchesSearch (name, SampleBrowser::searchWords (text)))
            {
                Item item;
                item.name = name;
                item.file = path;
                items.push_back (item);
            }
        }

        SampleBrowser::sortByName (items);
        juce::StringArray lines;

        // The path is part of the line because names repeat: "Snare 1" lies in the factory folder
        // and in the crate, and in the home scope both are listed. The two lists must agree on the
        // order of such equal names too.
        for (const auto& item : items)
            lines.add (item.name + " " + item.file);

        return lines;
    };

    const auto shown = [this]
    {
        juce::StringArray lines;

        for (const auto* item : browser->allItems())
            lines.add (item->name + " " + item->file);

        return lines;
    };

    // The sequence covers narrowing ("s" to "snare 1 1", which repeats a word), widening again
    // ("snare", and "k" at the end), words in swapped order ("e 1", "1 e") and a jump to something
    // unrelated ("KICK"). A result that wrongly builds on the one before would show at the
    // widening steps.
    const char* typed[] = {"s", "sn", "snare", "snare 1", "snare 1 1", "snare", "e 1", "1 e", "KICK", "kick 808", "k"};

    for (const int scope : {SampleBrowser::folders, SampleBrowser::home, SampleBrowser::factory})
    {
        search ({});
        browser->setScope (scope);

        for (const auto* text : typed)
        {
            search (text);
            EXPECT_EQ (shown(), expected (scope, text)) << scope << " " << text;
        }
    }

    // 11 texts in 3 scopes, 33 searches in all, share one set of prepared names: neither a new
    // text nor a change of scope prepares them again.
    EXPECT_EQ (browser->nameSearch.rebuilds, 1) << "keystrokes reuse the prepared names";

    // A new scan is searched at once; peaks are asked ahead only for the list's top.
    const auto tones = roots.temp.folder.getChildFile ("Tones");

    for (int i = 0; i < 300; ++i)
        touch (tones.getChildFile ("tone " + juce::String (i) + ".wav"));

    ASSERT_TRUE (processor->sampleIndex.addFolder (tones));
    // The 25 entries from SetUp and the 300 new ones.
    waitForIndex (325);
    // Taken before the search, so the difference below counts the peak jobs the 300 results cause.
    // The list of roots shown in between has folders and no samples.
    const auto jobsBefore = browser->peakCache->jobsAdded();
    search ({});
    browser->setScope (SampleBrowser::folders);
    search ("tone");
    EXPECT_EQ (browser->nameSearch.rebuilds, 2);
    EXPECT_EQ (shown(), expected (SampleBrowser::folders, "tone"));
    ASSERT_EQ (browser->itemCount(), 300);
    EXPECT_EQ (browser->peakCache->jobsAdded() - jobsBefore, SampleBrowser::peakWindow);
}

TEST_F (BrowserWorld, ClicksPickAuditionAndDeselect)
{
    openCrate();
    // The left button flag is included, as for a real click with a held key. commandModifier
    // stands for Ctrl on Linux and Windows and for Cmd on macOS.
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    const auto first = indexOf ("Snare 1");
    const auto fileAt = [this] (int i) { return browser->allItems()[(size_t)i]->file; };

    // A shift click with no anchor acts as a plain click.
    click (first, shift);
    EXPECT_EQ (browser->picked, juce::StringArray (fileAt (first)));
    EXPECT_EQ (browser->auditioning, fileAt (first));

    // The same sample again: deselected and stopped.
    click (first);
    EXPECT_TRUE (browser->picked.isEmpty());
    EXPECT_TRUE (browser->anchorFile.isEmpty());
    EXPECT_EQ (browser->anchorIndex, -1);
    EXPECT_TRUE (browser->auditioning.isEmpty());

    // Ctrl adds up to 16; the 17th shows the notice and changes nothing.
    for (int i = 0; i < 16; ++i)
        click (first + i, ctrl);

    EXPECT_EQ (browser->picked.size(), 16);
    click (first + 16, ctrl);
    EXPECT_EQ (browser->picked.size(), 16);
    EXPECT_EQ (notices, juce::StringArray ("Max 16 samples at a time"));
    EXPECT_EQ (browser->anchorIndex, first + 15);

    // Ctrl on a picked one removes it without audition.
    browser->auditioning = {};
    click (first + 3, ctrl);
    EXPECT_EQ (browser->picked.size(), 15);
    EXPECT_FALSE (browser->picked.contains (fileAt (first + 3)));
    EXPECT_TRUE (browser->auditioning.isEmpty());
    // Besides the "Max 16" notice there is now a second, empty one: removing a pick takes the
    // message back.
    EXPECT_EQ (notices.size(), 2);
    EXPECT_TRUE (notices[1].isEmpty());

    // A plain click: one pick again.
    click (first + 1);
    EXPECT_EQ (browser->picked, juce::StringArray (fileAt (first + 1)));

    // Shift over 20 samples picks the first 16 from the smaller index.
    click (first + 19, shift);
    // The anchor is at first + 1, so the range up to first + 19 spans 19 samples. The first 16 end
    // at first + 16, and the anchor moves to that last picked one, not to the one clicked.
    EXPECT_EQ (browser->picked.size(), 16);
    EXPECT_EQ (browser->picked[0], fileAt (first + 1));
    EXPECT_EQ (browser->picked[15], fileAt (first + 16));
    EXPECT_EQ (browser->anchorFile, fileAt (first + 16));
    EXPECT_EQ (notices[notices.size() - 1], "Max 16 samples at a time");

    // A folder click opens it.
    click (indexOf ("Sub"));
    EXPECT_EQ (browser->currentFolder, crate.getChildFile ("Sub").getFullPathName());
    EXPECT_EQ (listed(), juce::StringArray ({"f Deep 1", "s Kick 808 Soft"}));
}

TEST_F (BrowserWorld, KeysWalkTheList)
{
    openCrate();
    // 21 items: "Sub" at index 0 and the 20 snares after it.
    const auto n = browser->itemCount();
    const auto cols = browser->columns();
    const auto press = [this] (int code) { return browser->keyPressed (juce::KeyPress (code)); };

    // Without an anchor, up starts at the last item. From there right has nowhere to go: the key
    // still counts as handled and the anchor stays. Up then moves by one whole row of columns.
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (browser->anchorIndex, n - 1);
    EXPECT_EQ (browser->anchorFile, browser->allItems().back()->file);
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (browser->anchorIndex, n - 1);
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_EQ (browser->anchorIndex, n - 1 - cols);
    // Space is not taken, which keyPressed reports by returning false so that the key can be
    // handled elsewhere.
    EXPECT_FALSE (press (juce::KeyPress::spaceKey));

    // Right without an anchor starts at the first item, where up started at the last. Index 0 is
    // the folder "Sub", so return opens it.
    browser->anchorIndex = -1;
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (browser->anchorIndex, 0);
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    EXPECT_EQ (browser->currentFolder, crate.getChildFile ("Sub").getFullPathName());
    EXPECT_EQ (browser->anchorIndex, 0);

    // One folder up comes back with the anchor on the folder just left, then
    // to the roots, then home with the USER tile as the anchor.
    browser->oneFolderUp();
    EXPECT_EQ (browser->currentFolder, crate.getFullPathName());
    EXPECT_EQ (browser->anchorIndex, indexOf ("Sub"));
    browser->oneFolderUp();
    EXPECT_TRUE (browser->currentFolder.isEmpty());
    // The crate, the folder just left, is the first entry in the list of roots.
    EXPECT_EQ (browser->anchorIndex, 0);
    browser->oneFolderUp();
    EXPECT_EQ (browser->scope, SampleBrowser::home);
    // Home lists FACTORY at 0 and USER at 1. Going up once more from home changes nothing.
    EXPECT_EQ (browser->anchorIndex, 1);
    browser->oneFolderUp();
    EXPECT_EQ (browser->scope, SampleBrowser::home);

    // From a folder inside the factory folder: the factory folder, then home on tile 0.
    browser->setScope (SampleBrowser::factory);
    browser->currentFolder = factory.getChildFile ("Drums").getFullPathName();
    browser->refresh();
    browser->oneFolderUp();
    EXPECT_EQ (browser->currentFolder, factory.getFullPathName());
    browser->oneFolderUp();
    EXPECT_EQ (browser->scope, SampleBrowser::home);
    EXPECT_EQ (browser->anchorIndex, 0);

    // An empty list takes no keys.
    search ("nothing like this");
    // A search without hits still shows a section for its title, so the sections are removed as
    // well to get a list with nothing in it.
    browser->sections.clear();
    EXPECT_FALSE (press (juce::KeyPress::downKey));
}

TEST_F (BrowserWorld, DragsCarrySampleFilesOrAFolder)
{
    const auto many = roots.temp.folder.getChildFile ("Many");

    // The numbers are padded to two digits, so t00 to t39 have one order whether compared as text
    // or by number, and the checks can name the 1st and the 16th file.
    for (int i = 0; i < 40; ++i)
        touch (many.getChildFile ("t" + juce::String (i).paddedLeft ('0', 2) + ".wav"));

    const auto empty = roots.temp.folder.getChildFile ("Only folders");
    // The sample lies one level down, so the folder has none directly in it. Dragging such a
    // folder gives a description of the folder itself instead of a list of files.
    touch (empty.getChildFile ("inner/x.wav"));

    browser->currentFolder = roots.temp.folder.getFullPathName();
    browser->refresh();

    const auto manyFiles = klom::drag::sampleFiles (browser->dragDescriptionOf (indexOf ("Many")));
    // A dragged folder carries at most 16 of its 40 samples, the same limit as for picks, taken
    // from the start of its list.
    ASSERT_EQ (manyFiles.size(), 16);
    EXPECT_EQ (manyFiles[0], many.getChildFile ("t00.wav").getFullPathName());
    EXPECT_EQ (manyFiles[15], many.getChildFile ("t15.wav").getFullPathName());
    EXPECT_EQ (browser->dragDescriptionOf (indexOf ("Only folders")).toString(),
               "sample-folder:" + empty.getFullPathName());

    // Opening the folder queues its untyped files for a type reading, in list order.
    browser->currentFolder = many.getFullPathName();
    browser->refresh();
    const auto waiting = processor->sampleTypes.pendingTypeRequests();
    ASSERT_EQ (waiting.size(), 40);
    EXPECT_EQ (waiting[0], many.getChildFile ("t00.wav").getFullPathName());
    EXPECT_EQ (waiting[39], many.getChildFile ("t39.wav").getFullPathName());

    openCrate();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    const auto first = indexOf ("Snare 1");
    // Picked in the order 5, 2, 0, but the drag of any one of them carries all three in list
    // order.
    click (first + 5, ctrl);
    click (first + 2, ctrl);
    click (first, ctrl);
    const auto three = klom::drag::sampleFiles (browser->dragDescriptionOf (first + 2));
    ASSERT_EQ (three.size(), 3);
    EXPECT_EQ (three[0], browser->allItems()[(size_t)first]->file);
    EXPECT_EQ (three[2], browser->allItems()[(size_t)first + 5]->file);

    // An unpicked sample becomes the only pick.
    const auto one = klom::drag::sampleFiles (browser->dragDescriptionOf (first + 7));
    EXPECT_EQ (one, juce::StringArray (browser->allItems()[(size_t)first + 7]->file));
    EXPECT_EQ (browser->picked, one);
    EXPECT_EQ (browser->anchorIndex, first + 7);

    // The pictures: 81 x 41, the plate's alpha at 0.66 of full, the count's
    // cross in the middle brighter than the plate.
    const auto single = browser->makeItemDragImage (*browser->allItems()[(size_t)first + 7]);
    const auto counted = SampleBrowser::makeCountDragImage (3);

    // 168 is 0.66 * 255 = 168.3 without its fraction, read at the middle of the left edge. The
    // corner pixel must be more transparent than the plate.
    for (const auto& image : {single, counted})
    {
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (81, 41));
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (2, 20).getAlpha(), (juce::uint8)168);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() < 168, true);
    }

    float brightest = 0.0f;

    for (int y = 10; y < 31; ++y)
        for (int x = 20; x < 61; ++x)
            brightest = juce::jmax (brightest, counted.getPixelAt (x, y).getBrightness());

    // Compares the middle area with a plate pixel near the left edge, away from the count. The
    // margin of 0.1 keeps slight shading of the plate from passing as a drawn count.
    EXPECT_GT (brightest, counted.getPixelAt (4, 20).getBrightness() + 0.1f) << "the count is drawn";
}

TEST_F (BrowserWorld, TheFolderListFileAndItsEdits)
{
    const auto listFile = userData.getChildFile ("sampleFolders.txt");
    const auto second = roots.temp.folder.getChildFile ("Second");
    const auto third = roots.temp.folder.getChildFile ("Third");
    second.createDirectory();
    third.createDirectory();

    EXPECT_TRUE (processor->sampleIndex.addFolder (second));
    // A folder that is already listed is refused, and so is one that does not exist. Neither
    // refusal may change the file, which holds one path per line, joined by CR LF with none at the
    // end.
    EXPECT_FALSE (processor->sampleIndex.addFolder (second));
    EXPECT_FALSE (processor->sampleIndex.addFolder (roots.temp.folder.getChildFile ("none")));
    EXPECT_EQ (listFile.loadFileAsString(), crate.getFullPathName() + "\r\n" + second.getFullPathName());

    // Relink in place; to a folder already listed the list stays.
    EXPECT_TRUE (browser->relinkTo (second.getFullPathName(), third));
    EXPECT_EQ (listFile.loadFileAsString(), crate.getFullPathName() + "\r\n" + third.getFullPathName());
    // Refused because the crate is already in the list, which would then hold it twice. The next
    // call is refused because "/nowhere" is not in the list.
    EXPECT_FALSE (browser->relinkTo (third.getFullPathName(), crate));
    EXPECT_FALSE (browser->relinkTo ("/nowhere", second));

    // Takes the folder off the list only. It stays on the disk, and the crate is moved into it
    // below.
    EXPECT_TRUE (browser->removeUserFolder (third.getFullPathName()));
    EXPECT_FALSE (browser->removeUserFolder (third.getFullPathName()));
    EXPECT_EQ (listFile.loadFileAsString(), crate.getFullPathName());

    // A missing root stays listed as missing and its click asks where it went.
    waitForIndex (25);
    crate.moveFileTo (third.getChildFile ("Crate"));
    browser->refresh();
    ASSERT_EQ (browser->allItems()[0]->name, "Crate");
    EXPECT_TRUE (browser->allItems()[0]->missing);

    juce::String asked;
    juce::File startedAt;
    // Answers inside the call, so the relink is complete when click returns and the file can be
    // checked without pumping.
    klomui::setFileDialogHandler (
        [&] (const klomui::FileDialogRequest& request, klomui::FileDialogResult answer)
        {
            asked = request.title;
            startedAt = request.initial;
            answer ({third.getChildFile ("Crate")});
        });
    click (0);
    EXPECT_EQ (asked, "Where is \"Crate\" now?");
    // The dialog starts in the parent of the missing folder, which still exists.
    EXPECT_EQ (startedAt, roots.temp.folder);
    EXPECT_EQ (listFile.loadFileAsString(), third.getChildFile ("Crate").getFullPathName());
}

TEST_F (BrowserWorld, AddingAFolderPicksItForTheDice)
{
    const auto added = roots.temp.folder.getChildFile ("Added");
    touch (added.getChildFile ("a.wav"));
    // The handler reads this variable by reference, so a new value changes the answer to the next
    // dialog without installing another handler.
    juce::File answerWith = roots.temp.folder.getChildFile ("Added/a.wav");
    klomui::FileDialogRequest asked;
    klomui::setFileDialogHandler (
        [&] (const klomui::FileDialogRequest& request, klomui::FileDialogResult answer)
        {
            asked = request;
            answer ({answerWith});
        });

    // A file is no folder: nothing is added.
    browser->chooseFolder();
    EXPECT_EQ (asked.title, "Add a folder of samples");
    EXPECT_EQ (asked.kind, klomui::FileDialogRequest::Kind::chooseFolder);
    EXPECT_FALSE (processor->sampleIndex.getUserFolders().contains (added.getFullPathName()));

    answerWith = added;
    browser->chooseFolder();
    EXPECT_TRUE (processor->sampleIndex.getUserFolders().contains (added.getFullPathName()));
    // State 2 is full selection. Adding a folder through the dialog also switches the dice over to
    // sample folders, so the new folder takes effect at once.
    EXPECT_EQ (klom::diceFolderState (processor->rollSource, added.getFullPathName()), 2);
    EXPECT_EQ (processor->rollSource.mode, klom::RollSource::sampleFolders);

    // CLEAR SELECTION: saved kits, no folders.
    browser->clearSelectionClicked();
    EXPECT_EQ (processor->rollSource.mode, klom::RollSource::savedKits);
    EXPECT_TRUE (processor->rollSource.folders.isEmpty());

    // The USER tile: every user folder at once; the FACTORY tile: the factory folder.
    EXPECT_EQ (browser->diceStateOfKind (2), 0);
    browser->toggleDiceOfKind (2);
    EXPECT_EQ (browser->diceStateOfKind (2), 2);
    EXPECT_EQ (browser->diceStateOfKind (1), 0);
    // Takes the crate out again while "Added" stays selected, so the USER tile drops from 2 to 1.
    // toggleDiceFolder gives back the changed source, and saveRoll puts it in force.
    browser->saveRoll (klom::toggleDiceFolder (processor->rollSource, crate.getFullPathName()));
    EXPECT_EQ (browser->diceStateOfKind (2), 1);
    browser->toggleDiceOfKind (1);
    EXPECT_EQ (browser->diceStateOfKind (1), 2);
}

TEST_F (BrowserWorld, TypesSetFromTheMenuForEveryTarget)
{
    openCrate();
    const auto a = crate.getChildFile ("Snare 1.wav").getFullPathName();
    const auto b = crate.getChildFile ("Snare 2.wav").getFullPathName();
    int changes = 0;
    processor->sampleTypes.onChanged = [&changes] { ++changes; };

    // The id of a type entry is firstType plus the position of its word in typeWords. The choice
    // applies to all the targets in the last argument, here two, and onChanged runs once for each.
    browser->itemMenuChosen (sample_menu::firstType + sample_menu::typeWords().indexOf ("clap"), a, {}, {a, b});
    EXPECT_EQ (processor->sampleTypes.typeFor (juce::File (a)).type, "clap");
    EXPECT_EQ (processor->sampleTypes.typeFor (juce::File (b)).origin, klom::SampleTypes::setByUser);
    EXPECT_EQ (changes, 2);

    // A removed type is remembered as the user's choice, distinct from a sample that has no type
    // yet. Only then can typeFromName below undo it and guess "snare" from the name again.
    browser->itemMenuChosen (sample_menu::removeType, a, {}, {a});
    EXPECT_EQ (processor->sampleTypes.typeFor (juce::File (a)).origin, klom::SampleTypes::removedByUser);

    browser->itemMenuChosen (sample_menu::typeFromName, a, {}, {a});
    EXPECT_EQ (processor->sampleTypes.typeFor (juce::File (a)).type, "snare");
    EXPECT_EQ (processor->sampleTypes.typeFor (juce::File (a)).origin, klom::SampleTypes::guessed);

    juce::File shown;
    // Replaces the call that would open the system's file manager. It receives the folder the
    // sample lies in, not the sample.
    browser->showInFileManager = [&shown] (const juce::File& folder) { shown = folder; };
    browser->itemMenuChosen (sample_menu::showInFileManager, a, {}, {a});
    EXPECT_EQ (shown, crate);

    // Only this one, then select none.
    browser->itemMenuChosen (sample_menu::onlyThisOne, crate.getChildFile ("Sub").getFullPathName(),
                             crate.getChildFile ("Sub").getFullPathName(), {});
    EXPECT_EQ (processor->rollSource.folders, juce::StringArray (crate.getChildFile ("Sub").getFullPathName()));
    browser->itemMenuChosen (sample_menu::selectThisLevel, crate.getChildFile ("Sub").getFullPathName(),
                             crate.getChildFile ("Sub").getFullPathName(), {});
    EXPECT_EQ (klom::diceFolderState (processor->rollSource, crate.getFullPathName()), 2);
    browser->itemMenuChosen (sample_menu::selectNone, {}, crate.getFullPathName(), {});
    EXPECT_TRUE (processor->rollSource.folders.isEmpty());

    // The real menu opens on the desktop and goes again.
    const auto before = juce::Desktop::getInstance().getNumComponents();
    browser->addToDesktop (0);
    browser->setVisible (true);
    browser->showItemMenu (*browser->allItems()[(size_t)indexOf ("Snare 1")]);
    // The browser's own window already adds one to the desktop count, so only a count above before
    // + 1 shows that the menu is open. It opens asynchronously, hence the pump.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return juce::Desktop::getInstance().getNumComponents() > before + 1; }));
    // Closes the menu and takes the browser off the desktop, so neither stays open into the next
    // test.
    juce::PopupMenu::dismissAllActiveMenus();
    browser->removeFromDesktop();
}

/** A socket in the file system: it exists but no copy can read it. */
bool makeSocket (const juce::File& file)
{
    // Binding creates the file. A socket refuses to be opened as a file even for the root user,
    // for whom taking away the read permission would have no effect.
    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);

    if (fd < 0)
        return false;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = file.getFullPathName().toStdString();

    // sun_path is a short fixed array, and the path must leave room for the closing zero, hence >=
    // and not >. The zero itself is there already, because the address was value-initialised. A
    // path that is too long makes the helper return false.
    if (path.size() >= sizeof (address.sun_path))
    {
        ::close (fd);
        return false;
    }

    std::copy (path.begin(), path.end(), address.sun_path);
    const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    // Closing the descriptor does not remove the file: a bound socket's name stays until it is
    // deleted, so the caller finds it in place.
    return bound;
}

TEST_F (BrowserWorld, DroppedSoundFilesAreCopiedOnlyAtTheTopLevel)
{
    const auto desk = roots.temp.folder.getChildFile ("Desk");
    const auto otherDesk = roots.temp.folder.getChildFile ("Desk 2");
    // Two files with the same name from different folders force a rename when both are copied into
    // one folder.
    touch (desk.getChildFile ("Kick.wav"));
    touch (otherDesk.getChildFile ("Kick.wav"));
    desk.getChildFile ("readme.txt").replaceWithText ("no");
    const auto imported = userData.getChildFile ("Imported Samples");
    const juce::StringArray kicks{desk.getChildFile ("Kick.wav").getFullPathName(),
                                  otherDesk.getChildFile ("Kick.wav").getFullPathName(),
                                  desk.getChildFile ("readme.txt").getFullPathName()};

    // One sound file among the dropped paths is enough to be interested. A list with none, or an
    // empty list, is turned down.
    EXPECT_TRUE (browser->isInterestedInFileDrag (kicks));
    EXPECT_FALSE (browser->isInterestedInFileDrag ({desk.getChildFile ("readme.txt").getFullPathName()}));
    EXPECT_FALSE (browser->isInterestedInFileDrag ({}));

    // Item bounds are relative to the scrolled content, but drops arrive in the browser's own
    // coordinates: add the viewport's position and take off how far it has scrolled.
    const auto inViewport = [this] (juce::Rectangle<int> itemRect)
    { return browser->viewport.getPosition() + itemRect.getCentre() - browser->viewport.getViewPosition(); };

    // Onto a folder tile: nothing is copied. Outside the list: nothing either.
    browser->fileDragEnter (kicks, 0, 0);
    EXPECT_TRUE (browser->fileDragOver);
    browser->filesDropped (kicks, inViewport (browser->itemBounds[0]).x, inViewport (browser->itemBounds[0]).y);
    EXPECT_FALSE (browser->fileDragOver);
    browser->filesDropped (kicks, 10, 10);
    EXPECT_FALSE (imported.exists());

    // While searching or inside a folder nothing is copied either.
    openCrate();
    browser->filesDropped (kicks, 150, 500);
    EXPECT_FALSE (imported.exists());

    // Onto empty list space at the top level: both copied, the second under a new name.
    browser->setScope (SampleBrowser::folders);
    // y 580 of 600 lies below the few entries at the top level, so it hits the list but no tile.
    // The readme in the same drop is left out, and the new folder is listed and selected for the
    // dice.
    browser->filesDropped (kicks, 150, 580);
    const auto first = imported.getChildFile ("Dropped samples");
    EXPECT_TRUE (first.getChildFile ("Kick.wav").existsAsFile());
    EXPECT_TRUE (first.getChildFile ("Kick (2).wav").existsAsFile());
    EXPECT_FALSE (first.getChildFile ("readme.txt").exists());
    EXPECT_TRUE (processor->sampleIndex.getUserFolders().contains (first.getFullPathName()));
    EXPECT_EQ (klom::diceFolderState (processor->rollSource, first.getFullPathName()), 2);

    // The add tile: a second folder.
    const auto add = browser->itemBounds.back();
    ASSERT_TRUE (browser->allItems().back()->isAddTile);
    browser->filesDropped ({kicks[0]}, inViewport (add).x, inViewport (add).y);
    EXPECT_TRUE (imported.getChildFile ("Dropped samples 2/Kick.wav").existsAsFile());

    // Only unreadable files: the new folder goes again and the notice tells why.
    const auto socket = roots.temp.folder.getChildFile ("x.wav");
    ASSERT_TRUE (makeSocket (socket));
    // Emptied so that the last notice must come from the next drop.
    notices.clear();
    browser->filesDropped ({socket.getFullPathName()}, 150, 580);
    EXPECT_FALSE (imported.getChildFile ("Dropped samples 3").exists());
    EXPECT_EQ (notices[notices.size() - 1], "Could not copy the sound files (are they readable?)");
    EXPECT_FALSE (processor->sampleIndex.getUserFolders().contains (socket.getFullPathName()));

    // The reused 999 keeps what earlier drops put there.
    for (int n = 3; n <= 999; ++n)
        imported.getChildFile ("Dropped samples " + juce::String (n)).createDirectory();

    touch (imported.getChildFile ("Dropped samples 999/earlier.wav"));
    browser->filesDropped ({socket.getFullPathName()}, 150, 580);
    EXPECT_TRUE (imported.getChildFile ("Dropped samples 999/earlier.wav").existsAsFile());

    // A dropped folder joins the list once; the view goes back to the top of "Your folders".
    const auto listFile = userData.getChildFile ("sampleFolders.txt");
    browser->setScope (SampleBrowser::home);
    // Unlike sound files, a folder needs no particular spot or scope: it is accepted at 0, 0 and
    // while home is shown.
    browser->filesDropped ({desk.getFullPathName()}, 0, 0);
    EXPECT_EQ (browser->scope, SampleBrowser::folders);
    const auto listed = listFile.loadFileAsString();
    browser->setScope (SampleBrowser::home);
    browser->filesDropped ({desk.getFullPathName()}, 0, 0);
    EXPECT_EQ (listFile.loadFileAsString(), listed);
    EXPECT_EQ (browser->scope, SampleBrowser::folders);
}
TEST_F (BrowserWorld, TitlesAndTheLocationShowWholeAtTheDefaultWidth)
{
    // The library's default width, 260 px, leaves the browser 236.
    browser->setSize (236, 600);
    const auto width = browser->viewport.getWidth();
    const juce::String noFolder = "No folder yet - click + to add one, or drop folders or sound files on the list";
    // This long title wraps, and its height must be worked out for the same text width that is
    // drawn, the viewport's less 8 px, or the last line would be cut off. A title that fits on one
    // line gets the standard height, and an empty one none.
    const auto height = SampleBrowser::sectionTitleHeight (noFolder, width);
    const auto band = juce::Rectangle<float> (0.0f, 0.0f, (float)width - 8.0f, (float)height);
    EXPECT_TRUE (klomui::layoutFits (SampleBrowser::sectionTitleLayout (noFolder, width - 8), band)) << height;
    EXPECT_EQ (SampleBrowser::sectionTitleHeight ("1 sample", width), SampleBrowser::titleHeight);
    EXPECT_EQ (SampleBrowser::sectionTitleHeight ({}, width), 0);

    for (const auto scope : {SampleBrowser::folders, SampleBrowser::factory, SampleBrowser::home})
    {
        // Set directly rather than through setScope, since only the text for the scope matters
        // here. The search that follows updates the location line, and each of the three
        // "Searching ..." texts must fit its area.
        browser->scope = scope;
        search ("kick");
        const auto text = browser->locationText();
        ASSERT_TRUE (text.startsWith ("Searching ")) << text;
        EXPECT_TRUE (klomui::layoutFits (browser->locationLayout(), browser->locationTextArea.toFloat())) << text;
    }
}

} // namespace sample_browser_test
