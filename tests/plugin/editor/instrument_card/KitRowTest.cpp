/*
 * These tests drive a kit row headless against a real processor instance, calling its handlers
 * directly and reading the results from the instrument's value tree, the undo history, the open
 * menu and the tags file. The fixture builds the instance and the row, and a test then binds a
 * detached instrument whose kit presets were stored beforehand. The row and the test hold the same
 * tree, so what the row writes shows up in the test's copy of the handle. Binding has to come
 * before the actions under test, since it also empties the undo history that later checks read.
 */
#include "plugin/editor/instrument_card/KitRow.h"
#include "plugin/editor/instrument_card/KitTagPanel.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/kit/KitTags.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <algorithm>

namespace
{
namespace K = klom::IDs;
namespace S = klom::SoundIDs;

/** A detached instrument: two sounds with samples, and the kits given (name, tag, gain of sound 1). */
juce::ValueTree instrumentWith (std::initializer_list<std::pair<const char*, const char*>> kits,
                                const juce::String& current = {})
{
    juce::ValueTree source (vq_touchfield::IDs::SOUND_SOURCE, {{K::id, "inst_1"}, {K::name, "Drums"}});
    juce::ValueTree kit (S::KIT);

    // The two sounds go in before any preset is stored, because a preset is taken from the live
    // kit: each one here starts with two samples at 0 dB.
    for (int i = 1; i <= 2; ++i)
        kit.appendChild (juce::ValueTree (S::SOUND, {{S::soundId, i},
                                                     {S::samplePath, "/s/" + juce::String (i) + ".wav"},
                                                     {S::name, "Sound " + juce::String (i)},
                                                     {S::sampleGainDb, 0.0}}),
                         nullptr);

    source.appendChild (kit, nullptr);

    if (kits.size() > 0)
    {
        juce::ValueTree holder (K::KITS);

        if (current.isNotEmpty())
            holder.setProperty (K::current, current, nullptr);

        for (const auto& [name, tag] : kits)
        {
            // Passing no undo manager keeps the setup out of the undo history.
            auto preset = KitRow::storeKitPreset (source, name, nullptr);

            if (juce::String (tag).isNotEmpty())
                preset.setProperty (K::tag, tag, nullptr);
        }

        // The presets' holder is fetched from the source only now, after storing has put it there.
        // With no kits given this block is skipped and the source has no such child.
        auto stored = source.getChildWithName (K::KITS);
        stored.setProperty (K::current, current, nullptr);

        // Having no current kit is modelled as a missing property, not as an empty string, so the
        // property just set is taken off again.
        if (current.isEmpty())
            stored.removeProperty (K::current, nullptr);
    }

    return source;
}

// The names come in stored order, so comparing them also checks that a replaced kit keeps its
// place.
juce::StringArray namesOf (const juce::ValueTree& source)
{
    juce::StringArray names;

    for (const auto& k : klom::kits::kitPresets (source))
        names.add (k[K::name].toString());

    return names;
}

struct KitRowFixture : public ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null instance or row.
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        row = std::make_unique<KitRow> (*instance);
        row->setBounds (0, 0, 420, 60);
    }

    void TearDown() override
    {
        // The order matters: a menu left open by a failed test may still call into the row, and
        // the row holds a reference to the instance, so they go in the order menu, row, instance.
        klomui::closeOpenMenu();
        row.reset();
        instance.reset();
    }

    void bind (const juce::ValueTree& source)
    {
        instrument = source;
        row->setInstrument (instrument);
        // With the history emptied here, an undo description read later can only come from what
        // the test did after binding.
        undo().clearUndoHistory();
    }

    juce::UndoManager& undo() { return instance->undoManager; }
    // Without a kits child the lookup gives an invalid tree, whose properties read as void, so the
    // result is an empty string rather than a failure.
    juce::String current() const { return instrument.getChildWithName (K::KITS)[K::current].toString(); }

    juce::StringArray menuLines()
    {
        // With no menu open the result is an empty array, so a test that expects lines fails on
        // the comparison instead of dereferencing null.
        const auto* menu = klomui::openMenu();
        return menu != nullptr ? klomui::describeMenu (*menu) : juce::StringArray();
    }

    juce::File tagsFile() const { return klom::kit_tags::tagsFile(); }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<KitRow> row;
    juce::ValueTree instrument;
};

