/*
 * Exercises one macro's mappings from two sides: the card that lists and edits them, and the drag
 * that sets a mapping's amount while a macro is linked. The fixture points the card at macro 1 of
 * a three-sound source, and both sides work on that same value tree. Tests change the tree, then
 * either call rebuildRows directly or run the message loop so the card's own updates arrive.
 * Amounts are stored as fractions from -1 to 1, so typed units and drag distances are checked by
 * reading the tree back.
 */
#include "plugin/editor/instrument_page/MacroCard.h"
#include "plugin/editor/instrument_page/MacroLinking.h"

#include "plugin/editor/sound_editing/SoundsTabWorld.h"
#include "plugin/model/macros/Macros.h"

/* Macro cards (rows, texts, typed amounts, refresh in place against rebuild)
   and the instrument page's amount drag while a macro is linked (snapping,
   the four-macro refusal, reset, the hint). */

namespace sound_editing_test
{
namespace macros = klom::macros;

struct MacroCardWorld : public SoundsTabWorld
{
    void SetUp() override
    {
        SoundsTabWorld::SetUp();
        build (3);
        card = std::make_unique<MacroCard> (*instance);
        card->setSource (source);
        card->macro = 1;
        card->setSize (300, 200);
        instance->shortMessageCallback = [this] (const juce::String& text) { hints.add (text); };
    }

    void TearDown() override
    {
        // The card was built on the instance, so it goes before the base fixture is torn down.
        card.reset();
        SoundsTabWorld::TearDown();
    }

    // The returned tree is a handle to the mapping itself, not a snapshot, so a test can keep it
    // and read "amount" again after an edit.
    juce::ValueTree map (int macro, const juce::String& reference, float amount)
    {
        return macros::mapParameter (source, macro, macros::parseParamRef (reference), nullptr, amount);
    }

    // The card refreshes asynchronously; without running the message loop the checks would still
    // see the old rows.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    static void type (Knob& knob, const juce::String& text)
    {
        knob.startTyping();
        knob.editor.setText (text, juce::dontSendNotification);
        knob.commitTyping();
        settle();
    }

