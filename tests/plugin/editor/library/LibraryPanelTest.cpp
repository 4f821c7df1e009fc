/*
 * Checks the instrument library from its naming and glyph helpers up to the panel with its cards,
 * deletion and audition zone. The LibraryWorld tests write instrument files into a factory and a
 * user folder, open a panel and then act on it through its methods or its buttons' callbacks,
 * reading the panel's fields for the result. The panel reads the folders when it is made and on
 * refresh(), so a file written later needs a refresh to show. Notes the zone plays land in the
 * instance's auditionQueue; tests empty it between actions so that each check sees just its own
 * messages.
 */
#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/editor/library/InstrumentTrash.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "plugin/model/palette/Palette.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/view/TouchField.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

/* The library's INSTRUMENTS page on a real instance over temporary data
   roots: listing and type tabs, cards, glyphs, deletion with undo, the drag
   image and the audition zone's notes. Instrument files are written here. */

namespace library_panel_test
{
// The separator between a name and the type badge that tells it from a namesake. It is marked as
// UTF-8 because a plain char literal given to juce::String is expected to be ASCII.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

/** An instrument file: its sound source's name, type and colour, and the pads as XML. */
juce::File writeInstrument (const juce::File& folder, const juce::String& fileName, const juce::String& name,
                            const juce::String& type, const juce::String& pads = "<PAD x=\"0\" y=\"0\"/>",
                            const juce::String& colour = "ff3bc9db")
{
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);
    // The arguments go into the XML unescaped, so they must hold no quotes, ampersands or angle
    // brackets. Writing to an existing name replaces that file, which is how tests change an
    // instrument.
    file.replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><GROUP>" + pads +
                          "<PIPELINE><SOUND_SOURCE id=\"inst_1\" name=\"" + name + "\" type=\"" + type + "\" color=\"" +
                          colour + "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>");
    return file;
}

TEST (InstrumentTypes, NamesBadgesAndChoices)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* shown;
    };

    // The type is cut from the front of the name without regard to case or to blanks around the
    // type. It needs a separator after it, so "Kickdrum" stays whole, and something left over, so
    // "Kick_" does too.
    for (const auto& c :
         {Case{"Kick_808", "kick", "808"}, Case{"Kick", "kick", "Kick"}, Case{"Kickdrum", "kick", "Kickdrum"},
          Case{"snare - tight", " Snare\t", "tight"}, Case{"Kick_", "kick", "Kick_"}, Case{"Boom", "", "Boom"}})
        EXPECT_EQ (klom::instrumentNameWithoutType (c.name, c.type), c.shown) << c.name;

    // A type of one letter gives a badge of one letter, and no type gives an empty badge.
    EXPECT_EQ (klom::instrumentTypeBadge ("snare"), "SN");
    EXPECT_EQ (klom::instrumentTypeBadge ("drums"), "DR");
    EXPECT_EQ (klom::instrumentTypeBadge ("x"), "X");
    EXPECT_EQ (klom::instrumentTypeBadge (""), "");

    // Names are compared without their type and without regard to case, so "Kick_Boom" clashes
    // with both Booms. Namesakes get their badge even where that leaves two of them alike, as with
    // the two kicks. "Twin" and "twin" have no type and so nothing to add.
    const std::vector<klom::InstrumentNameEntry> names{{"Boom", "kick"},      {"boom", "snare"}, {"Lone", "hat"},
                                                       {"Kick_Boom", "kick"}, {"Twin", ""},      {"twin", ""}};
    const auto shown = klom::disambiguatedInstrumentNames (names.data(), names.data() + names.size());
    EXPECT_EQ (shown, (std::vector<juce::String>{"Boom" + dot + "K", "boom" + dot + "SN", "Lone", "Boom" + dot + "K",
                                                 "Twin", "twin"}));

    // Types are trimmed, lowercased and merged, and the empty one is dropped: seven entries become
    // four keys. The result follows a fixed order of known types instead of the input's, with the
    // unknown "drums" at the end.
    const juce::String types[] = {"snare", "Kick ", "kick", "", "drums", "hat", "Drums\n"};
    juce::StringArray keys;
    klom::instrumentTypeChoices (keys, types, 7, false);
    EXPECT_EQ (keys.joinIntoString ("|"), "kick|snare|hat|drums");
    // With true the known types are listed whether in use or not, and "drums" follows "other". The
    // same array is passed again, so a size of 18 also shows that the old keys were replaced.
    klom::instrumentTypeChoices (keys, types, 7, true);
    EXPECT_EQ (keys.size(), 18);
    EXPECT_EQ (keys[16], "other");
    EXPECT_EQ (keys[17], "drums");

    // Despite its name this returns a colour, and no value for a type it does not know.
    EXPECT_EQ (klom::instrumentTypeIndex ("Kick"), juce::Colour (0xffFD004Bu));
    EXPECT_FALSE (klom::instrumentTypeIndex ("drums").has_value());
}