//==============================================================================
TEST_F (KitRowFixture, DefaultNamesAndPositions)
{
    struct Case
    {
        std::vector<const char*> kits;
        const char* current;
        const char* defaultName;
        const char* position;
    };

    // The position is the current kit's one-based place over the count: "b" among five gives 2/5.
    // A dot stands for no match, whether the current name is empty or, like "nothing", belongs to
    // no kit. The default name is the first free one: with "default kit" and "default kit 2" taken
    // it is "default kit 3", but with only "default kit 2" taken the plain name is still free.
    const Case cases[] = {
        {{}, "", "default kit", "-"},
        {{"a", "b", "c"}, "", "default kit", "./3"},
        {{"a", "b", "c", "d", "e"}, "b", "default kit", "2/5"},
        {{"default kit", "default kit 2"}, "default kit 2", "default kit 3", "2/2"},
        {{"default kit 2"}, "nothing", "default kit", "./1"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.defaultName + juce::String (" ") + c.position);
        auto source = instrumentWith ({});

        for (const auto* name : c.kits)
            KitRow::storeKitPreset (source, name, nullptr);

        // An instrument without presets has no kits child to carry the property.
        if (!c.kits.empty())
            source.getChildWithName (K::KITS).setProperty (K::current, c.current, nullptr);

        bind (source);
        EXPECT_EQ (KitRow::defaultKitName (source), c.defaultName);
        EXPECT_EQ (row->positionText(), c.position);
        // With no kit or a single one there is nothing to step to, so the button is disabled and
        // the band hidden.
        EXPECT_EQ (row->previousKitButton.isEnabled(), c.kits.size() > 1);
        EXPECT_EQ (row->positionBand.isVisible(), c.kits.size() > 1);
    }

    // With no kit stored, the name field falls back to the label kept on the instrument itself.
    auto empty = instrumentWith ({});
    empty.setProperty (K::kitLabel, "Rolled", nullptr);
    bind (empty);
    EXPECT_EQ (row->nameField.getText(), "Rolled");
    row->applyGridLayout();
    EXPECT_TRUE (row->gridForm);
    EXPECT_FALSE (row->tagLine.isVisible());
}

TEST_F (KitRowFixture, SteppingWrapsAroundAndTheDiceNeverPicksTheCurrentKit)
{
    bind (instrumentWith ({{"a", ""}, {"b", ""}, {"c", ""}}));
    row->nextKitButton.onClick();
    EXPECT_EQ (current(), "a") << "without a current kit both directions go to the first";
    EXPECT_EQ (undo().getUndoDescription(), "Switch kit");

    // From "a", the first of three, a step back wraps to "c"; the next step forward wraps to "a"
    // again, and one more reaches "b".
    row->stepKit (-1);
    EXPECT_EQ (current(), "c");
    row->stepKit (1);
    EXPECT_EQ (current(), "a");
    row->stepKit (1);
    EXPECT_EQ (current(), "b");

    // Two kits make the hardest case: a pick that ignored the current kit would repeat it half the
    // time, so forty rolls would hardly ever pass by luck.
    bind (instrumentWith ({{"a", ""}, {"b", ""}}, "a"));

    for (int i = 0; i < 40; ++i)
    {
        const auto before = current();
        row->rollKit();
        EXPECT_NE (current(), before);
    }
}

