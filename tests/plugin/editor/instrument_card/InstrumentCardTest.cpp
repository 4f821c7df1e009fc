/*
 * Puts an InstrumentCard on a live processor instance and checks both directions: tree properties
 * read into the controls, and controls writing back to the tree with the expected undo steps.
 * Tests add an instrument to the plugin node, bind a fresh card to it, call the card's methods or
 * callbacks directly, and then compare the tree, the undo descriptions, the engines' audibility or
 * the library file. The tree handle, the card and the instance share the same nodes, so an edit
 * through one is seen by the others. Undo history is emptied whenever an instrument is added, so
 * expected step lists start from nothing.
 */
#include "plugin/editor/instrument_card/InstrumentCard.h"
#include "plugin/editor/instrument_card/ColourRow.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/InstrumentSave.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/prompts/Menu.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

/* The instrument card on a real instance: what it reads into its controls,
   what each control writes (with its undo step), saving to the library in a
   temporary data root, the colour picker, the type menu and the name field. */

namespace card_test
{
namespace TF = vq_touchfield::IDs;

// Member order matters: roots is built before the instance, so the temporary data root is in place
// when the processor starts, and the card, which refers to the instance, is destroyed before it.
// The card stays null until show() is called.
struct CardFixture : public ::testing::Test
{
    void SetUp() override
    {
        // A fatal assertion here stops the set-up before the null instance is used. The node the
        // tests edit is fetched back from the instance, not kept from the tree passed in.
        ASSERT_NE (instance, nullptr);
        instance->addPluginToSession (juce::ValueTree (TF::PLUGIN));
        plugin = instance->ownPluginNode();
        ASSERT_TRUE (plugin.isValid());
    }

    void TearDown() override
    {
        // An open menu is reached through a free function and can outlive the card that opened it,
        // so one left over by a test is closed here before the card goes and cannot leak into the
        // next test.
        klomui::closeOpenMenu();
        card.reset();
    }

    /** Adds an instrument and makes the card show it. */
    juce::ValueTree add (klom_test::GroupBuilder builder)
    {
        // The group is appended without an undo manager, pending updates are run at once so that
        // the engines exist when a test looks for them, and the history is cleared. Adding a
        // second instrument therefore also wipes the steps made before it. The returned tree is a
        // handle on the live node: setting a property on it changes the map.
        auto group = builder.build();
        instance->runEditTransaction ("Add", [&] { plugin.appendChild (group, nullptr); });
        instance->handleUpdateNowIfNeeded();
        instance->undoManager.clearUndoHistory();
        return klom_test::soundSourceIn (group);
    }

    // Builds a new card on every call, so callbacks set on the previous one are gone and must be
    // set again. The size is set last, when the instrument and header mode are already chosen.
    void show (const juce::ValueTree& source)
    {
        card = std::make_unique<InstrumentCard> (*instance);
        card->setInstrument (source);
        card->setAsPageHeader();
        card->applyGridHeader();
        card->setSize (360, 240);
    }

    // Latest step first, as the undo manager returns them; the joined strings in the tests read
    // from newest to oldest.
    juce::StringArray history() const { return instance->undoManager.getUndoDescriptions(); }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance = klom_test::createInstance();
    juce::ValueTree plugin;
    std::unique_ptr<InstrumentCard> card;
};

/** Writes a library instrument file of that name and type. */
void libraryInstrument (const juce::String& name, const juce::String& type)
{
    // Writes straight to disk, past the instance: if the library has been read already, a test
    // must clear instrumentLibraryCacheValid to have the new file noticed. Name and type go into
    // the XML unescaped, so pass plain words.
    klom::userInstrumentsFolder().createDirectory();
    klom::userInstrumentFile (name).replaceWithText (
        "<KLOM_INSTRUMENT version=\"1\"><GROUP><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" "
        "height=\"0.1\"/><PIPELINE><SOUND_SOURCE id=\"x\" name=\"" +
        name + "\" type=\"" + type + "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>");
}
} // namespace card_test

using card_test::CardFixture;
namespace TF = vq_touchfield::IDs;

TEST (InstrumentCardTexts, KnobValueTexts)
{
    const struct
    {
        // Values very near a whole semitone are shown as whole: 11.999 is 0.001 away and reads
        // "+12 st", while 11.99 is 0.01 away and keeps its two decimals. The sign is dropped when
        // the result is zero, so -0.003 reads "0 st", not "-0 st".
        float pitch;
        const char* text;
    } pitches[] = {{12.0f, "+12 st"}, {11.999f, "+12 st"}, {11.99f, "+11.99 st"}, {-3.0f, "-3 st"},
                   {0.0f, "0 st"},    {0.5f, "+0.50 st"},  {-0.003f, "0 st"}};

    for (const auto& c : pitches)
        EXPECT_EQ (klom::pitchText (c.pitch), c.text) << c.pitch;

    EXPECT_EQ (klom::volumeText (-6.0f), "-6.0 dB");
    EXPECT_EQ (klom::volumeText (0.0f), "0.0 dB");

    const struct
    {
        // Pan is shown as a whole percentage with its side: -0.5 gives L50. What rounds to zero is
        // the centre on either side, so 0.004, or 0.4 percent, reads "C" and not "R0".
        float pan;
        const char* text;
    } pans[] = {{-0.5f, "L50"}, {1.0f, "R100"}, {-0.004f, "C"}, {0.004f, "C"}, {0.0f, "C"}, {0.25f, "R25"}};

    for (const auto& c : pans)
        EXPECT_EQ (klom::panText (c.pan), c.text) << c.pan;
}

