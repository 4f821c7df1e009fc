/*
 * Opens the parameter menu of a SoundsTab on a small instrument and reads or picks its items by
 * path, then checks the instrument's values, macro mappings and undo history. What an item may do
 * depends on the shown note, on which sounds share its gesture family, pad or instrument, and on
 * whether their values differ. The last test goes the other way: it gives the tab callbacks for
 * tints and rings and checks what reaches the knobs.
 */
#include "plugin/editor/sound_editing/SoundsTab.h"

#include "SoundsTabWorld.h"
#include "plugin/model/params/SamplerParams.h"
#include "ui_toolkit/prompts/Menu.h"

/* The parameter menu of the sounds tab (copy a value or the macro mappings to
   the gesture family, the pad or the instrument; remove them) and the knob
   tints and rings it keeps with the instrument's macros. */

namespace sound_editing_test
{
namespace macros = klom::macros;

// Builds three sounds. Ids count from 1 while soundAt counts from 0, so sound 1 is soundAt (0) and
// is shown by note 0.
struct SoundMacroMenuWorld : public SoundsTabWorld
{
    void SetUp() override
    {
        SoundsTabWorld::SetUp();
        build (3);
        makeTab (false);
    }

    /** Opens the menu of the key on the shown sound; false when none opened. */
    bool open (const juce::String& key)
    {
        // Closing first matters: a menu left from an earlier call would otherwise look as if this
        // key had opened one. findParam is dereferenced unchecked, so the key must name a known
        // parameter.
        klomui::closeOpenMenu();
        tab->showMacroMenu (*klom::sampler_params::findParam (key), *tab->editor.controlFor (key));
        return klomui::openMenu() != nullptr;
    }

    const juce::PopupMenu::Item* item (const juce::String& path)
    {
        // The path joins submenu and item with a slash. The open menu is dereferenced, so call
        // this only after open has returned true.
        return klomui::findMenuItem (*klomui::openMenu(), path);
    }

    bool enabled (const juce::String& path)
    {
        // False for a missing item as well as a disabled one; check item too where the difference
        // matters.
        const auto* found = item (path);
        return found != nullptr && found->isEnabled;
    }