TEST_F (KitRowFixture, SavingAKitUnderItsNameAsksAndKeepsItsTagsAndPlace)
{
    bind (instrumentWith ({{"a", "WARM"}, {"b", ""}, {"c", ""}}, "c"));

    // The presets hold 0 dB for this sound, so changing the live kit to -6 dB makes it differ from
    // the current preset "c".
    instrument.getChildWithName (S::KIT).getChild (0).setProperty (S::sampleGainDb, -6.0, nullptr);
    EXPECT_TRUE (KitRow::kitDrifted (instrument));
    row->refreshKitLabel (true);
    EXPECT_TRUE (row->drifted);

    // The false argument sets the text without a change notification, so only the save call below
    // acts on it.
    row->nameField.setText ("a", false);
    row->saveTypedKit();
    EXPECT_EQ (menuLines(),
               juce::StringArray ({"## \"a\" is one of this instrument's kits already", "1 e- Replace it"}));
    klomui::closeOpenMenu();
    EXPECT_EQ (current(), "c") << "dismissing keeps the kit";

    // The name is typed again so that the second attempt doesn't depend on what the dismissed menu
    // left in the field.
    row->nameField.setText ("a", false);
    row->saveTypedKit();
    ASSERT_TRUE (klomui::pickMenuItem (1));
    EXPECT_EQ (undo().getUndoDescription(), "Save kit");
    EXPECT_EQ (current(), "a");
    EXPECT_EQ (namesOf (instrument), juce::StringArray ({"a", "b", "c"}));
    // Replacing overwrites the sounds of "a" with the live kit, now at -6 dB, but keeps its WARM
    // tag. As "a" also becomes current, the live kit no longer counts as drifted.
    const auto replaced = klom::kits::findKitPreset (instrument, "a");
    EXPECT_EQ (replaced[K::tag].toString(), "WARM");
    EXPECT_EQ ((double)replaced.getChild (0)[S::sampleGainDb], -6.0);
    EXPECT_FALSE (KitRow::kitDrifted (instrument));

    // The replacement and the change of current kit form one undo step: a single undo brings back
    // both "c" as current and the old 0 dB in "a".
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (namesOf (instrument), juce::StringArray ({"a", "b", "c"}));
    EXPECT_EQ (current(), "c");
    EXPECT_EQ (klom::kits::findKitPreset (instrument, "a")[K::tag].toString(), "WARM");
    EXPECT_EQ ((double)klom::kits::findKitPreset (instrument, "a").getChild (0)[S::sampleGainDb], 0.0);

    // An empty field takes the default name.
    row->nameField.setText ("  ", false);
    row->saveTypedKit();
    EXPECT_EQ (current(), "default kit");
}