/** A library panel on a real instance, 260 px wide, over empty libraries. */
struct LibraryWorld : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        factory = klom::sharedDataFolder().getChildFile ("Factory Instruments");
        user = klom::userInstrumentsFolder();
        // The user folder is not created here, so panels also open without one until
        // writeInstrument() makes it.
        factory.createDirectory();
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<EditOverlay> (*instance, *field);
    }

    // Takes things down in the reverse order of their making: the panel refers to the overlay, the
    // field and the instance, and the overlay to the field and the instance.
    void TearDown() override
    {
        panel.reset();
        overlay.reset();
        field.reset();
        instance.reset();
    }

    void openPanel (int width = 260)
    {
        panel.reset();
        panel = std::make_unique<LibraryPanel> (*instance, *field, *overlay);
        parent.addAndMakeVisible (*panel);
        // The modal is added hidden next to the panel; it should become visible when the panel has
        // a failure to report.
        parent.addChildComponent (modal);
        parent.setBounds (0, 0, 1000, 800);
        panel->setBounds (0, 0, width, 700);
    }

    // Joins the names in card order, so one comparison covers which cards there are, their order
    // and their shown names.
    juce::String cardNames() const
    {
        juce::StringArray names;

        for (const auto* card : panel->cardViews)
            names.add (panel->displayNameFor (card->entry));

        return names.joinIntoString ("|");
    }

    void clickTab (const juce::String& caption)
    {
        for (auto* tab : panel->typeTabViews)
            if (tab->caption == caption)
                return tab->onClick();

        ADD_FAILURE() << "no tab " << caption;
    }

    // Empties the queue, so it also serves to throw away messages from earlier actions.
    std::vector<juce::MidiMessage> drainAudition()
    {
        std::vector<juce::MidiMessage> messages;
        juce::MidiMessage message;

        while (instance->auditionQueue.try_dequeue (message))
            messages.push_back (message);

        return messages;
    }

    // Declared first, so the temporary folders are still there while the instance and the panel
    // are destroyed.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::File factory, user;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<EditOverlay> overlay;
    juce::Component parent;
    klomui::Modal modal;
    std::unique_ptr<LibraryPanel> panel;
};

TEST_F (LibraryWorld, TypeTabsFollowTheTypesInUseAndKeepAClickedChoice)
{
    writeInstrument (factory, "a.instrument.xml", "Snare_Tight", "snare");
    writeInstrument (factory, "b.instrument.xml", "Kick_808", "Kick ");
    writeInstrument (factory, "c.instrument.xml", "Boom", "kick");
    writeInstrument (factory, "d.instrument.xml", "boom", "kick");
    writeInstrument (user, "e.instrument.xml", "Hat", "hat");
    writeInstrument (user, "f.instrument.xml", "Kick", "kick");
    openPanel();

    EXPECT_EQ (panel->tabCaptions().joinIntoString ("|"), "ALL|KICK|SNARE") << "\"Kick \" and \"kick\" are one key";
    // Before any click the panel picks the first type in use in tab order, which is kick although
    // the first file is a snare.
    EXPECT_EQ (panel->selectedType, "kick");
    EXPECT_EQ (cardNames(), "808|Boom" + dot + "K|boom" + dot + "K");
    EXPECT_EQ (panel->picked, factory.getChildFile ("b.instrument.xml")) << "a new list picks its first card";

    clickTab ("ALL");
    EXPECT_EQ (panel->shownEntries.size(), 4);
    EXPECT_EQ (panel->picked, factory.getChildFile ("b.instrument.xml")) << "a shown pick stays";
    // Calling onSelect directly stands for a click on the source bar: 0 is the factory's list and
    // 1 the user's.
    panel->sourceBar.onSelect (1);
    EXPECT_EQ (panel->source, LibraryPanel::userSource);
    EXPECT_EQ (panel->selectedType, "");
    panel->sourceBar.onSelect (0);
    EXPECT_EQ (panel->selectedType, "") << "ALL stays chosen";

    // A clicked type is carried over to the other source only if that source has it; otherwise the
    // choice falls back to ALL, which is the empty type.
    clickTab ("SNARE");
    panel->sourceBar.onSelect (1);
    EXPECT_EQ (panel->selectedType, "") << "no snare among the user's: ALL";

    // The clicked choice belongs to the panel, so a new one starts again with the first type in
    // use.
    openPanel();
    panel->sourceBar.onSelect (1);
    EXPECT_EQ (panel->selectedType, "kick") << "before any click the first type in use";
    EXPECT_EQ (panel->tabCaptions().joinIntoString ("|"), "ALL|KICK|HAT");
}

TEST_F (LibraryWorld, RowsFillersAndEmptyTexts)
{
    // Both libraries are empty at this point, so nothing can be picked and the audition zone shows
    // its prompts.
    openPanel();
    EXPECT_TRUE (panel->emptyNote.isVisible());
    EXPECT_EQ (panel->emptyText(), "No factory instruments installed.");
    EXPECT_EQ (panel->picked, juce::File());
    EXPECT_EQ (panel->auditionZone.titleText(), "Pick an instrument to hear it");
    EXPECT_EQ (panel->auditionZone.mapText(), "Pick one below");
    panel->sourceBar.onSelect (1);
    EXPECT_EQ (panel->emptyText(), "None of yours yet: save one from its card.");

    for (int i = 0; i < 5; ++i)
        writeInstrument (user, "k" + juce::String (i) + ".instrument.xml", "K" + juce::String (i), "kick");

    panel->refresh();
    EXPECT_FALSE (panel->emptyNote.isVisible());
    EXPECT_EQ (panel->cardViews.size(), 5);
    int rows = 0;

    // Rows are direct children of cardColumn. The filler is in rowFrames too but sits inside a
    // row, so it is not counted: five cards make rows of 2, 2 and 1, and the fourth frame fills
    // the gap beside the last card.
    for (auto* frame : panel->rowFrames)
        rows += frame->getParentComponent() == &panel->cardColumn ? 1 : 0;

    EXPECT_EQ (rows, 3);
    EXPECT_EQ (panel->rowFrames.size(), 4) << "three rows and the filler beside the lone card";
    const auto* last = panel->cardViews.getLast();
    EXPECT_EQ (last->getWidth(), panel->cardViews[0]->getWidth()) << "a lone card keeps half the row";

    // Sets a type that no file has, without a click, and rebuilds the cards from the entries
    // already read. The empty text then names the type, and the pick is dropped because its card
    // is no longer shown.
    panel->selectedType = "snare";
    panel->rebuildCards();
    EXPECT_EQ (panel->emptyText(), "No snare here.");
    EXPECT_TRUE (panel->emptyNote.isVisible());
    EXPECT_EQ (panel->picked, juce::File());
}