TEST (InstrumentCardTexts, TypeChoicesPutTheBuiltInTypesFirst)
{
    // Words are trimmed and compared without case, and blanks are dropped. With true, all 17
    // built-in types come first, from "kick" at 0 to "other" at 16. "Kick " and "snare" are among
    // them already, and "zap\t" and "ZAP" are one word, so a single entry is added: 17 + 1 = 18.
    const auto all = klom::typeChoicesOf ({"Kick ", "zap\t", "", "  ", "ZAP", "snare"}, true);
    ASSERT_EQ (all.size(), 18);
    EXPECT_EQ (all[0], "kick");
    EXPECT_EQ (all[16], "other");
    EXPECT_EQ (all[17], "zap");

    // With false only the types in use are listed, still with the built-in ones in front: snare
    // moves ahead of zap although zap came earlier in the input. The line break before "warp" is
    // trimmed like any other white space.
    const auto used = klom::typeChoicesOf ({"Kick ", "zap\t", "snare", "\r\nwarp"}, false);
    EXPECT_EQ (used.joinIntoString (","), "kick,snare,zap,warp");
}

TEST (InstrumentCardPalette, SwatchGeometryAndMarks)
{
    ColourRow row;
    row.colours = klom::instrumentPalette();
    ASSERT_EQ (row.colours.size(), 17u);
    // Each swatch is 20 px wide with a 4 px gap after it, except that the last needs no gap: 24 *
    // 17 - 4 = 404.
    row.setSize (24 * 17 - 4, 28);
    EXPECT_EQ (row.getWidth(), 404);

    for (int i = 0; i < 17; ++i)
    {
        EXPECT_EQ (row.swatchLeft (i), 24 * i) << i;
        EXPECT_EQ (row.swatchRight (i) - row.swatchLeft (i), 20) << i;
    }

    // Swatch 0 covers x 0 to 19, so x = 21 lies in the gap and hits nothing; x = 24 is the first
    // column of swatch 1. At y = 1 and y = 26 the point is inside the 28 px row but above or below
    // the swatch, which also counts as a miss.
    EXPECT_EQ (row.swatchAt ({21, 10}), -1);
    EXPECT_EQ (row.swatchAt ({24, 10}), 1);
    EXPECT_EQ (row.swatchAt ({24, 1}), -1);
    EXPECT_EQ (row.swatchAt ({24, 26}), -1);

    juce::Colour picked;
    row.onPick = [&picked] (juce::Colour c) { picked = c; };
    // The event is built by hand and passed straight to the row, so no window is needed. It lands
    // at (24, 10), the point found above to be swatch 1, and onPick must receive that swatch's
    // colour.
    row.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {24.0f, 10.0f}, {}, 1.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, &row, &row, juce::Time(), {24.0f, 10.0f}, juce::Time(), 1,
                                     false));
    EXPECT_EQ (picked.getARGB(), 0xFFFC6C00u);

    // White is already light: it is marked. Colour 14 is lifted, so nothing equals it.
    const struct
    {
        juce::uint32 argb;
        int marked;
    } marks[] = {{0xFFFFFFFFu, 14}, {0xFF80004Fu, -1}};

    for (const auto& m : marks)
    {
        row.currentColour = [m] { return liftLightness (juce::Colour (m.argb)); };
        EXPECT_EQ (row.markedSwatch(), m.marked) << std::hex << m.argb;
    }

    // currentColour is optional: with no function set there is nothing to compare, and no swatch
    // is marked.
    row.currentColour = nullptr;
    EXPECT_EQ (row.markedSwatch(), -1);
}