TEST_F (KitRowFixture, TheNameFieldsKeysFollowTheEditingState)
{
    bind (instrumentWith ({{"a", ""}, {"b", ""}}, "a"));
    auto& field = row->nameField;

    // Each step is an action with the mode and the current kit expected after it. The steps run in
    // order on one row, so each starts from the state the previous one left, and moving one
    // changes what the later ones test.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        KitRow::Mode mode;
        const char* current;
    };

    const Step steps[] = {
        {"menu rename", [&] { row->applyMenuChoice (1000, {}, {}); }, KitRow::rename, "a"},
        {"rename to the other kit's name",
         [&]
         {
             // The name "b" belongs to the other kit, so Return renames nothing: the mode turns to
             // taken and the current kit stays "a".
             field.setText ("b", false);
             row->textEditorReturnKeyPressed (field);
         },
         KitRow::taken, "a"},
        {"typing again",
         [&]
         {
             // Setting the text silently does not reach the listener, so the change handler is
             // called by hand to stand in for typing.
             field.setText ("b2", false);
             row->textEditorTextChanged (field);
         },
         KitRow::rename, "a"},
        {"rename to a free name", [&] { row->textEditorReturnKeyPressed (field); }, KitRow::kit, "b2"},
        {"rename to its own name",
         [&]
         {
             // Return is pressed on the unchanged name, which must not count as a clash with the
             // kit being renamed.
             row->applyMenuChoice (1000, {}, {});
             row->textEditorReturnKeyPressed (field);
         },
         KitRow::kit, "b2"},
        {"escape leaves renaming",
         [&]
         {
             row->applyMenuChoice (1000, {}, {});
             row->textEditorEscapeKeyPressed (field);
         },
         KitRow::kit, "b2"},
        {"focus loss leaves a new tag",
         [&]
         {
             row->applyMenuChoice (4000, {}, {});
             row->textEditorFocusLost (field);
         },
         KitRow::kit, "b2"},
        {"escape in the kit state puts the name back",
         [&]
         {
             field.setText ("typed", false);
             row->textEditorEscapeKeyPressed (field);
         },
         KitRow::kit, "b2"},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.act();
        EXPECT_EQ (row->mode, step.mode);
        EXPECT_EQ (current(), step.current);
    }

    EXPECT_EQ (field.getText(), "b2");
    // The rename is still the latest undo entry, so cancelling by Escape or focus loss and
    // renaming to the same name put no differently named entry after it.
    EXPECT_EQ (undo().getUndoDescription(), "Rename kit");
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "default kit");

    // The same field takes a new tag in this state, and its placeholder changes to say so. The tag
    // is stored in upper case on the current kit, "b2".
    row->applyMenuChoice (4000, {}, {});
    EXPECT_EQ (field.getTextToShowWhenEmpty(), "type the new tag");
    field.setText ("punchy", false);
    row->textEditorReturnKeyPressed (field);
    EXPECT_EQ (row->mode, KitRow::kit);
    EXPECT_EQ (klom::kits::findKitPreset (instrument, "b2")[K::tag].toString(), "PUNCHY");
}

TEST_F (KitRowFixture, TheKitMenuListsKitsByTag)
{
    // The tags cover a kit in two groups, a kit in none, and a lower-case "warm" that has to join
    // the WARM group.
    auto source = instrumentWith ({{"Dusty", "WARM, DARK"}, {"Clean", ""}, {"Tape", "warm"}}, "Tape");
    // One sound is removed from the preset "Dusty", so its line must show a different count and
    // the singular "sample".
    source.getChildWithName (K::KITS).getChild (0).removeChild (1, nullptr);
    bind (source);
    // An emptied file adds no tags of its own to the known ones.
    tagsFile().replaceWithText ("");

    juce::Array<juce::ValueTree> kits;
    juce::StringArray known;
    const auto menu = row->buildMenu (kits, known);
    EXPECT_EQ (kits.size(), 3);
    EXPECT_EQ (known, row->knownTags());
    EXPECT_TRUE (known.contains ("WARM"));

    // Kits are chosen by their one-based place in the captured list, so "Dusty" has id 1 under
    // both of its tags. Deleting uses 2000 plus the zero-based index: "Clean" is 2 to choose but
    // 2001 to delete. The letters after an id tell enabled from disabled and mark the tick on the
    // current kit and its tags.
    juce::StringArray expected{
        "## DARK",     "1 e- Dusty   (1 sample)",  "## WARM", "1 e- Dusty   (1 sample)", "3 et Tape   (2 samples)",
        "## Untagged", "2 e- Clean   (2 samples)", "---",     "1000 e- Rename \"Tape\"", ">> e Tags \"Tape\""};

    // These lines are built from the known tags themselves, at 3000 plus the index, so the test
    // holds for whatever tags are built in. Only WARM is ticked, as the one tag of the current kit
    // "Tape".
    for (int i = 0; i < known.size(); ++i)
        expected.add (juce::String (3000 + i) + (known[i] == "WARM" ? " et " : " e- ") + known[i]);

    expected.addArray ({"---", "4000 e- New tag...", "4001 e- No tag", "<<", ">> e Delete", "2000 e- Dusty",
                        "2001 e- Clean", "2002 et Tape", "<<"});
    EXPECT_EQ (klomui::describeMenu (menu), expected);

    // Choices, on what the menu captured.
    row->showMenu();
    ASSERT_TRUE (klomui::pickMenuItem (2));
    EXPECT_EQ (current(), "Clean");
    row->showMenu();
    // Ids refer to the list captured when the menu opened, so the menu is reopened after each
    // choice. Here 2000 is "Dusty"; once that is gone, the same id means "Clean".
    ASSERT_TRUE (klomui::pickMenuItem (2000));
    EXPECT_EQ (undo().getUndoDescription(), "Delete kit");
    EXPECT_EQ (namesOf (instrument), juce::StringArray ({"Clean", "Tape"}));

    // Deleting the current kit takes `current` with it.
    row->showMenu();
    ASSERT_TRUE (klomui::pickMenuItem (2000));
    EXPECT_FALSE (instrument.getChildWithName (K::KITS).hasProperty (K::current));
    row->showMenu();
    // Without a current kit the rename and tag entries stay in the menu, but disabled and with an
    // empty name.
    EXPECT_TRUE (menuLines().contains ("1000 d- Rename \"\""));
    EXPECT_TRUE (menuLines().contains (">> d Tags \"\""));
    klomui::closeOpenMenu();

    bind (instrumentWith ({}));
    row->showMenu();
    const auto lines = menuLines();
    EXPECT_EQ (lines[0], "-1 d- No kit yet: name one, then save");
    EXPECT_TRUE (lines.contains (">> d Delete"));
}