TEST_F (LibraryWorld, TheBuildsFactoryInstrumentsAreListedAndPlaceWithTheirSamples)
{
    // Needs VQ_BUILD_DIR in the environment to point at a finished build; otherwise the count of
    // files below fails.
    const auto built = juce::File (juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {}))
                           .getChildFile ("share/VANTORQUELL/KLOM");
    const auto files =
        built.getChildFile ("Factory Instruments").findChildFiles (juce::File::findFiles, false, "*.instrument.xml");
    ASSERT_EQ (files.size(), 4) << "the build writes the lesson kit's instruments into " << built.getFullPathName();

    for (const auto& file : files)
    {
        // The struct keyword is required here because the function ::stat has the same name and
        // hides the type.
        struct stat status
        {
        };
        ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &status), 0);
        // 0222 masks the write permission of owner, group and others, so none of the three may
        // write the file.
        EXPECT_EQ (status.st_mode & 0222, 0u) << file.getFullPathName() << " is read only";
        ASSERT_TRUE (file.copyFileTo (factory.getChildFile (file.getFileName())));
    }

    // The samples are copied into the same layout under the test's own root, because the path
    // stored in the instrument is resolved against the factory samples folder there.
    const auto samples = klom::factorySamplesFolder().getChildFile ("Lesson Kit");
    ASSERT_TRUE (samples.createDirectory());

    for (const auto& sample :
         built.getChildFile ("Factory Samples/Lesson Kit").findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (sample.copyFileTo (samples.getChildFile (sample.getFileName())));

    openPanel();
    clickTab ("ALL");
    EXPECT_FALSE (panel->emptyNote.isVisible());
    // Cards are sorted by name, while the tabs below keep the fixed order of types.
    EXPECT_EQ (cardNames(), "Clap|Hat|Kick|Snare");
    EXPECT_EQ (panel->tabCaptions().joinIntoString ("|"), "ALL|KICK|SNARE|HAT|CLAP");

    // Placed from the library, an instrument knows where it came from and finds its sample.
    const auto plugin = klom_test::ownPlugin (*instance);
    const auto id =
        instance->addInstrumentFromFile (factory.getChildFile ("Kick.instrument.xml"), {0.5f, 0.5f}, 1.0f, 0.0f, false);
    ASSERT_TRUE (id.isNotEmpty());
    const auto source = klom::instrument_chokes::findInstrument (plugin, id);
    ASSERT_TRUE (source.isValid());
    // The origin is made of the source and the file's name without its extension.
    EXPECT_EQ (source["libraryOrigin"].toString(), "factory:Kick");
    const auto sound = source.getChildWithName ("KIT").getChildWithName ("SOUND");
    EXPECT_TRUE (klom::resolveSamplePath (sound["samplePath"].toString(), {}).existsAsFile())
        << sound["samplePath"].toString();
}

TEST_F (LibraryWorld, TheAuditionZonesPromptShowsWholeAtTheDefaultWidth)
{
    openPanel (260);
    ASSERT_EQ (panel->auditionZone.titleText(), "Pick an instrument to hear it");
    // Lays out the title in the header's real area, so a longer prompt or a smaller header fails
    // here instead of being cut off on screen.
    const auto area = panel->auditionZone.headerArea;
    EXPECT_TRUE (klomui::layoutFits (panel->auditionZone.titleLayout (area), area.toFloat()));
}

TEST_F (LibraryWorld, ZoneHeightAndFoldedStrip)
{
    openPanel();

    // Above the lower limit the height grows by 1 px for 2 px of width: 261 / 2 + 44 is still 174
    // and 262 / 2 + 44 is 175. A width of 200 keeps the 174 of a 260 px panel, and 779 stops at
    // 414 where the same rule would give 433.
    for (const auto& [width, height] : {std::pair{260, 174}, {261, 174}, {262, 175}, {779, 414}, {200, 174}})
    {
        panel->setSize (width, 700);
        EXPECT_EQ (panel->auditionZone.getHeight(), height) << width;
    }

    panel->setFolded (true);
    // 44 px is one 28 px button with 8 px on either side. The second button starts 4 px below the
    // first, at 8 + 28 + 4 = 40.
    panel->setSize (44, 600);
    EXPECT_FALSE (panel->body.isVisible());
    EXPECT_TRUE (panel->samplesStripButton.isVisible());
    EXPECT_EQ (panel->samplesStripButton.getBounds(), juce::Rectangle<int> (8, 8, 28, 28));
    EXPECT_EQ (panel->instrumentsStripButton.getBounds(), juce::Rectangle<int> (8, 40, 28, 28));

    // The panel reports the key as used although there is nothing to delete, so it does not travel
    // on to a parent component.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey))) << "used even while folded";
    EXPECT_FALSE (panel->auditionZone.deleteOverlay.isVisible());
}