    void map (int macro, int soundId, const juce::String& key, float amount)
    {
        // A mapping belongs to a sound and a key together, so the same key on two sounds can
        // follow different macros.
        macros::mapParameter (source, macro, {soundId, key}, nullptr, amount);
    }
};

TEST_F (SoundMacroMenuWorld, FamiliesScopesAndSections)
{
    // A number and a text of the same value must count as equal, or the menu would offer a copy
    // that changes nothing.
    soundAt (0).setProperty ("gainDecay", 300.0, nullptr);
    soundAt (1).setProperty ("gainDecay", "300", nullptr);

    // The three flags tell whether each copy target is enabled, which takes another sound in that
    // scope with a different value. In the last row S3 has no gainDecay while S1 and S2 hold 300,
    // so only the instrument is left to copy to.
    struct Case
    {
        juce::String name;
        int shownNote;
        juce::String key;
        juce::String family;
        bool family_, pad, instrument;
    };

    // S1 is on the Touch (taps) and S2 on the Left edge of the one pad; S3 on no pad.
    const Case cases[] = {
        {"text and number agree", 0, "gainDecay", "All taps", false, false, false},
        {"a value no sound holds", 0, "gainAttack", "All taps", false, false, false},
        {"edges", 1, "pan", "All edges", false, false, false},
        {"no pad", 2, "gainDecay", "All ", false, false, true},
    };

    for (const auto& c : cases)
    {
        tab->showNote (c.shownNote);
        ASSERT_TRUE (open (c.key)) << c.name;
        EXPECT_NE (item ("Copy value to/" + c.family), nullptr) << c.name;
        EXPECT_EQ (enabled ("Copy value to/" + c.family), c.family_) << c.name;
        EXPECT_EQ (enabled ("Copy value to/The whole pad"), c.pad) << c.name;
        EXPECT_EQ (enabled ("Copy value to/The whole instrument"), c.instrument) << c.name;
        EXPECT_EQ (item ("Copy macro to/The whole pad"), nullptr) << c.name;
    }

    // S1 differs from S2 once it holds another value.
    tab->showNote (0);
    soundAt (0).setProperty ("pan", 0.5, nullptr);
    ASSERT_TRUE (open ("pan"));
    // S1 is the only tap, so its family has no other sound to receive the value, whatever the
    // others hold.
    EXPECT_FALSE (enabled ("Copy value to/All taps"));
    EXPECT_TRUE (enabled ("Copy value to/The whole pad"));

    // Switches offer the value only; trims get no menu.
    ASSERT_TRUE (open ("filterEnabled"));
    EXPECT_FALSE (klomui::describeMenu (*klomui::openMenu()).contains ("---"));
    EXPECT_FALSE (open ("sampleGainDb"));
}

TEST_F (SoundMacroMenuWorld, TouchBeforeEdgeNamesTheFamily)
{
    // Sound 1 now sits on both LEFT and TOUCH, and sound 2 joins it on TOUCH as a second layer.
    // The tap must win, and the pad must list sound 1 once although it is there twice.
    group.getChild (0).getChildWithName ("LEFT").getChild (0).setProperty ("note", 0, nullptr);
    auto touch = group.getChild (0).getChildWithName ("TOUCH");
    touch.appendChild (juce::ValueTree ("NOTE").setProperty ("note", 1, nullptr).setProperty ("layer", 1, nullptr),
                       nullptr);
    tab->showNote (0);
    EXPECT_EQ (tab->familyWord (1), "taps");
    EXPECT_EQ (tab->targetSoundIds (source, 1, SoundsTab::gestureFamily), (std::vector<int>{1, 2}));
    EXPECT_EQ (tab->targetSoundIds (source, 1, SoundsTab::wholePad), (std::vector<int>{1, 2}));
    EXPECT_EQ (tab->targetSoundIds (source, 3, SoundsTab::wholePad), std::vector<int>());
    // The whole instrument means the sounds on pads. Sound 3 is on none, so it is not a target
    // even when it is the source of the copy.
    EXPECT_EQ (tab->targetSoundIds (source, 3, SoundsTab::wholeInstrument), (std::vector<int>{1, 2}));
}

TEST_F (SoundMacroMenuWorld, MacroSectionsCopyAndRemoveUndoably)
{
    tab->showNote (0);
    ASSERT_TRUE (open ("gainDecay"));
    EXPECT_EQ (item ("Remove macro from this knob"), nullptr);

    map (1, 1, "gainDecay", 0.5f);
    ASSERT_TRUE (open ("gainDecay"));
    EXPECT_TRUE (enabled ("Copy macro to/The whole pad"));
    EXPECT_TRUE (enabled ("Remove macro from this knob"));

    // With a second macro on the shown sound the captions turn plural. Macro 3 sits on sound 2
    // alone, so that the copy has something to replace.
    map (2, 1, "gainDecay", -0.25f);
    map (3, 2, "gainDecay", 1.0f);
    ASSERT_TRUE (open ("gainDecay"));
    EXPECT_NE (item ("Copy macros to/The whole pad"), nullptr);
    EXPECT_NE (item ("Remove macros from this knob"), nullptr);

    std::vector<int> changedNotes;
    tab->onMacrosChanged = [&] (const std::vector<int>& notes) { changedNotes = notes; };
    ASSERT_TRUE (
        klomui::pickMenuItem (klomui::findMenuItem (*klomui::openMenu(), "Copy macros to/The whole pad")->itemID));
    EXPECT_EQ (undoNames()[0], "Copy macro mapping");
    // Copying replaces the target's mappings instead of adding to them: sound 2 ends with macros 1
    // and 2, and macro 3 has none left.
    EXPECT_TRUE (
        SoundsTab::sameAmounts (SoundsTab::macroAmountsFor (source, 2, "gainDecay"), {{1, 0.5f}, {2, -0.25f}}));
    EXPECT_TRUE (macros::mappingsOf (source, 3).empty());
    EXPECT_EQ (changedNotes, (std::vector<int>{0, 1}));

    // The removal of macro 3 and the two new mappings form one step, so a single undo restores the
    // old state.
    undo().undo();
    EXPECT_TRUE (SoundsTab::sameAmounts (SoundsTab::macroAmountsFor (source, 2, "gainDecay"), {{3, 1.0f}}));

    ASSERT_TRUE (open ("gainDecay"));
    ASSERT_TRUE (klomui::pickMenuItem (20));
    EXPECT_EQ (undoNames()[0], "Remove macro mapping");
    EXPECT_TRUE (SoundsTab::macroAmountsFor (source, 1, "gainDecay").empty());
    // Removing works on the shown sound only; sound 2 keeps its own mapping.
    EXPECT_EQ (SoundsTab::macroAmountsFor (source, 2, "gainDecay").size(), 1u);

    undo().undo();
    EXPECT_EQ (SoundsTab::macroAmountsFor (source, 1, "gainDecay").size(), 2u);

    // Copy value, undone in one step.
    soundAt (0).setProperty ("gainDecay", 900.0, nullptr);
    tab->copyValue (1, "gainDecay", SoundsTab::wholeInstrument);
    EXPECT_EQ ((double)soundAt (1)["gainDecay"], 900.0);
    // Sound 3 is on no pad and is passed over.
    EXPECT_FALSE (soundAt (2).hasProperty ("gainDecay"));
    EXPECT_EQ (undoNames()[0], "Copy value");
    undo().undo();
    // Sound 2 had no gainDecay before the copy, so undo must remove the property and not just
    // reset its value.
    EXPECT_FALSE (soundAt (1).hasProperty ("gainDecay"));
}

TEST (SoundMacroAmounts, CompareWithinATenThousandth)
{
    // A difference of 0.00001 passes and one of 0.0002 does not. Macro numbers and the number of
    // entries must match exactly.
    EXPECT_TRUE (SoundsTab::sameAmounts ({{1, 0.50001f}}, {{1, 0.5f}}));
    EXPECT_FALSE (SoundsTab::sameAmounts ({{1, 0.5002f}}, {{1, 0.5f}}));
    EXPECT_FALSE (SoundsTab::sameAmounts ({{2, 0.5f}}, {{1, 0.5f}}));
    EXPECT_FALSE (SoundsTab::sameAmounts ({{1, 0.5f}}, {}));
}

TEST_F (SoundMacroMenuWorld, TintsAndRingsFollowTheHost)
{
    tab->tintFor = [] (const macros::ParamRef& r) -> std::optional<juce::Colour>
    {
        if (r.key == "gainDecay")
            return juce::Colours::red;

        return std::nullopt;
    };
    tab->modulationsFor = [] (const macros::ParamRef& r)
    {
        std::vector<Knob::Modulation> rings;

        // The offset is the product of the first two numbers, 0.5 * 0.4 = 0.2. For pan, 0.5 and
        // -0.5 cancel out, yet both rings are still drawn.
        if (r.key == "gainDecay")
            rings.push_back ({0.5f, 0.4f, juce::Colours::red, true});

        if (r.key == "pan")
            rings = {{0.5f, 1.0f, juce::Colours::red, false}, {-0.5f, 1.0f, juce::Colours::red, false}};

        return rings;
    };
    tab->applyParamTints();

    auto* decay = tab->editor.controlFor ("gainDecay");
    // Both sides are widened to 64 bits because the ARGB value of an opaque colour is too large
    // for a signed int.
    EXPECT_EQ ((juce::int64)decay->knob.dial.getProperties()[Knob::highlightProperty],
               (juce::int64)juce::Colours::red.getARGB());
    EXPECT_TRUE (tab->editor.controlFor ("pan")->knob.dial.getProperties()[Knob::highlightProperty].isVoid());
    EXPECT_EQ (decay->knob.modulations.size(), 1u);
    EXPECT_FLOAT_EQ (tab->editor.modulationOffsets.at ("gainDecay"), 0.2f);
    // Contributions that sum to 0 leave no offset; switches get nothing.
    EXPECT_EQ (tab->editor.modulationOffsets.count ("pan"), 0u);
    EXPECT_EQ (tab->editor.controlFor ("pan")->knob.modulations.size(), 2u);
    EXPECT_FALSE (tab->editor.controlFor ("filterType")->tint.has_value());

    // Without a callback the next pass has to clear the old highlight, or the knob would stay red.
    tab->tintFor = nullptr;
    tab->applyParamTints();
    EXPECT_TRUE (decay->knob.dial.getProperties()[Knob::highlightProperty].isVoid());
}
} // namespace sound_editing_test