TEST_F (KitRowFixture, TheTagsFileLearnsNewTagsInCrLfAndNaturalOrder)
{
    bind (instrumentWith ({}));
    // The content mixes lower case, a blank line, a trailing space and bare line feeds, which
    // reading has to cope with.
    tagsFile().replaceWithText ("lo-fi\n\nWarm \nTAG10\n");
    const auto before = tagsFile().loadFileAsString();

    const auto known = row->knownTags();
    // Counting, unlike a contains check, also catches a tag that is listed twice.
    const auto count = [&known] (const char* tag)
    { return std::count (known.begin(), known.end(), juce::String (tag)); };
    EXPECT_EQ (count ("LO-FI"), 1);
    EXPECT_EQ (count ("WARM"), 1);
    EXPECT_EQ (tagsFile().loadFileAsString(), before) << "reading never rewrites the file";

    row->rememberTag ("lo-FI");
    EXPECT_EQ (tagsFile().loadFileAsString(), before) << "a tag the file has, in another case";

    // Adding a tag rewrites the whole file: old entries are trimmed and put in upper case, and the
    // blank line goes. Natural order puts TAG2 before TAG10, where plain text order would do the
    // opposite. The comma in "a,b" becomes a space, since a comma separates the tags of a kit.
    row->rememberTag ("tag2");
    row->rememberTag ("a,b");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tagsFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "A B\r\nLO-FI\r\nTAG2\r\nTAG10\r\nWARM\r\n");
}

/** The tag panel of the open call-out, or nullptr. */
KitTagPanel* openTagPanel()
{
    auto& desktop = juce::Desktop::getInstance();

    // The call-out is a top-level desktop component with the panel as a direct child. The returned
    // pointer is borrowed and must not be used once the call-out is dismissed.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            for (auto* child : box->getChildren())
                if (auto* panel = dynamic_cast<KitTagPanel*> (child))
                    return panel;

    return nullptr;
}