TEST (InstrumentGlyphs, BitsSizesAndPixels)
{
    const auto pad = [] (const char* xml) { return juce::ValueTree::fromXml (xml); };
    using klom::library::padGlyphOf;

    // Edges and shakes are bit masks: top is 1 and left is 4, which makes 5. Upward X shake is 8,
    // and the other three shake directions add up to 7. Shakes count both directly under PAD and
    // inside TOUCH.
    EXPECT_EQ (padGlyphOf (pad ("<PAD><TOP/><LEFT/></PAD>")).edges, 5);
    EXPECT_EQ (padGlyphOf (pad ("<PAD><TOP/><LEFT/></PAD>")).shakes, 0);
    EXPECT_EQ (padGlyphOf (pad ("<PAD><TOUCH><SHAKE_X><UP/></SHAKE_X></TOUCH></PAD>")).shakes, 8);
    EXPECT_EQ (
        padGlyphOf (pad ("<PAD><SHAKE_Y><UP/><DOWN/></SHAKE_Y><TOUCH><SHAKE_X><DOWN/></SHAKE_X></TOUCH></PAD>")).shakes,
        7);
    EXPECT_FLOAT_EQ (padGlyphOf (pad ("<PAD/>")).border, 0.005f);
    EXPECT_FLOAT_EQ (padGlyphOf (pad ("<PAD border=\"0.02\" corner=\"0.1\"/>")).corner, 0.1f);
    // Absent attributes fall back to 0 for a position and 0.1 for a size.
    EXPECT_EQ (klom::library::padRectOf (pad ("<PAD x=\"0.5\"/>")), juce::Rectangle<float> (0.5f, 0.0f, 0.1f, 0.1f));

    // Display colours: tone 8 without a text; an earlier palette's colour moves
    // onto the current palette with its alpha.
    EXPECT_EQ (klom::library::instrumentDisplayColour (""), klomui::tone (8));
    const auto earlier = juce::Colour (0x80D96262u);
    const auto upgraded = klom::upgradedPaletteColour (earlier);
    ASSERT_TRUE (upgraded.has_value());
    EXPECT_EQ (upgraded->getAlpha(), 0x80);
    // Compared at full alpha, so the difference has to lie in the colour itself.
    EXPECT_NE (upgraded->withAlpha ((juce::uint8)0xff), earlier.withAlpha ((juce::uint8)0xff));
    EXPECT_FALSE (klom::upgradedPaletteColour (juce::Colour (0xff102030u)).has_value());
    // A colour of an earlier palette is first moved to the current one and then lifted for
    // display. The alpha travels along both steps.
    EXPECT_EQ (klom::library::instrumentDisplayColour ("80D96262"), liftLightness (*upgraded));

    vq_test::TemporaryFolder temp ("klom-glyphs");
    const auto broken = temp / "broken.instrument.xml";
    // The XML breaks off in the middle of a tag. Reading it must give an empty preview, since a
    // damaged file in the folder should not stop the listing.
    broken.replaceWithText ("<KLOM_INSTRUMENT><GR");
    const auto empty = klom::library::readPreview (broken);
    EXPECT_TRUE (empty.pads.empty());
    EXPECT_TRUE (empty.bounds.isEmpty());

    // One arrow to the right and the centre dot; nothing on the left.
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        // The Graphics lives in its own scope so that it is finished with the image before the
        // pixels are read.
        juce::Graphics g (image);
        klom::library::PadGlyph glyph;
        glyph.shakes = 8;
        klom::library::drawPadGlyph (g, juce::Colours::white, glyph, {0.0f, 0.0f, 100.0f, 100.0f}, 100.0f);
    }
    EXPECT_GT (image.getPixelAt (50, 50).getAlpha(), 200) << "dot";
    EXPECT_GT (image.getPixelAt (70, 50).getAlpha(), 200) << "arrow to the right";
    EXPECT_EQ (image.getPixelAt (30, 50).getAlpha(), 0) << "no arrow to the left";

    // Edge bars: a top bar, no bottom bar.
    juce::Image bars (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (bars);
        klom::library::PadGlyph glyph;
        glyph.edges = 1;
        klom::library::drawPadGlyph (g, juce::Colours::white, glyph, {0.0f, 0.0f, 100.0f, 100.0f}, 100.0f);
    }
    // Works out to min (25, 3) = 3, the row in which the top bar is looked for. The mirrored row
    // at the bottom is 100 - 3 - 1 = 96 and must stay empty.
    const float i = std::min (25.0f, 1.0f + 1.5f + 0.5f); // l = 1, b = 1
    EXPECT_GT (bars.getPixelAt (50, (int)i).getAlpha(), 100);
    EXPECT_EQ (bars.getPixelAt (50, 100 - (int)i - 1).getAlpha(), 0);
}

TEST_F (LibraryWorld, ARefreshKeepsTheCardsOfUnchangedFiles)
{
    for (const auto* name : {"a", "b", "c"})
        writeInstrument (factory, juce::String (name) + ".instrument.xml", juce::String (name).toUpperCase(), "kick");

    openPanel();
    // Keeps the card pointers, because the test is about identity: a card rebuilt with the same
    // content would still fail it.
    const std::vector<LibraryPanel::CardView*> before (panel->cardViews.begin(), panel->cardViews.end());
    const auto* firstRow = panel->rowFrames[0];
    ASSERT_EQ (before.size(), 3u);

    panel->refresh();
    EXPECT_EQ (std::vector<LibraryPanel::CardView*> (panel->cardViews.begin(), panel->cardViews.end()), before);
    EXPECT_EQ (panel->rowFrames[0], firstRow) << "nothing changed: the rows stand";

    // One file changed and one added: the others' cards move into the new rows.
    writeInstrument (factory, "b.instrument.xml", "Bee", "kick");
    writeInstrument (factory, "d.instrument.xml", "D", "kick");
    panel->refresh();
    ASSERT_EQ (panel->cardViews.size(), 4);
    EXPECT_EQ (cardNames(), "A|Bee|C|D");
    EXPECT_EQ (panel->cardViews[0], before[0]);
    // The rewritten file gets a new card, while its neighbours on both sides keep theirs.
    EXPECT_NE (panel->cardViews[1], before[1]);
    EXPECT_EQ (panel->cardViews[2], before[2]);

    // Cards that moved into new rows must have been laid out there; one that was left out would
    // have no width or a different one.
    for (auto* card : panel->cardViews)
    {
        EXPECT_GT (card->getWidth(), 0) << panel->displayNameFor (card->entry);
        EXPECT_EQ (card->getWidth(), panel->cardViews[0]->getWidth());
    }

    EXPECT_EQ (panel->cardViews[2]->getParentComponent(), panel->cardViews[3]->getParentComponent())
        << "C and D share the second row";
    // getY() is relative to the parent, so cards in different rows have the same value when each
    // sits at the top of its own row.
    EXPECT_EQ (panel->cardViews[2]->getY(), panel->cardViews[0]->getY());

    // Neither a pipe nor a folder with an instrument's name is listed, and a refresh does not wait on the pipe.
    ASSERT_EQ (::mkfifo (factory.getChildFile ("e.instrument.xml").getFullPathName().toRawUTF8(), 0600), 0);
    factory.getChildFile ("f.instrument.xml").createDirectory();
    // Opening a pipe for reading blocks until something opens it for writing, so a listing that
    // tried would hang the test here.
    panel->refresh();
    EXPECT_EQ (cardNames(), "A|Bee|C|D");
}