TEST_F (CardFixture, RefreshReadsTheInstrument)
{
    auto source = add (klom_test::GroupBuilder ("inst_a").sound ("", 36).pad (1, 0, {36}));
    // Set before show() and without an undo manager, so any step found in the history further down
    // could only come from the card writing while it reads.
    source.setProperty (klom::IDs::transpose, 0.5, nullptr);
    source.setProperty (klom::IDs::volume, -6.0, nullptr);
    source.setProperty (klom::IDs::pan, -0.5, nullptr);
    show (source);

    EXPECT_EQ (card->pitchKnob.valueText(), "+0.50 st");
    EXPECT_EQ (card->volumeKnob.valueText(), "-6.0 dB");
    EXPECT_EQ (card->panKnob.valueText(), "L50");
    EXPECT_EQ (card->typeButton.getButtonText(), "NONE");
    EXPECT_EQ (card->nameEditor.getText(), "inst_a");
    EXPECT_TRUE (card->hasSilentSound) << "a sound with an empty path";
    EXPECT_TRUE (instance->undoManager.getUndoDescriptions().isEmpty()) << "reading writes nothing back";

    // The output bus, clamped to the five segments.
    const struct
    {
        // Values outside 0 to 4 select the nearest end: 7 selects the last segment, -1 the first.
        int bus;
        int selected;
    } buses[] = {{7, 4}, {-1, 0}, {2, 2}};

    for (const auto& b : buses)
    {
        source.setProperty (klom::IDs::outputBus, b.bus, nullptr);
        // The explicit refresh is needed because the card does not follow changes to the sound
        // source's own properties by itself; ChangesBelowTheInstrumentRefreshOnce holds it to
        // that.
        card->refresh();
        EXPECT_EQ (card->outputBar.selected, b.selected) << b.bus;
    }

    EXPECT_EQ (card->outputBar.captions[4], "9/10");
    EXPECT_EQ (card->outputBar.captions[0], "MAIN 1/2");

    // Quantize: missing follows the playground (item 1), 0 is "Off", -2 selects nothing.
    const struct
    {
        // A stored grid g is combo item g + 2, so 0 is item 2 and 16 is item 18. Item 1 is kept
        // for a missing property, and -2 would give 0, which a JUCE combo box uses for "nothing
        // selected".
        juce::var grid;
        int selected;
    } grids[] = {{juce::var(), 1}, {0, 2}, {16, 18}, {-2, 0}};

    for (const auto& q : grids)
    {
        // Missing and 0 mean different things here, so the void case has to remove the property
        // instead of storing an empty value.
        if (q.grid.isVoid())
            source.removeProperty (klom::IDs::quantizeGrid, nullptr);
        else
            source.setProperty (klom::IDs::quantizeGrid, q.grid, nullptr);

        card->refresh();
        EXPECT_EQ (card->quantizeCombo.getSelectedId(), q.selected) << q.grid.toString();
    }

    EXPECT_TRUE (card->quantizeCombo.getItemText (0).startsWith ("playground ("));
    EXPECT_EQ (card->headerRow.getComponentID(), "cardNameRow");
    EXPECT_EQ (card->kitRow.getComponentID(), "cardKitLine");
    EXPECT_EQ (card->outputRow.getComponentID(), "cardOut");

    // Painted: the 3-px strip on the left in the instrument's colour.
    source.setProperty (klom::IDs::color, "ff00dffe", nullptr);
    klomui::layout (*card);
    const auto image = card->createComponentSnapshot (card->getLocalBounds());
    // x = 1 is the middle column of the strip, which covers 0 to 2, and half the height keeps
    // clear of the corners.
    EXPECT_EQ (image.getPixelAt (1, card->getHeight() / 2).getARGB(), 0xFF00DFFEu);
    EXPECT_GT (card->nameEditor.getWidth(), 0);
    EXPECT_EQ (card->controlsBand.getHeight(), 96);
}

TEST_F (CardFixture, TheTypeCountFollowsTheLibrary)
{
    // "Kick " in the file and "KICK\t" on the instrument count as the same type, because case and
    // outer white space are ignored in the comparison. The button, however, shows the stored word
    // in capitals without trimming it. One match leaves nothing else to step to, so the next
    // button is off.
    card_test::libraryInstrument ("one", "Kick ");
    auto source = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    source.setProperty (TF::type, "KICK\t", nullptr);
    show (source);

    EXPECT_EQ (card->sameTypeCount, 1);
    EXPECT_FALSE (card->nextButton.isEnabled());
    EXPECT_EQ (card->typeButton.getButtonText(), "KICK\t");
    const auto width = card->typeButtonWidth;

    card_test::libraryInstrument ("two", "kick");
    card_test::libraryInstrument ("three", "a very long type word of our own");
    // The two files were written behind the instance's back, so the cached library must be
    // declared stale before setInstrument() counts again. "three" has a different type: it leaves
    // the count at 2, but its long word widens the button.
    instance->instrumentLibraryCacheValid = false;
    card->setInstrument (source);
    EXPECT_EQ (card->sameTypeCount, 2);
    EXPECT_TRUE (card->previousButton.isEnabled());
    EXPECT_TRUE (card->rollButton.isEnabled());
    EXPECT_GT (card->typeButtonWidth, width) << "a wider word of the library widens the button";

    source.removeProperty (TF::type, nullptr);
    card->refresh();
    EXPECT_EQ (card->sameTypeCount, 0) << "no library instrument is without a type";
    EXPECT_EQ (card->typeButton.getButtonText(), "NONE");
}

TEST_F (CardFixture, KnobDragsAreOneStepEach)
{
    auto source = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    source.setProperty (klom::IDs::volume, -6.0, nullptr);
    show (source);
    instance->undoManager.beginNewTransaction();

    // Acts out one drag: three values sent synchronously, then the end of the gesture. The first
    // drag sends -5, -2.5 and 0. The end callback matters, as it closes the step, so that the next
    // drag does not run into this one.
    auto drag = [this] (float from, float to)
    {
        for (auto v : {from, (from + to) / 2.0f, to})
            card->volumeKnob.dial.setValue (v, juce::sendNotificationSync);

        card->volumeKnob.onChangeEnd();
    };

    drag (-5.0f, 0.0f);
    EXPECT_DOUBLE_EQ ((double)source[klom::IDs::volume], 0.0);
    drag (-1.0f, -2.0f);
    // The end of the drag has already opened a new, empty transaction. The two undos that follow
    // each take back a whole drag, from -2 to 0 and from 0 to -6, with no stop at a middle value.
    EXPECT_EQ (instance->undoManager.getNumActionsInCurrentTransaction(), 0);

    instance->undoManager.undo();
    EXPECT_DOUBLE_EQ ((double)source[klom::IDs::volume], 0.0);
    instance->undoManager.undo();
    EXPECT_DOUBLE_EQ ((double)source[klom::IDs::volume], -6.0);

    // Right after a mute the next drag joins the mute's step.
    instance->undoManager.clearUndoHistory();
    // toggleMute() leaves its transaction open and the pitch dial starts none of its own, so both
    // edits sit under "Mute instrument" and one undo reverts them. The transpose property was
    // missing before, so undo removes it again instead of leaving a 0.
    card->toggleMute();
    card->pitchKnob.dial.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (history().joinIntoString ("|"), "Mute instrument");
    instance->undoManager.undo();
    EXPECT_FALSE (source.hasProperty (klom::IDs::transpose));
    EXPECT_FALSE ((bool)source[klom::IDs::mute]);
}