TEST_F (KitRowFixture, TheTagPanelsPicksReachTheKitAndTheTagsFile)
{
    bind (instrumentWith ({{"a", ""}}, "a"));
    tagsFile().replaceWithText ("WARM\r\n");
    row->showTagPanel (*row);
    auto* panel = openTagPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->title, "Tags of \"a\"");

    const auto fileBytes = [this]
    {
        // The check inside is an EXPECT because the fatal ASSERT forms need a function that
        // returns void, and this lambda returns the text.
        juce::MemoryBlock bytes;
        EXPECT_TRUE (tagsFile().loadFileAsData (bytes));
        return bytes.toString();
    };
    const auto kitTags = [this]
    { return KitRow::tagsOf (klom::kits::findKitPreset (instrument, "a")).joinIntoString ("|"); };
    const auto typeAndReturn = [panel] (const char* text)
    {
        // The text is set with a notification, then Return picks the tag. The message loop runs
        // until the field is empty again, which is the sign that the pick went through.
        panel->searchField.setText (text, true);
        panel->searchField.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        vq_test::pumpUntil ([panel] { return panel->searchField.isEmpty(); });
    };

    // A new tag typed and picked: on the kit, and in the file in CR LF and natural order.
    panel->searchField.setText ("lo fi", true);
    // The change notification arrives through the message queue, so the rows are only up to date
    // after pumping. The assertion then stops the test before it clicks a wrong first row.
    vq_test::pumpUntil ([panel] { return panel->describeRows()[0] == "- + LO FI"; });
    ASSERT_EQ (panel->describeRows()[0], "- + LO FI");
    panel->rows[0]->onClick();
    EXPECT_EQ (kitTags(), "LO FI");
    EXPECT_EQ (undo().getUndoDescription(), "Tag kit");
    EXPECT_EQ (fileBytes(), "LO FI\r\nWARM\r\n");

    // A built-in tag picked by Return is remembered too; one the file has is not written twice.
    typeAndReturn ("punchy");
    typeAndReturn ("warm");
    EXPECT_EQ (kitTags(), "LO FI|PUNCHY|WARM");
    EXPECT_EQ (fileBytes(), "LO FI\r\nPUNCHY\r\nWARM\r\n");

    // Picked again it leaves the kit; the file keeps what it learnt.
    typeAndReturn ("lo fi");
    EXPECT_EQ (kitTags(), "PUNCHY|WARM");
    EXPECT_EQ (undo().getUndoDescription(), "Untag kit");

    panel->noTagRow.onClick();
    EXPECT_TRUE (kitTags().isEmpty());
    const auto rows = panel->describeRows();
    EXPECT_EQ (rows[rows.size() - 1], "t No tag");

    // The loop stops one short of the end because the last row, "No tag", is the one that must be
    // ticked.
    for (int i = 0; i + 1 < rows.size(); ++i)
        EXPECT_TRUE (rows[i].startsWith ("- ")) << rows[i];

    EXPECT_EQ (fileBytes(), "LO FI\r\nPUNCHY\r\nWARM\r\n");

    panel->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
    // Dismissing takes effect asynchronously, so the test pumps until the panel is gone before the
    // row is torn down.
    EXPECT_TRUE (vq_test::pumpUntil ([] { return openTagPanel() == nullptr; }));
}

TEST_F (KitRowFixture, TaggingWithoutAKitMakesTheDefaultKitFirst)
{
    bind (instrumentWith ({}));
    row->toggleKitTag ("PUNCHY");
    EXPECT_EQ (current(), "default kit");
    EXPECT_EQ (klom::kits::findKitPreset (instrument, "default kit")[K::tag].toString(), "PUNCHY");
    EXPECT_EQ (undo().getUndoDescription(), "Tag kit");
    // Making the default kit and tagging it are two undo steps: undoing the tag leaves "Default
    // kit" as the next entry.
    ASSERT_TRUE (undo().undo());
    EXPECT_EQ (undo().getUndoDescription(), "Default kit");

    // Without an instrument tags wait for the next saved kit.
    bind ({});
    // Toggling ignores case: DARK and WARM are added, then "dark" takes DARK out, leaving WARM.
    row->toggleKitTag ("DARK");
    row->toggleKitTag ("WARM");
    row->toggleKitTag ("dark");
    EXPECT_EQ (row->pendingTags, juce::StringArray ({"WARM"}));

    // The pending tag survives binding an instrument and goes to the first kit saved, after which
    // the list is empty and later kits don't inherit it.
    bind (instrumentWith ({}));
    row->nameField.setText ("fresh", false);
    row->saveTypedKit();
    EXPECT_EQ (klom::kits::findKitPreset (instrument, "fresh")[K::tag].toString(), "WARM");
    EXPECT_TRUE (row->pendingTags.isEmpty());
}