    std::unique_ptr<MacroCard> card;
    juce::StringArray hints;
};

TEST_F (MacroCardWorld, RowsNameSoundParameterAndEffect)
{
    map (1, "2/pitchFinetune", 0.25f);
    map (1, "9/gainDecay", 0.5f);
    map (1, "1/bogus", 0.5f);
    card->rebuildRows();
    ASSERT_EQ (card->rows.size(), 3u);

    struct Case
    {
        juce::String sound, param, effect, knob;
    };

    // A full amount moves pitch by 48 semitones, so 0.25 reads +12st. A mapping to a sound or
    // parameter that doesn't exist keeps its row, with a placeholder or the raw key and no effect
    // text.
    const Case cases[] = {
        {"2 : S2", "Pitch Transp", juce::String (juce::CharPointer_UTF8 ("0st \xe2\x86\x92 +12st")), "+12st"},
        {"(sound missing)", "Amp Decay", "", "+50%"},
        {"1 : S1", "bogus", "", "+50%"},
    };

    for (size_t i = 0; i < 3; ++i)
    {
        auto& row = *card->rows[i];
        EXPECT_EQ (row.soundText, cases[i].sound) << i;
        EXPECT_EQ (row.paramText, cases[i].param) << i;
        EXPECT_EQ (row.effectText, cases[i].effect) << i;
        EXPECT_EQ (row.amountKnob.valueText(), cases[i].knob) << i;
    }

    // Rows are 56 px high with 4 px around them: the second starts at 4 + 56 + 4 = 64, and three
    // need 3 x 60 + 4 = 184.
    EXPECT_EQ (card->rows[1]->getBounds(), juce::Rectangle<int> (4, 64, 292, 56));
    EXPECT_EQ (card->wantedHeight(), 184);

    // The shown sound's filter keeps its mappings only.
    card->soundFilter = 3;
    card->rebuildRows();
    EXPECT_TRUE (card->rows.empty());
}

TEST_F (MacroCardWorld, TypedAmountsAreScaledAndClamped)
{
    auto transpose = map (1, "1/pitchFinetune", 0.25f);
    auto cutoff = map (1, "1/filterCutoff", 0.25f);
    settle();
    ASSERT_EQ (card->rows.size(), 2u);
    EXPECT_EQ (card->rows[1]->amountKnob.valueText(), "+25%");

    // Typed text is in the knob's shown unit: 6 semitones of 48 store 0.125, while -150% would be
    // -1.5 and stops at -1.
    type (card->rows[0]->amountKnob, "6");
    EXPECT_FLOAT_EQ ((float)transpose["amount"], 0.125f);
    type (card->rows[1]->amountKnob, "-150");
    EXPECT_FLOAT_EQ ((float)cutoff["amount"], -1.0f);
}

TEST_F (MacroCardWorld, ValueChangesRefreshRowsInPlaceAndNamesRebuildThem)
{
    map (1, "1/gainDecay", 1.0f);
    card->rebuildRows();
    int rebuilds = 0;
    card->onRowsChanged = [&] { ++rebuilds; };
    // Kept only to compare addresses: the same row object after a value change means it was
    // updated, not recreated.
    const auto* first = card->rows[0].get();

    soundAt (0).setProperty ("gainDecay", 100.0, nullptr);
    settle();
    EXPECT_EQ (card->rows[0].get(), first);
    EXPECT_EQ (rebuilds, 0);
    EXPECT_TRUE (card->rows[0]->effectText.startsWith ("100ms")) << card->rows[0]->effectText;

    soundAt (0).setProperty ("label", "Kick", nullptr);
    settle();
    EXPECT_EQ (rebuilds, 1);
    EXPECT_EQ (card->rows[0]->soundText, "1 : Kick");

    // Unmapping is its own step.
    card->rows[0]->unmapButton.triggerClick();
    settle();
    EXPECT_EQ (undoNames()[0], "Unmap parameter");
    EXPECT_TRUE (card->rows.empty());
}

TEST_F (MacroCardWorld, LinkedDragsSnapRefuseResetAndHint)
{
    MacroAmountDrag drag (*instance);
    drag.source = source;
    drag.linkingMacro = 1;

    struct Case
    {
        juce::String reference;
        float delta;
        bool fine;
        float amount;
    };

    // 0.13 x 48 is 6.24 semitones, which snaps to 6 unless the drag is fine; the percentage
    // amounts keep 0.13, and 1.7 is clamped to 1.
    for (const auto& c : {Case{"1/pitchFinetune", 0.13f, false, 6.0f / 48.0f},
                          Case{"1/pitchFinetune", 0.13f, true, 0.13f}, Case{"1/filterCutoff", 0.13f, false, 0.13f},
                          Case{"1/filterEnvAmount", 0.13f, false, 0.13f}, Case{"1/gainDecay", 1.7f, false, 1.0f}})
    {
        const auto reference = macros::parseParamRef (c.reference);
        drag.started (reference);
        drag.dragged (reference, c.delta, c.fine);
        drag.ended();
        const auto amounts = SoundsTab::macroAmountsFor (source, 1, reference.key);
        ASSERT_EQ (amounts.size(), 1u) << c.reference;
        EXPECT_NEAR (amounts[0].amount, c.amount, 1.0e-5) << c.reference << " " << c.fine;
        // Puts the amount back to 0 but keeps the mapping, so the second pitch case doesn't start
        // from the first one's 0.125.
        drag.reset (reference);
    }

    EXPECT_EQ (undoNames()[0], "Set macro amount");
    EXPECT_FLOAT_EQ (SoundsTab::macroAmountsFor (source, 1, "gainDecay")[0].amount, 0.0f);

    // From a start of 0.5 on a fresh macro: the hint.
    hints.clear();
    drag.linkingMacro = 2;
    drag.started ({1, "gainDecay"});
    drag.dragged ({1, "gainDecay"}, 0.5f, false);
    drag.ended();
    EXPECT_EQ (hints[0], juce::String (juce::CharPointer_UTF8 ("Macro 2 > Amp Decay: +50%, 200ms \xe2\x86\x92 584ms")));

    // A fifth macro is refused once per drag.
    map (3, "1/gainDecay", 0.1f);
    // Macro 1 still counts after its reset to 0; with macro 2 from the hint drag and macros 3 and
    // 4 here, the decay has its four.
    map (4, "1/gainDecay", 0.1f);
    drag.linkingMacro = 5;
    drag.started ({1, "gainDecay"});
    drag.dragged ({1, "gainDecay"}, 0.2f, false);
    drag.dragged ({1, "gainDecay"}, 0.3f, false);
    drag.ended();
    EXPECT_EQ (
        messages,
        juce::StringArray ("A parameter is modulated by 4 macros at most -- this one already has 4. Unmap one first."));
}

TEST_F (MacroCardWorld, AmountModeSwitchesTheDial)
{
    Knob knob;
    setKnobsAmountMode (knob, true);
    EXPECT_TRUE (knob.dial.amountMode);
    EXPECT_TRUE ((bool)knob.dial.getProperties()[Knob::amountModeProperty]);
    setKnobsAmountMode (knob, false);
    // A property that was removed also reads as false, so this holds whether the flag is cleared
    // or deleted.
    EXPECT_FALSE ((bool)knob.dial.getProperties()[Knob::amountModeProperty]);
}
} // namespace sound_editing_test