TEST_F (CardFixture, MuteOutputAndQuantizeAreNamedSteps)
{
    auto source = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    show (source);

    // Two presses bring the value back to where it was, yet they stay two steps: presses of the
    // button are not merged.
    card->toggleMute();
    EXPECT_TRUE ((bool)source[klom::IDs::mute]);
    EXPECT_TRUE (card->muteButton.getToggleState());
    card->toggleMute();
    EXPECT_FALSE ((bool)source[klom::IDs::mute]);
    EXPECT_EQ (history().joinIntoString ("|"), "Mute instrument|Mute instrument");

    instance->undoManager.clearUndoHistory();
    card->outputBar.onSelect (3);
    EXPECT_EQ ((int)source[klom::IDs::outputBus], 3);
    EXPECT_EQ (card->outputBar.selected, 3);
    card->outputBar.onSelect (3);
    EXPECT_EQ (history().joinIntoString ("|"), "Instrument output") << "an equal value makes no step";

    instance->undoManager.clearUndoHistory();
    const struct
    {
        // The reverse of the reading rule: item 2 stores 0 and item 18 stores 16, that is item -
        // 2, while item 1 removes the property. That removal is the last of the three steps, so a
        // single undo brings 16 back.
        int item;
        juce::var stored;
    } items[] = {{2, 0}, {18, 16}, {1, juce::var()}};

    for (const auto& q : items)
    {
        card->writeQuantize (q.item);
        EXPECT_EQ (source[klom::IDs::quantizeGrid], q.stored) << q.item;
        EXPECT_EQ (source.hasProperty (klom::IDs::quantizeGrid), !q.stored.isVoid()) << q.item;
    }

    EXPECT_EQ (history().size(), 3);
    EXPECT_EQ (history()[0], "Instrument quantize");
    instance->undoManager.undo();
    EXPECT_EQ ((int)source[klom::IDs::quantizeGrid], 16);
}

TEST_F (CardFixture, SoloSilencesTheOtherEngines)
{
    auto a = add (klom_test::GroupBuilder ("inst_a", 1).pad (1, 0, {36}));
    auto b = add (klom_test::GroupBuilder ("inst_b", 2).pad (2, 0, {37}));
    // These have to be fatal: engines.at() below throws for an id that is not there.
    ASSERT_EQ (instance->engines.count ("inst_a"), 1u);
    ASSERT_EQ (instance->engines.count ("inst_b"), 1u);
    const auto audible = [this] (const char* id) { return instance->engines.at (id)->controls.audible.load(); };

    int soloCalls = 0;
    show (a);
    card->onSoloChanged = [&soloCalls] { ++soloCalls; };
    card->toggleSolo();
    EXPECT_EQ (instance->soloSoundSourceId, "inst_a");
    EXPECT_TRUE (card->soloButton.getToggleState());

    show (b);
    // One id holds the solo for the whole instance, so pressing solo on B while A has it moves it
    // over in one press. Pressing it again on B clears the id, and both engines are heard.
    card->toggleSolo();
    EXPECT_EQ (instance->soloSoundSourceId, "inst_b");
    EXPECT_FALSE (audible ("inst_a"));
    EXPECT_TRUE (audible ("inst_b"));

    card->toggleSolo();
    EXPECT_TRUE (instance->soloSoundSourceId.isEmpty());
    EXPECT_TRUE (audible ("inst_a"));
    EXPECT_TRUE (audible ("inst_b"));
    EXPECT_EQ (soloCalls, 1) << "the first card's callback stayed with it";
    EXPECT_TRUE (history().isEmpty()) << "solo is no undo step";
}