TEST_F (KitRowFixture, TheTagSelectorShowsTheKitsTags)
{
    // The empty entry between the commas is dropped, and the rest is trimmed and put in upper
    // case, in its written order.
    bind (instrumentWith ({{"a", "punchy, , dark"}}, "a"));
    EXPECT_EQ (row->tagSelector.getButtonText(), "PUNCHY / DARK");
    EXPECT_TRUE (row->addTagButton.isVisible());
    EXPECT_EQ (KitRow::tagsOf (klom::kits::findKitPreset (instrument, "a")), juce::StringArray ({"PUNCHY", "DARK"}));

    bind (instrumentWith ({{"a", ""}}, "a"));
    EXPECT_EQ (row->tagSelector.getButtonText(), "NONE");
    EXPECT_FALSE (row->addTagButton.isVisible());

    bind (instrumentWith ({{"a", "ab"}}, "a"));
    EXPECT_EQ (row->tagSelectorWidth, 60) << "a text narrower than 38 px";

    // Four long tags in a narrow row keep the selector at its 60 px width, and the tag area grows
    // taller than 26 px to make room.
    bind (instrumentWith ({{"a", "METALLIC, SATURATED, EXPERIMENTAL, FUTURISTIC"}}, "a"));
    row->setBounds (0, 0, KitRow::tagsCaptionWidth() + 100, 60);
    EXPECT_EQ (row->tagSelectorWidth, 60) << "a row narrower than the caption and 103 px";
    EXPECT_GT (row->tagAreaHeight, 26);
}
} // namespace

namespace
{
TEST_F (KitRowFixture, BothLayoutsPaintTheirNameBand)
{
    auto source = instrumentWith ({{"a", ""}, {"b", ""}}, "a");
    // The gain changes before binding, so binding alone has to notice the drift, with no refresh
    // call.
    source.getChildWithName (S::KIT).getChild (0).setProperty (S::sampleGainDb, -3.0, nullptr);
    bind (source);
    ASSERT_TRUE (row->drifted);

    for (const bool grid : {false, true})
    {
        SCOPED_TRACE (grid ? "grid" : "two lines");

        if (grid)
        {
            // The grid pass comes second because the row starts in the two-line form. The bounds
            // are set after the switch, so the layout runs in the new form.
            row->applyGridLayout();
            row->applyMenuChoice (1000, {}, {});
        }

        row->setBounds (0, 0, 420, grid ? 28 : 60);
        const auto image = row->createComponentSnapshot (row->getLocalBounds(), false);
        // The band's bounds are relative to the kit line, so the line's position is added to get
        // row coordinates, the ones the snapshot uses.
        const auto band = row->nameBand.getBoundsInParent() + row->kitLine.getPosition();
        ASSERT_FALSE (band.isEmpty());
        // The sample point avoids the text: 24 px in from the left edge in the grid, 3 px in from
        // the right edge in the two-line form.
        const auto x = grid ? band.getX() + 24 : band.getRight() - 3;
        EXPECT_EQ (image.getPixelAt (x, band.getCentreY()).getARGB(), klomui::tone (0).getARGB())
            << "the band's own fill, clear of its text";
    }

    // The rename begun in the grid pass is still active after the loop.
    EXPECT_EQ (row->mode, KitRow::rename);
    EXPECT_FALSE (row->saveButton.isEnabled()) << "saving waits while the field edits a name";
}
} // namespace