TEST_F (LibraryWorld, PreviewsAreCachedUntilRefresh)
{
    const auto file = writeInstrument (factory, "a.instrument.xml", "A", "kick", "<PAD x=\"0\" y=\"0\"/>");
    openPanel();
    EXPECT_EQ (panel->previewFor (file).bounds, juce::Rectangle<float> (0.0f, 0.0f, 0.1f, 0.1f));

    // Changes the file behind the panel's back. The cached preview keeps its single pad until
    // refresh() drops it.
    writeInstrument (factory, "a.instrument.xml", "A", "kick",
                     "<PAD x=\"0\" y=\"0\"/><PAD x=\"0.2\" y=\"0\" width=\"0.3\" height=\"0.2\"/>");
    EXPECT_EQ (panel->previewFor (file).pads.size(), 1u) << "cached";
    panel->refresh();
    EXPECT_EQ (panel->previewFor (file).pads.size(), 2u);
    // The bounds are the union of the pads: the second one reaches from 0.2 to 0.5 across and 0.2
    // down, the first starts at 0.
    EXPECT_EQ (panel->previewFor (file).bounds, juce::Rectangle<float> (0.0f, 0.0f, 0.5f, 0.2f));

    juce::Image image (juce::Image::ARGB, 50, 40, true);
    {
        juce::Graphics g (image);
        LibraryPanel::drawInstrumentGlyph (g, panel->previewFor (file), juce::Colours::red, {0.0f, 0.0f});
    }
    EXPECT_GT (image.getPixelAt (3, 11).getAlpha(), 0) << "the first pad at the left of the box";
    EXPECT_EQ (image.getPixelAt (40, 15).getAlpha(), 0) << "nothing right of the 34 px box";
}

TEST_F (LibraryWorld, DeletionTrashesUndoesAndPurges)
{
    const auto kick = writeInstrument (user, "Kick.instrument.xml", "Kick", "kick");
    writeInstrument (user, "Other.instrument.xml", "Other", "kick");
    openPanel();
    panel->sourceBar.onSelect (1);

    const auto trash = klom::library::instrumentTrashFolder();
    trash.createDirectory();
    const auto now = juce::Time::getCurrentTime();
    const auto old = trash.getChildFile ("old");
    const auto recent = trash.getChildFile ("recent");
    old.replaceWithText ("x");
    recent.replaceWithText ("x");
    // The two ages lie on either side of the limit, so together they pin it to between 29 and 31
    // days.
    old.setLastModificationTime (now - juce::RelativeTime::days (31));
    recent.setLastModificationTime (now - juce::RelativeTime::days (29));

    // Asking also picks the instrument but touches no file yet. The deletion itself happens in the
    // delete button's callback.
    panel->askToDeleteInstrument (kick, "Kick");
    auto& question = panel->auditionZone.deleteOverlay;
    EXPECT_TRUE (question.isVisible());
    EXPECT_EQ (panel->picked, kick);
    EXPECT_EQ (question.question(), "Delete Kick?");

    // Return with shift held does not confirm and is not used up; the question stays open. Escape
    // closes it without deleting.
    EXPECT_FALSE (
        question.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (question.isVisible());
    EXPECT_TRUE (question.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (question.isVisible());

    panel->askToDeleteInstrument (kick, "Kick");
    // One confirmed deletion moves the file to the trash, purges entries that are too old, records
    // an undo step and removes the card, and the checks below follow these effects.
    question.deleteButton.onClick();
    EXPECT_FALSE (question.isVisible());
    EXPECT_FALSE (kick.exists());
    EXPECT_FALSE (old.exists()) << "31 days old: purged";
    EXPECT_TRUE (recent.exists()) << "29 days old: kept";
    // A trashed file keeps its own name behind a number and an underscore, so instruments of the
    // same name do not overwrite each other in the trash.
    const auto trashed = trash.findChildFiles (juce::File::findFiles, false, "*_Kick.instrument.xml");
    ASSERT_EQ (trashed.size(), 1);
    EXPECT_TRUE (trashed[0].getFileName().upToFirstOccurrenceOf ("_", false, false).containsOnly ("0123456789"));
    EXPECT_EQ (instance->undoManager.getUndoDescription(), "Delete instrument");
    EXPECT_EQ (panel->cardViews.size(), 1);

    ASSERT_TRUE (instance->undoManager.undo());
    EXPECT_TRUE (kick.existsAsFile());
    // Undo brings the file back on disk; the test refreshes the panel before it counts the card
    // again.
    panel->refresh();
    EXPECT_EQ (panel->cardViews.size(), 2);

    ASSERT_TRUE (panel->deleteInstrument (kick));
    // A new file takes the old name before the undo. The restored one then has to go to "Kick 2"
    // so that neither is lost.
    writeInstrument (user, "Kick.instrument.xml", "New kick", "kick");
    ASSERT_TRUE (instance->undoManager.undo());
    EXPECT_TRUE (user.getChildFile ("Kick 2.instrument.xml").existsAsFile()) << "the name was taken";

    // Factory instruments are refused: the call returns false, the file stays and the user is told
    // through the modal.
    const auto factoryKick = writeInstrument (factory, "F.instrument.xml", "F", "kick");
    EXPECT_FALSE (panel->deleteInstrument (factoryKick));
    EXPECT_TRUE (factoryKick.existsAsFile());
    EXPECT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Delete instrument");
    EXPECT_EQ (modal.options.message, "That instrument could not be deleted.");
}

TEST_F (LibraryWorld, DeleteKeysAskOnlyForShownUserPicks)
{
    writeInstrument (factory, "F.instrument.xml", "F", "kick");
    // The empty name makes the question fall back to the file's name without its extension.
    const auto mine = writeInstrument (user, "Mine.instrument.xml", "", "kick");
    openPanel();

    // True means the key was used, not that something was deleted. With shift held the key is left
    // for others.
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (panel->auditionZone.deleteOverlay.isVisible()) << "factory: left alone";
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));

    panel->sourceBar.onSelect (1);
    // Tab 0 is the SAMPLES page and tab 1 the INSTRUMENTS page. The pick is still set while the
    // samples show, but the key must not ask about a card that cannot be seen.
    panel->showTab (0);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (panel->auditionZone.deleteOverlay.isVisible()) << "SAMPLES page";

    panel->showTab (1);
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (panel->auditionZone.deleteOverlay.isVisible());
    EXPECT_EQ (panel->auditionZone.deleteOverlay.name, "Mine") << "the file's name without a name";
    EXPECT_EQ (panel->picked, mine);
}