TEST_F (CardFixture, AMutedInstrumentStaysSilentThroughSolo)
{
    auto a = add (klom_test::GroupBuilder ("inst_a", 1).pad (1, 0, {36}));
    auto b = add (klom_test::GroupBuilder ("inst_b", 2).pad (2, 0, {37}));
    ASSERT_EQ (instance->engines.count ("inst_a"), 1u);
    ASSERT_EQ (instance->engines.count ("inst_b"), 1u);
    // Gives one character per engine, its letter when audible and "-" when silent, so that "-b"
    // means only B is heard.
    const auto audible = [this]
    {
        return juce::String (instance->engines.at ("inst_a")->controls.audible.load() ? "a" : "-") +
               (instance->engines.at ("inst_b")->controls.audible.load() ? "b" : "-");
    };
    // Takes the action as a member function pointer so that the table can choose mute or solo.
    // Each press builds a fresh card, which must pick up the solo and mute state from the instance
    // and the tree, and pending updates are run before the engines are read.
    const auto press = [this] (const juce::ValueTree& source, void (InstrumentCard::*action)())
    {
        show (source);
        (card.get()->*action)();
        instance->handleUpdateNowIfNeeded();
    };

    // Each row: a press, then which engines can be heard and who is soloed.
    const struct
    {
        // The rows follow one rule: an engine is heard when it is not muted and either nobody is
        // soloed or it is the soloed one. Rows build on each other, so their order cannot be
        // changed: the "-b" of the fifth row comes from the solo set in the fourth.
        const char* on;
        bool mute;
        const char* audible;
        const char* solo;
    } presses[] = {
        {"a", true, "-b", ""},        // mute A
        {"a", false, "--", "inst_a"}, // solo A: muted, A stays silent; B is silenced
        {"a", false, "-b", ""},       // solo A off: B again, A still muted
        {"b", false, "-b", "inst_b"}, // solo B
        {"a", true, "-b", "inst_b"},  // unmute A: B's solo still silences it
        {"b", false, "ab", ""},       // solo B off
    };

    for (const auto& p : presses)
    {
        press (juce::String (p.on) == "a" ? a : b, p.mute ? &InstrumentCard::toggleMute : &InstrumentCard::toggleSolo);
        EXPECT_EQ (audible(), p.audible) << p.on << " " << p.mute;
        EXPECT_EQ (instance->soloSoundSourceId, p.solo) << p.on << " " << p.mute;
        // The button lights only on the card of the soloed instrument. In the fifth row A's card
        // is shown while B has the solo, so it must be off.
        EXPECT_EQ (card->soloButton.getToggleState(),
                   instance->soloSoundSourceId == card->instrument[TF::id].toString());
    }

    EXPECT_FALSE ((bool)a[klom::IDs::mute]);
    EXPECT_EQ (history().joinIntoString ("|"), "Mute instrument|Mute instrument") << "only the mutes are steps";
}

TEST_F (CardFixture, TheEyeHidesAndShowsEveryPad)
{
    auto source = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}).pad (2, 0, {37}).pad (3, 0, {38}));
    auto group = klom::groupOfInstrument (plugin, "inst_a");
    // Two pads carry an explicit true and the third has no property, so the card has to treat a
    // missing value as visible.
    group.getChild (0).setProperty (TF::visible, true, nullptr);
    group.getChild (1).setProperty (TF::visible, true, nullptr);
    show (source);
    EXPECT_FALSE (card->hidden);

    card->toggleHidden();
    EXPECT_TRUE (card->hidden);

    for (const auto& pad : group)
    {
        if (pad.hasType (TF::PAD))
        {
            // The default of true makes a pad that was skipped fail here. The type check is needed
            // because the group also holds children that are not pads.
            EXPECT_FALSE ((bool)pad.getProperty (TF::visible, true));
        }
    }

    card->toggleHidden();
    EXPECT_FALSE (card->hidden);

    // Showing removes the property instead of writing true, so the explicit values set on the
    // first two pads are not restored.
    for (const auto& pad : group)
        EXPECT_FALSE (pad.hasProperty (TF::visible));

    EXPECT_EQ (history().joinIntoString ("|"), "Show instrument|Hide instrument") << "latest first";
}

TEST_F (CardFixture, TheEyeOnAnInstrumentWithoutPadsChangesNothing)
{
    // No pads: the hide edit runs empty, leaves no step to undo, and the
    // instrument never reads as hidden. Not in the map: only a refresh.
    auto bare = add (klom_test::GroupBuilder ("inst_b", 2));
    // Has the id of an instrument but no parent, so there is no group in the map whose pads could
    // be hidden.
    const juce::ValueTree detached (TF::SOUND_SOURCE, {{TF::id, "inst_gone"}});

    for (const auto& source : {bare, detached})
    {
        show (source);
        const auto before = card->refreshes;
        const auto map = instance->ownPluginNode().toXmlString();

        // Pressed twice because the eye is a toggle: a wrong "hidden" left by the first press
        // would send the second down the other branch. Each press still refreshes the card once,
        // hence before + 2.
        for (int press = 0; press < 2; ++press)
        {
            card->toggleHidden();
            EXPECT_FALSE (card->hidden) << source[TF::id].toString();
            EXPECT_FALSE (card->eyeButton.isHidden()) << source[TF::id].toString();
        }

        EXPECT_EQ (card->refreshes, before + 2) << source[TF::id].toString();
        EXPECT_EQ (instance->ownPluginNode().toXmlString(), map) << source[TF::id].toString();
        EXPECT_TRUE (history().isEmpty()) << source[TF::id].toString();
        EXPECT_FALSE (instance->undoManager.canUndo()) << source[TF::id].toString();
    }
}