TEST (LibraryDeleteOverlay, QuestionShortensTheName)
{
    const auto font = klomui::font (2, true);
    // With no name there is nothing to shorten, so the text comes back whole even though 10 px
    // cannot hold it.
    EXPECT_EQ (LibraryDeleteOverlay::fittedQuestion ("", font, 10), "Delete ?");
    EXPECT_EQ (LibraryDeleteOverlay::fittedQuestion ("Kick", font, 400), "Delete Kick?");

    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Measured from the expected text itself and rounded up, so the test does not depend on a
    // particular font's widths.
    const auto width = (int)std::ceil (font.getStringWidthFloat ("Delete Very" + ellipsis + "?"));
    EXPECT_EQ (LibraryDeleteOverlay::fittedQuestion ("Very long name", font, width), "Delete Very" + ellipsis + "?")
        << "the blank before the cut is dropped";
}

TEST_F (LibraryWorld, DragImageAtTheMapScaleOrTheCard)
{
    const auto file = writeInstrument (factory, "a.instrument.xml", "A", "kick",
                                       "<PAD x=\"0\" y=\"0\" width=\"0.1\" height=\"0.05\"/>");
    openPanel();

    // The last argument chooses how the view is fitted. For 800 by 400 px over a unit square, 1
    // gives the height's 400 and 0 the width's 800. An empty view gives 0 instead of dividing by
    // zero.
    EXPECT_FLOAT_EQ (LibraryPanel::mapScaleOf (800, 400, {0.0f, 0.0f, 1.0f, 1.0f}, 1), 400.0f);
    EXPECT_FLOAT_EQ (LibraryPanel::mapScaleOf (800, 400, {0.0f, 0.0f, 1.0f, 1.0f}, 0), 800.0f);
    EXPECT_FLOAT_EQ (LibraryPanel::mapScaleOf (800, 400, {0.0f, 0.0f, 2.0f, 1.0f}, 2), 400.0f);
    EXPECT_FLOAT_EQ (LibraryPanel::mapScaleOf (0, 0, {0.0f, 0.0f, 0.0f, 1.0f}, 1), 0.0f);

    juce::Point<int> offset;
    auto image = panel->dragImageFor (file, 1000.0f, offset);
    // At 1000 px a unit, the 0.1 by 0.05 pad becomes 100 by 50 px, and the offset of minus half
    // its size centres it on the pointer.
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 100, 50));
    EXPECT_EQ (offset, juce::Point<int> (-50, -25));

    // Two scales the map's image is not made for: at 60 the pad would be just 3 px high, and at
    // 80001 a little over 8000 px wide. In both cases a 150 by 40 image of the card is used
    // instead.
    for (const float scale : {60.0f, 80001.0f})
    {
        image = panel->dragImageFor (file, scale, offset);
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 150, 40)) << scale;
        EXPECT_EQ (offset, juce::Point<int> (-20, -20));
    }

    // 0.05 * 80 = 4 px high is the smallest size that still gives the map's image; its width is
    // 0.1 * 80 = 8.
    EXPECT_EQ (panel->dragImageFor (file, 80.0f, offset).getWidth(), 8) << "4 px and up: the map's image";
}