TEST_F (CardFixture, ChangesBelowTheInstrumentRefreshOnce)
{
    auto source = add (klom_test::GroupBuilder ("inst_a").sound ("/nowhere/a.wav", 36).pad (1, 0, {36}));
    show (source);
    // Lets any refresh still pending from show() run first; otherwise it would be counted against
    // the changes below.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    const auto before = card->refreshes;

    source.setProperty (klom::IDs::volume, -3.0, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (card->refreshes, before) << "the inspector refreshes for the sound source's own properties";

    auto sound = source.getChildWithName (klom::SoundIDs::KIT).getChild (0);

    // Every pass writes a different path, so these are ten real changes. They happen without the
    // message loop running in between, and the card must gather them into one refresh when the
    // loop runs next.
    for (int i = 0; i < 10; ++i)
        sound.setProperty (klom::SoundIDs::samplePath, "/nowhere/" + juce::String (i) + ".wav", nullptr);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (card->refreshes, before + 1);

    // Bound to another instrument, the first one's changes reach it no more.
    auto other = add (klom_test::GroupBuilder ("inst_b", 2).pad (2, 0, {37}));
    card->setInstrument (other);
    // Taken after setInstrument(), which may refresh by itself. From here on a change to the old
    // instrument's sound must leave the count alone.
    const auto afterRebind = card->refreshes;
    sound.setProperty (klom::SoundIDs::samplePath, "/nowhere/x.wav", nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (card->refreshes, afterRebind);
}

TEST_F (CardFixture, ColourTypeStackingAndName)
{
    auto a = add (klom_test::GroupBuilder ("inst_a", 1).pad (1, 0, {36}).pad (2, 0, {37}));
    add (klom_test::GroupBuilder ("inst_b", 2).pad (3, 0, {38}));
    show (a);

    // The colour is stored as the ARGB hex text of juce::Colour, on the sound source and as a copy
    // on each pad of the group.
    card->writeColour (juce::Colour (0xFF00DFFEu));
    EXPECT_EQ (a[klom::IDs::color].toString(), "ff00dffe");

    for (const auto& pad : klom::groupOfInstrument (plugin, "inst_a"))
    {
        if (pad.hasType (TF::PAD))
        {
            EXPECT_EQ (pad[TF::colour].toString(), "ff00dffe");
        }
    }

    // The type menu ticks the built-in type of a capitalised word and stores it lower-case.
    a.setProperty (TF::type, "Snare", nullptr);
    card->showTypeMenu();
    ASSERT_NE (klomui::openMenu(), nullptr);
    const auto rows = klomui::describeMenu (*klomui::openMenu());
    EXPECT_EQ (rows[0], "## Type of \"inst_a\"");
    EXPECT_TRUE (rows.contains ("2 et SNARE")) << rows.joinIntoString ("\n");
    EXPECT_TRUE (rows.contains ("900 e- No type"));
    EXPECT_TRUE (rows.contains ("901 e- New type..."));
    // Picking SNARE changes "Snare" to "snare", the first type step. Writing "snare" again is no
    // change, " Lo Fi Keys " is the second step, and the empty text removes the property as the
    // third. The final blank text finds no type to remove, so the history below holds exactly
    // three "Instrument type" entries.
    EXPECT_TRUE (klomui::pickMenuItem (2));
    EXPECT_EQ (a[TF::type].toString(), "snare");
    card->writeType ("snare");
    card->writeType (" Lo Fi Keys ");
    EXPECT_EQ (a[TF::type].toString(), "lo fi keys");
    card->writeType ({});
    EXPECT_FALSE (a.hasProperty (TF::type));
    card->writeType ("  ");

    // Stacking: to whichever end the instrument is not at.
    card->restack (instance->instrumentOrder()[0] == "inst_a" ? 0 : 3);

    // The name: trimmed; the display name itself renames nothing.
    card->nameEditor.setText ("  Big Kick ", juce::dontSendNotification);
    // Only this first commit makes a step. The second finds the same name, and the third is blank,
    // so it is refused and the field goes back to the stored name.
    card->commitName();
    EXPECT_EQ (a[TF::name].toString(), "Big Kick");
    card->nameEditor.setText ("Big Kick", juce::dontSendNotification);
    card->commitName();
    card->nameEditor.setText ("   ", juce::dontSendNotification);
    card->commitName();
    EXPECT_EQ (card->nameEditor.getText(), "Big Kick");

    EXPECT_EQ (history().joinIntoString ("|"),
               "Instrument name|Instrument stacking|Instrument type|Instrument type|Instrument type|Instrument colour")
        << "latest first";

    // "New type...": the field over the name row takes a typed type; Escape drops it.
    card->openTypeField();
    EXPECT_TRUE (card->typeEditor.isVisible());
    card->typeEditor.setText (" Two Words ", false);
    // The key callbacks are called directly, so the editor needs no keyboard focus. Return writes
    // the type trimmed and in lower case; Escape closes the field without writing.
    card->typeEditor.onReturnKey();
    EXPECT_FALSE (card->typeEditor.isVisible());
    EXPECT_EQ (a[TF::type].toString(), "two words");
    card->openTypeField();
    card->typeEditor.setText ("dropped", false);
    card->typeEditor.onEscapeKey();
    EXPECT_FALSE (card->typeEditor.isVisible());
    EXPECT_EQ (a[TF::type].toString(), "two words");

    // With the header not full, the chip opens the page.
    int opened = 0;
    card->onOpenPage = [&opened] { ++opened; };
    card->fullHeader = false;
    card->clickColourChip();
    EXPECT_EQ (opened, 1);
}

TEST_F (CardFixture, AMenuAnsweredAfterItsCardIsGoneDoesNothing)
{
    auto a = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    show (a);
    card->showTypeMenu();
    ASSERT_NE (klomui::openMenu(), nullptr);
    // The menu is still open when its card is destroyed, so the pick arrives with no card to act
    // on. The menu's answer must check that the card still exists before using it, or it would
    // write through a dangling pointer.
    card.reset();
    klomui::pickMenuItem (1);
    EXPECT_FALSE (a.hasProperty (TF::type));

    show (a);
    int deleted = 0;
    card->onDelete = [&deleted] (const juce::String&) { ++deleted; };
    card->showHeaderMenu();
    ASSERT_NE (klomui::openMenu(), nullptr);
    card.reset();
    klomui::pickMenuItem (5);
    EXPECT_EQ (deleted, 0);
}

TEST_F (CardFixture, SavingWritesTheLibraryFile)
{
    auto a = add (klom_test::GroupBuilder ("inst_a").sound ("", 36).pad (1, 0, {36}));
    a.setProperty (TF::type, "  Kick\t", nullptr);
    show (a);
    EXPECT_TRUE (card->saveIconButton.isEnabled()) << "never saved";

    int saved = 0;
    card->onSaved = [&saved] { ++saved; };
    // The save runs to its end inside this call, so file, callback and button can be checked
    // straight away. It also tidies the stored type, "  Kick\t" to "kick", which is an undo step
    // of its own named "Instrument category".
    card->saveToLibrary (&card->saveIconButton);
    const auto file = klom::userInstrumentsFolder().getChildFile ("inst_a.instrument.xml");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (saved, 1);
    EXPECT_TRUE (card->saveIconButton.justSaved);
    EXPECT_EQ (a[TF::type].toString(), "kick");
    EXPECT_TRUE (history().contains ("Instrument category"));
    EXPECT_FALSE (card->saveIconButton.isEnabled()) << "saved: nothing has drifted";

    // The file is there now: asked first; a dismissed question writes nothing.
    file.replaceWithText ("old");
    card->saveToLibrary (nullptr);
    ASSERT_NE (klomui::openMenu(), nullptr);
    const auto rows = klomui::describeMenu (*klomui::openMenu());
    EXPECT_EQ (rows.joinIntoString ("|"), "## \"inst_a\" is in your library already|1 e- Replace it");
    // Closing the menu is the dismissal: the file keeps its text and onSaved is not called. That
    // is why saved is 2 at the end although saveToLibrary() ran three times.
    klomui::closeOpenMenu();
    EXPECT_EQ (file.loadFileAsString(), "old");

    card->saveToLibrary (nullptr);
    EXPECT_TRUE (klomui::pickMenuItem (1));
    EXPECT_NE (file.loadFileAsString(), "old");
    EXPECT_EQ (saved, 2);
}

namespace card_test
{
/** The kits of the instrument file as written: "current" first, then each kit's name and sample paths. */
juce::String kitsInFile (const juce::File& file)
{
    // Reads back through the same file reader the model offers, then searches in depth, as the
    // sound source sits below the group's pipeline. An example result is "default kit|default
    // kit=/nowhere/a.wav": the current kit's name, then one entry for each kit.
    const auto contents = klom::instrument_file::read (file);
    const auto source = klom::findChildOfTypeRecursively (contents.group, TF::SOUND_SOURCE);
    const auto kits = source.getChildWithName (klom::IDs::KITS);
    juce::StringArray parts{kits[klom::IDs::current].toString()};

    for (const auto& preset : kits)
    {
        juce::StringArray paths;

        for (const auto& sample : preset)
            paths.add (sample[klom::SoundIDs::samplePath].toString());

        parts.add (preset[klom::IDs::name].toString() + "=" + paths.joinIntoString (","));
    }

    return parts.joinIntoString ("|");
}

juce::String currentKit (const juce::ValueTree& source)
{
    // An instrument without a KITS child gives an invalid tree, whose property reads as empty
    // text, so no check is needed before calling this.
    return source.getChildWithName (klom::IDs::KITS)[klom::IDs::current].toString();
}
} // namespace card_test

TEST_F (CardFixture, SavingStoresTheSoundsAsAKitFirst)
{
    auto a = add (klom_test::GroupBuilder ("inst_a").sound ("/nowhere/a.wav", 36).sound ("", 37).pad (1, 0, {36, 37}));
    show (a);
    const auto file = klom::userInstrumentsFolder().getChildFile ("inst_a.instrument.xml");
    // The first save of a name writes at once, while later ones find the file and ask first.
    // Answering only when a menu is open lets one helper serve both cases.
    const auto saveReplacing = [this]
    {
        card->saveToLibrary (&card->saveIconButton);

        if (klomui::openMenu() != nullptr)
        {
            EXPECT_TRUE (klomui::pickMenuItem (1));
        }
    };

    // Sounds with a sample and no kit yet: a "default kit" first, its own step, and in the file.
    saveReplacing();
    EXPECT_EQ (card_test::currentKit (a), "default kit");
    EXPECT_EQ (history().joinIntoString ("|"), "Default kit") << "the kit is the sounds: no \"Save kit\"";
    EXPECT_EQ (card_test::kitsInFile (file), "default kit|default kit=/nowhere/a.wav")
        << "a sound without a sample is no part of it";

    // Saved again unchanged: no step at all.
    saveReplacing();
    EXPECT_EQ (history().joinIntoString ("|"), "Default kit");

    // A sound changed: the current kit takes it as "Save kit" before the write.
    auto sound = a.getChildWithName (klom::SoundIDs::KIT).getChild (1);
    // Child 1 is the sound that had no sample and was left out of the kit. With a path it belongs
    // to the kit, which is updated in place: still one preset, now with two paths.
    sound.setProperty (klom::SoundIDs::samplePath, "/nowhere/b.wav", nullptr);
    saveReplacing();
    EXPECT_EQ (history().joinIntoString ("|"), "Save kit|Default kit");
    EXPECT_EQ (card_test::kitsInFile (file), "default kit|default kit=/nowhere/a.wav,/nowhere/b.wav");
    EXPECT_EQ (klom::kits::kitPresets (a).size(), 1);

    // No current kit while "default kit" exists: the next free name.
    instance->undoManager.clearUndoHistory();
    // Removed without the undo manager, so the only step in the history afterwards is the one made
    // by saving. It is also why the undo below ends with no current kit: that was the state just
    // before the save.
    a.getChildWithName (klom::IDs::KITS).removeProperty (klom::IDs::current, nullptr);
    saveReplacing();
    EXPECT_EQ (card_test::currentKit (a), "default kit 2");
    EXPECT_EQ (history().joinIntoString ("|"), "Default kit");
    EXPECT_EQ (card_test::kitsInFile (file),
               "default kit 2|default kit=/nowhere/a.wav,/nowhere/b.wav|default kit 2=/nowhere/a.wav,/nowhere/b.wav");

    // One undo takes the default kit back.
    instance->undoManager.undo();
    EXPECT_EQ (klom::kits::kitPresets (a).size(), 1);
    EXPECT_TRUE (card_test::currentKit (a).isEmpty());

    // Sounds without a sample make no kit.
    instance->undoManager.clearUndoHistory();
    auto silent = add (klom_test::GroupBuilder ("inst_b", 2).sound ("", 38).pad (2, 0, {38}));
    show (silent);
    saveReplacing();
    // No kit is made, not even an empty KITS child, but the instrument file is still written:
    // lacking samples does not stop a save.
    EXPECT_FALSE (silent.getChildWithName (klom::IDs::KITS).isValid());
    EXPECT_TRUE (history().isEmpty());
    EXPECT_TRUE (klom::userInstrumentsFolder().getChildFile ("inst_b.instrument.xml").existsAsFile());
}

TEST_F (CardFixture, AFailedSaveIsToldInTheModal)
{
    auto a = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    auto folder = klom::userInstrumentsFolder();
    // A plain file takes the place of the library folder, so nothing can be written below that
    // path and the save has to fail.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("a plain file"));

    juce::Component window;
    klomui::Modal modal;
    show (a);
    // The card is never handed the modal; sharing a parent window with it is enough for the
    // message to appear there. The modal is added hidden, so its being visible later proves that
    // the failed save opened it.
    window.addAndMakeVisible (*card);
    window.addChildComponent (modal);

    int saved = 0;
    card->onSaved = [&saved] { ++saved; };
    card->saveToLibrary (&card->saveIconButton);
    EXPECT_EQ (saved, 0);
    EXPECT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Save instrument");
    EXPECT_EQ (modal.options.message, "Couldn't write \"inst_a\" to the library folder.");
    EXPECT_TRUE (modal.options.cancelText.isEmpty());
    EXPECT_TRUE (folder.existsAsFile()) << "the plain file is left alone";
    modal.close (true);
    // The fixture owns the card, which lives longer than this local window, so it is detached
    // before the window is destroyed.
    window.removeChildComponent (card.get());
}

TEST_F (CardFixture, ANameWithPathPartsIsSavedDirectlyInTheLibraryFolder)
{
    auto a = add (klom_test::GroupBuilder ("inst_a").pad (1, 0, {36}));
    show (a);
    const auto folder = klom::userInstrumentsFolder();
    ASSERT_TRUE (folder.createDirectory());
    // Lists each path under the data roots except the library folder and its contents. It is
    // sorted because the order of a directory search is not guaranteed, and two listings must
    // compare equal as text.
    const auto elsewhere = [this, &folder]
    {
        juce::StringArray paths;

        for (const auto& f : roots.temp.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            if (f != folder && !f.isAChildOf (folder))
                paths.add (f.getFullPathName());

        paths.sort (false);
        return paths.joinIntoString ("\n");
    };

    // Each name is written as one file straight in "User Instruments", and
    // nothing appears anywhere else under the data roots.
    for (const auto* name : {"../x", "../../escape", "sub/Kick", "..", "back\\slash"})
    {
        // Set on the tree directly, so the name reaches the save as it stands, without passing
        // through the name field.
        a.setProperty (TF::name, name, nullptr);
        const auto before = elsewhere();
        int saved = 0;
        card->onSaved = [&saved] { ++saved; };
        card->saveToLibrary (&card->saveIconButton);

        if (klomui::openMenu() != nullptr)
        {
            EXPECT_TRUE (klomui::pickMenuItem (1)) << name;
        }

        EXPECT_EQ (saved, 1) << name;
        const auto file = klom::userInstrumentFile (name);
        EXPECT_EQ (file.getParentDirectory(), folder) << name;
        EXPECT_TRUE (file.existsAsFile()) << name;
        EXPECT_EQ (elsewhere(), before) << name;
    }

    // Five names must give five files. Two names mapped to the same file would still pass inside
    // the loop, because the replace question is answered with yes; only this count would show it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);
}