TEST (AuditionZone, AxesAndCurves)
{
    // Builds a pad's touch with one macro message. The first argument is the macro, the second the
    // expression, and the event name tells which direction drives it.
    const auto axes = [] (const juce::String& expression, const juce::String& macro = "2", const char* on = "ccx")
    {
        return LibraryAuditionZone::axesOf (juce::ValueTree::fromXml (
            "<TOUCH><ACTION><SEND message=\"set-sampler-macro\" on=\"" + juce::String (on) + "\"><ARG value=\"" +
            macro + "\"/><ARG value=\"" + expression + "\"/></SEND></ACTION></TOUCH>"));
    };

    // With five parts the curve is 0. The sixth part, when there is one, is the curve, as in the
    // next case, which also shows that capitals and extra blanks are accepted.
    const auto five = axes ("scale(v, 0, 127, 0.2, 0.8)");
    ASSERT_EQ (five.size(), 1u);
    EXPECT_EQ (five[0].macro, 2);
    EXPECT_FALSE (five[0].onY);
    EXPECT_DOUBLE_EQ (five[0].inHigh, 127.0);
    EXPECT_DOUBLE_EQ (five[0].outLow, 0.2);
    EXPECT_DOUBLE_EQ (five[0].curve, 0.0);

    const auto six = axes ("SCALE(v, 10, 20,  1, 0, -2)", "1", "ccy");
    ASSERT_EQ (six.size(), 1u);
    EXPECT_TRUE (six[0].onY);
    EXPECT_DOUBLE_EQ (six[0].curve, -2.0);

    // An expression with the wrong number of parts, no scale call, macro 0 or an unknown event
    // gives no axis at all, and none of these may raise an error.
    EXPECT_TRUE (axes ("scale(v, 0, 127, 1)").empty()) << "4 parts";
    EXPECT_TRUE (axes ("scale(v, 0, 127, 0, 1, 0, 3)").empty()) << "7 parts";
    EXPECT_TRUE (axes ("v * (0, 127, 0, 1, 0)").empty()) << "no scale";
    EXPECT_TRUE (axes ("scale(v, 0, 127, 0, 1)", "0").empty()) << "macro 0";
    EXPECT_TRUE (axes ("scale(v, 0, 127, 0, 1)", "1", "ccz").empty());

    // Numbers that are not finite are replaced by 0, and the axis is kept.
    const auto odd = axes ("scale(v, nan, 127, inf, 1)");
    ASSERT_EQ (odd.size(), 1u);
    EXPECT_DOUBLE_EQ (odd[0].inLow, 0.0) << "nan counts as 0";
    EXPECT_DOUBLE_EQ (odd[0].outLow, 0.0);

    LibraryAuditionZone::Axis axis;
    axis.inLow = 0.0;
    axis.inHigh = 100.0;
    axis.outLow = 0.0;
    axis.outHigh = 1.0;

    // The input 50 lies halfway between 0 and 100, and the curve c bends it as 0.5 to the power of
    // 4^c. A curve of 1 gives 0.5^4 = 0.0625 and -1 gives 0.5^0.25. Curves beyond -1 and 1 are
    // held to those limits, so 5 equals 1 and -2 equals -1.
    for (const auto& [curve, expected] : {std::pair{0.0, 0.5},
                                          {1.0, 0.0625},
                                          {-2.0, std::pow (0.5, 0.25)},
                                          {-1.0, std::pow (0.5, 0.25)},
                                          {5.0, 0.0625}})
    {
        axis.curve = curve;
        EXPECT_NEAR (LibraryAuditionZone::axisValue (axis, 50), expected, 1e-9) << curve;
    }

    // The input range now starts and ends at 0. The result is the low output value, with no
    // division by the empty range.
    axis.inHigh = 0.0;
    axis.outLow = 0.3;
    EXPECT_DOUBLE_EQ (LibraryAuditionZone::axisValue (axis, 99), 0.3);
}

// The three pads together are 0.5 + 0.854330708 = 1.354330708 units high, which at 254 px a unit
// fills 344 px. Changing a pad's height or the panel's width shifts that scale, and the one-pixel
// steps below no longer hold.
TEST_F (LibraryWorld, PadsPlayShakeAndSlide)
{
    // Two pads side by side; the left one shakes on X with threshold 10, the
    // right one plays note 40 on grid 4; a third pad below has no note. Its
    // height makes the map's scale 254 px a unit at this width, so the left
    // pad is 127 px wide: one pixel, one step.
    writeInstrument (factory, "a.instrument.xml", "A", "kick",
                     "<PAD x=\"0\" y=\"0\" width=\"0.5\" height=\"0.5\" quantizeGrid=\"2\"><TOUCH><NOTE note=\"36\"/>"
                     "<SHAKE_X threshold=\"10\"><UP><NOTE note=\"50\"/><NOTE note=\"51\"/></UP>"
                     "<DOWN><NOTE note=\"52\"/><NOTE note=\"-5\"/></DOWN></SHAKE_X></TOUCH></PAD>"
                     "<PAD x=\"0.5\" y=\"0\" width=\"0.5\" height=\"0.5\" quantizeGrid=\"4\"><TOUCH note=\"40\"/></PAD>"
                     "<PAD x=\"0\" y=\"0.5\" width=\"1\" height=\"0.854330708\"/>");
    openPanel (779);
    auto& zone = panel->auditionZone;
    ASSERT_EQ (zone.pads.size(), 3u);
    EXPECT_TRUE (zone.grip.isVisible());
    EXPECT_EQ (zone.pads[1].note, 40);
    // -1 marks a pad that has no note.
    EXPECT_EQ (zone.pads[2].note, -1);
    drainAudition();

    const auto left = zone.screenRectOf (0);
    EXPECT_NEAR (left.getWidth(), 127.0f, 0.01f);
    const int y = (int)left.getCentreY();
    zone.pressPad (zone.padAt (left.getCentre().toInt()));
    // Looks for the first pixel whose X value is 40, as rounding keeps it from being computed
    // directly. From there at() turns a value into a pixel by adding the difference, which relies
    // on one pixel being one step.
    int base = (int)left.getX();

    while (zone.pointerValues ({base, y}).x < 40)
        ++base;

    const auto at = [&] (int value) { return juce::Point<int> (base + value - 40, y); };
    ASSERT_EQ (zone.pointerValues (at (40)).x, 40);

    EXPECT_EQ (zone.pressedPad, 0);
    auto sent = drainAudition();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].isNoteOn());
    EXPECT_EQ (sent[0].getNoteNumber(), 36);

    // Applies one move and returns the notes it caused in order, "+" for on and "-" for off.
    const auto move = [&] (int value)
    {
        zone.applyShakes (at (value));
        juce::StringArray notes;

        for (const auto& m : drainAudition())
            notes.add ((m.isNoteOn() ? "+" : "-") + juce::String (m.getNoteNumber()));

        return notes.joinIntoString (" ");
    };

    // A shake fires when the pointer is more than the threshold of 10 away from its turning point.
    // From 40 that is 51, since 50 is exactly 10. Moving on to 70 shifts the turning point there,
    // so the way back fires at 59 and not at 60. The other direction's held notes end before the
    // new ones start.
    EXPECT_EQ (move (40), "") << "the first move only records";
    EXPECT_EQ (move (50), "") << "10 steps: nothing";
    EXPECT_EQ (move (51), "+50 +51") << "11 steps right: the up notes";
    EXPECT_EQ (move (70), "") << "further right: nothing more";
    EXPECT_EQ (move (60), "") << "10 back: nothing";
    EXPECT_EQ (move (59), "-50 -51 +52") << "11 back from the rightmost: the down notes, -5 left out";

    // The order matters: whatever the old pad holds is released before the new pad sounds, so no
    // note is left hanging.
    zone.pressPad (zone.padAt (zone.screenRectOf (1).getCentre().toInt()));
    sent = drainAudition();
    ASSERT_EQ (sent.size(), 3u) << "held shake note off, the first pad off, the second on";
    EXPECT_TRUE (sent[0].isNoteOff());
    EXPECT_EQ (sent[0].getNoteNumber(), 52);
    // isNoteOff() also accepts a note-on with velocity 0, so the raw status byte is checked to
    // make sure that a real note-off on the first channel is sent.
    EXPECT_EQ (sent[1].getRawData()[0], 0x80);
    EXPECT_EQ (sent[1].getNoteNumber(), 36);
    EXPECT_EQ (sent[1].getVelocity(), 0);
    EXPECT_EQ (sent[2].getNoteNumber(), 40);

    // Pressing a pad without a note still releases the one held before it.
    zone.pressPad (zone.padAt (zone.screenRectOf (2).getCentre().toInt()));
    EXPECT_EQ (zone.pressedPad, -1) << "a pad without a note cannot be pressed";
    sent = drainAudition();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_TRUE (sent[0].isNoteOff());
    EXPECT_EQ (sent[0].getNoteNumber(), 40);

    zone.pressPad (1);
    drainAudition();
    // Ends the held note with no other pad taking its place.
    zone.releaseAll();
    sent = drainAudition();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].getNoteNumber(), 40);
    EXPECT_EQ (zone.pressedPad, -1);
}

TEST_F (LibraryWorld, HidingFoldingAndClosingSilenceTheAudition)
{
    // Written by hand because the sound source needs a KIT inside it, which writeInstrument() does
    // not produce.
    factory.getChildFile ("a.instrument.xml")
        .replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><GROUP><PAD x=\"0\" y=\"0\"><TOUCH><NOTE note=\"36\"/>"
                          "</TOUCH></PAD><PIPELINE><SOUND_SOURCE id=\"inst_1\" name=\"A\" type=\"kick\"><KIT/>"
                          "</SOUND_SOURCE></PIPELINE></GROUP></KLOM_INSTRUMENT>");
    // The audition engine has to exist before the panel opens, because opening with a pick is what
    // loads the instrument into it.
    instance->prepareToPlay (48000.0, 256);
    ASSERT_NE (instance->auditionEngine, nullptr);
    openPanel();
    ASSERT_EQ (panel->picked, factory.getChildFile ("a.instrument.xml"));
    const auto loaded = [this] { return instance->auditionLoaded.load(); };
    EXPECT_TRUE (loaded()) << "shown with a pick";

    // Each step, then whether the audition sampler can sound.
    const struct
    {
        const char* step;
        std::function<void()> run;
        bool sounding;
    } steps[] = {
        {"hidden", [this] { panel->setVisible (false); }, false},
        {"shown", [this] { panel->setVisible (true); }, true},
        {"fold button", [this] { panel->foldButton.onClick(); }, false},
        {"folded by the owner", [this] { panel->setFolded (true); }, false},
        {"unfolded", [this] { panel->setFolded (false); }, true},
        {"closed", [this] { panel.reset(); }, false},
    };

    for (const auto& s : steps)
    {
        s.run();
        EXPECT_EQ (loaded(), s.sounding) << s.step;
    }
}

TEST_F (LibraryWorld, ArrowsWrapAroundTheShownEntries)
{
    for (const auto* name : {"a", "b", "c"})
        writeInstrument (factory, juce::String (name) + ".instrument.xml", name, "kick");

    openPanel();
    int picks = 0;
    // Set after the panel has opened, so the automatic pick of the first card is not counted and
    // the two arrow clicks make two.
    panel->onInstrumentPicked = [&] { ++picks; };
    EXPECT_EQ (panel->picked.getFileName(), "a.instrument.xml");
    // The first entry is picked, so going back wraps to the last one, and going forward from there
    // returns to the first.
    panel->auditionZone.previousButton.onClick();
    EXPECT_EQ (panel->picked.getFileName(), "c.instrument.xml");
    panel->auditionZone.nextButton.onClick();
    EXPECT_EQ (panel->picked.getFileName(), "a.instrument.xml");
    EXPECT_EQ (picks, 2);
    EXPECT_EQ (panel->auditionZone.titleText(), "a");
    EXPECT_EQ (panel->auditionZone.typeText(), "KICK");
    // With an instrument picked that has a pad, the prompt over the map is gone.
    EXPECT_EQ (panel->auditionZone.mapText(), "");
}
} // namespace library_panel_test
