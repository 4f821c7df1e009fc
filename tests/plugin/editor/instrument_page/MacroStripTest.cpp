#include "plugin/editor/instrument_page/MacroStrip.h"
#include "plugin/editor/instrument_page/MacroTints.h"

#include "plugin/editor/sound_editing/SoundsTabWorld.h"
#include "plugin/model/macros/Macros.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"

/* The macro strip: its grid and list layout, the list's messages and
   scrolling, typed values, renames, undo steps of knob drags, the live poll
   and the knob tints the page takes from it. */

namespace sound_editing_test
{
namespace macros = klom::macros;

struct MacroStripWorld : public SoundsTabWorld
{
    void SetUp() override
    {
        SoundsTabWorld::SetUp();
        build (3);
        strip = std::make_unique<MacroStrip> (*instance);
        strip->setInstrument (source, juce::Colours::orange);
        strip->setSize (600, 400);
    }

    void TearDown() override
    {
        strip.reset();
        SoundsTabWorld::TearDown();
    }

    juce::ValueTree map (int macro, const juce::String& reference, float amount)
    {
        return macros::mapParameter (source, macro, macros::parseParamRef (reference), nullptr, amount);
    }

    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (40); }

    Knob& knob (int n) { return *strip->knobs[(size_t)n - 1]; }

    std::unique_ptr<MacroStrip> strip;
};

TEST_F (MacroStripWorld, GridCellsNameAndKnobRows)
{
    // f = 576, g = 135, w = 135, l = 119; rows start at 12 + 22 + 12.
    EXPECT_EQ (strip->header, juce::Rectangle<int> (12, 12, 554, 22));
    EXPECT_EQ (strip->listButton.getBounds(), juce::Rectangle<int> (566, 12, 22, 22));

    const juce::Rectangle<int> cells[] = {{12, 46, 135, 74}, {159, 46, 135, 74}, {453, 132, 135, 74}};
    EXPECT_EQ (strip->cells[0], cells[0]);
    EXPECT_EQ (strip->cells[1], cells[1]);
    EXPECT_EQ (strip->cells[7], cells[2]);

    // Name row: badge, 4 px, label; centred in the 119 px band from x + 8.
    const auto textWidth = (int)std::ceil (klomui::font (3, false).getStringWidthFloat ("Macro 1")) + 4;
    const auto row = textWidth + 24;
    const auto rowX = 20 + (119 - row) / 2;
    EXPECT_EQ (strip->badges[0], juce::Rectangle<int> (rowX, 55, 20, 20));
    EXPECT_EQ (strip->handles[0]->getBounds(), juce::Rectangle<int> (rowX + 24, 54, row - 24, 22));

    // Knob row: link button, 2 px, knob.
    const auto percent = (int)std::ceil (klomui::font (3, false).getStringWidthFloat ("100%"));
    const auto knobRow = std::min (percent + 60, 119);
    const auto knobX = 20 + (119 - knobRow) / 2;
    EXPECT_EQ (strip->linkButtons[0]->getBounds(), juce::Rectangle<int> (knobX, 85, 22, 22));
    EXPECT_EQ (knob (1).getBounds(), juce::Rectangle<int> (knobX + 24, 80, knobRow - 24, 32));

    // Without link buttons the knob row is 24 px narrower and the knob takes all of it.
    strip->linkButtonsShown = false;
    strip->resized();
    EXPECT_FALSE (strip->linkButtons[0]->isVisible());
    EXPECT_EQ (knob (1).getWidth(), std::min (percent + 36, 119));

    // A long name is cut to the band less 24 px; the badge stays 20 px.
    macros::addMacro (source, 2, nullptr).setProperty ("name", juce::String::repeatedString ("Wide", 40), nullptr);
    strip->resized();
    EXPECT_EQ (strip->badges[1].getWidth(), 20);
    EXPECT_EQ (strip->handles[1]->getWidth(), 119 - 24);

    // The list sits under the grid and takes what is left above the margin.
    EXPECT_FALSE (strip->scroller.isVisible());
    strip->setListShown (true);
    EXPECT_TRUE (strip->scroller.isVisible());
    EXPECT_EQ (strip->scroller.getBounds(), juce::Rectangle<int> (12, 218, 576, 170));
}

TEST_F (MacroStripWorld, ListHeightsMessagesAndScrolling)
{
    int layouts = 0;
    strip->onLayoutChanged = [&] { ++layouts; };
    strip->setListShown (true);
    EXPECT_EQ (layouts, 1);
    EXPECT_EQ (strip->listContentHeight(), 0);
    EXPECT_EQ (strip->listMessage(), "No macro set yet: click a macro's link icon, then drag a sound's knob.");

    strip->setShownSoundId (2);
    EXPECT_EQ (strip->listMessage(), "No macro turns this sound.");
    EXPECT_EQ (layouts, 1); // quiet while the page hands a sound over
    strip->setShownSoundId (-1);

    // Two rows on macro 1, one on macro 6: (2 x 60 + 48) + (60 + 48) - 12.
    map (1, "1/gainDecay", 0.5f);
    map (1, "2/gainDecay", 0.5f);
    map (6, "1/filterCutoff", 0.5f);
    settle();
    EXPECT_EQ (strip->listContentHeight(), 264);
    EXPECT_EQ (strip->listMessage(), "");
    EXPECT_GT (layouts, 1);
    auto& sections = strip->list.sections;
    EXPECT_EQ (sections[0]->getBounds(), juce::Rectangle<int> (0, 0, strip->list.getWidth(), 156));
    EXPECT_EQ (sections[5]->getBounds(), juce::Rectangle<int> (0, 168, strip->list.getWidth(), 96));
    EXPECT_FALSE (sections[1]->isVisible());
    EXPECT_EQ (sections[0]->card.getBounds(), juce::Rectangle<int> (4, 28, strip->list.getWidth() - 8, 124));

    // A short list: the first mapping of macro 8 scrolls its section into view.
    strip->setSize (600, 300);
    EXPECT_EQ (strip->scroller.getViewHeight(), 70);
    map (8, "3/gainDecay", 0.5f);
    settle();
    // The section (96 px) is taller than the view (70 px): its top shows.
    const auto& last = *sections[7];
    EXPECT_EQ (last.getY(), 276);
    EXPECT_EQ (strip->scroller.getViewPositionY(), 276);

    // A new shown sound rebuilds the cards but does not scroll.
    strip->scroller.setViewPosition (0, 0);
    strip->setShownSoundId (3);
    settle();
    EXPECT_EQ (strip->scroller.getViewPositionY(), 0);
    EXPECT_TRUE (sections[7]->isVisible());
    EXPECT_FALSE (sections[0]->isVisible());
}

TEST_F (MacroStripWorld, TypedValuesAreClampedAndDragsAreOneStep)
{
    for (const auto& [typed, stored] : {std::pair<const char*, float>{"50", 0.5f}, {"150", 1.0f}, {"-20", 0.0f}})
    {
        knob (3).startTyping();
        knob (3).editor.setText (typed, juce::dontSendNotification);
        knob (3).commitTyping();
        settle();
        EXPECT_FLOAT_EQ (macros::macroValue (source, 3), stored) << typed;
    }

    EXPECT_EQ (knob (3).valueText(), "0%");
    undo().clearUndoHistory();

    // A drag: several changes, then the gesture's end: one unnamed step.
    for (const auto v : {0.2, 0.3, 0.4})
        knob (2).dial.setValue (v, juce::sendNotificationSync);

    knob (2).onChangeEnd();
    knob (2).dial.setValue (0.7, juce::sendNotificationSync);
    knob (2).onChangeEnd();
    EXPECT_EQ (undo().getNumActionsInCurrentTransaction(), 0);
    EXPECT_EQ (undoNames().size(), 2);
    undo().undo();
    EXPECT_FLOAT_EQ (macros::macroValue (source, 2), 0.4f);
    EXPECT_EQ (knob (2).valueText(), "70%");
}

TEST_F (MacroStripWorld, RenamesTrimBlanksAndLeaveUserNames)
{
    struct Case
    {
        const char* typed;
        juce::var name;
        const char* shown;
    };

    // An unnamed macro's editor starts empty; a named one's from its name.
    EXPECT_EQ (strip->handles[2]->getEditText(), "");
    macros::addMacro (source, 4, nullptr).setProperty ("name", "Drive", nullptr);
    EXPECT_EQ (strip->handles[3]->getEditText(), "Drive");

    const Case cases[] = {{"  Cut\toff \n", "Cut off", "Cut off"}, {"\t  \r\n", juce::var(), "Macro 3"}};

    for (const auto& c : cases)
    {
        auto& handle = *strip->handles[2];
        handle.startEditing();
        handle.editor.setText (c.typed, juce::dontSendNotification);
        handle.textEditorReturnKeyPressed (handle.editor);
        const auto node = macros::findMacro (source, 3);
        EXPECT_EQ (node["name"], c.name) << c.typed;
        EXPECT_EQ (node["nameBy"].toString(), "user");
        EXPECT_EQ (handle.getText(), c.shown);
        EXPECT_EQ (undoNames()[0], "Rename macro");
    }

    // The section's name renames the same macro.
    auto& sectionName = strip->list.sections[4]->name;
    sectionName.startEditing();
    sectionName.editor.setText ("Verb", juce::dontSendNotification);
    sectionName.textEditorReturnKeyPressed (sectionName.editor);
    EXPECT_EQ (macros::findMacro (source, 5)["name"].toString(), "Verb");

    // Renaming without an instrument does nothing.
    MacroStrip empty (*instance);
    empty.handles[0]->onRename ("X");
    EXPECT_EQ (undoNames()[0], "Rename macro");
    EXPECT_EQ (undoNames().size(), 3);
}

TEST_F (MacroStripWorld, LinkingHeaderAndToggles)
{
    macros::addMacro (source, 3, nullptr).setProperty ("name", "Cutoff", nullptr);
    std::vector<int> toggled;
    strip->onLinkToggled = [&] (int n) { toggled.push_back (n); };
    strip->linkButtons[2]->triggerClick();
    settle();
    EXPECT_EQ (toggled, std::vector<int> ({3}));
    EXPECT_EQ (strip->linkingText(), "");

    strip->setLinkingMacro (3);
    EXPECT_TRUE (strip->linkButtons[2]->getToggleState());
    EXPECT_FALSE (strip->linkButtons[0]->getToggleState());
    EXPECT_EQ (strip->linkingText(), "LINKING CUTOFF: drag any sound's knob to set how far it moves");

    // The painted strip shows the accent around the linked cell.
    juce::Image image (juce::Image::ARGB, 600, 400, true);
    juce::Graphics g (image);
    strip->paintEntireComponent (g, false);
    const auto edge = image.getPixelAt (strip->cells[2].getX() + 1, strip->cells[2].getCentreY());
    EXPECT_GT (edge.getRed(), edge.getBlue() + 60);

    strip->setLinkingMacro (0);
    EXPECT_FALSE (strip->linkButtons[2]->getToggleState());
}

TEST_F (MacroStripWorld, LivePollFollowsEnginesOnlyWhileShowing)
{
    std::array<float, 8> live{};
    int reads = 0, tints = 0, stale = 0;
    strip->liveValue = [&] (int n)
    {
        ++reads;
        return live[(size_t)n - 1];
    };
    strip->onTintsChanged = [&] { ++tints; };
    strip->onHighlightsStale = [&] { ++stale; };
    strip->livePoll.stopTimer();

    live[0] = 0.6f;
    strip->pollLiveValues();
    EXPECT_EQ (reads + stale, 0); // not on screen

    strip->addToDesktop (0);
    strip->setVisible (true);
    strip->pollLiveValues();
    EXPECT_EQ (stale, 1);
    EXPECT_EQ (tints, 1);
    EXPECT_EQ (knob (1).valueText(), "60%");

    live[0] = 0.60005f; // below the threshold
    strip->pollLiveValues();
    EXPECT_EQ (tints, 1);
    EXPECT_FLOAT_EQ (strip->lastValues[0], 0.6f);

    live[1] = 0.25f;
    strip->pollLiveValues();
    EXPECT_EQ (tints, 2);
    EXPECT_EQ (knob (2).valueText(), "25%");
    EXPECT_FALSE (macros::findMacro (source, 2).isValid()); // the poll never writes the model

    strip->setVisible (false); // hidden: no tick does anything
    live[2] = 0.5f;
    strip->pollLiveValues();
    EXPECT_EQ (stale, 3);
    EXPECT_FLOAT_EQ (strip->lastValues[2], 0.0f);
    strip->removeFromDesktop();

    // The processor's reader: the stored value without an engine, the engine's once it has one.
    macros::addMacro (source, 4, nullptr).setProperty ("value", 0.3, nullptr);
    EXPECT_FLOAT_EQ (klom::macro_tints::liveValue (*instance, source, 4), 0.3f);
    EXPECT_FLOAT_EQ (klom::macro_tints::liveValues (*instance, source)[3], 0.3f);
    vq_test::EngineSession session;
    {
        auto engine = std::make_unique<KlomSamplerEngine> (session);
        engine->setMacro (4, 0.9f);
        const std::scoped_lock hold (instance->enginesLock);
        instance->engines["inst_1"] = std::move (engine);
    }
    EXPECT_FLOAT_EQ (klom::macro_tints::liveValue (*instance, source, 4), 0.9f);

    // Macros 0 and 9 read 0 while the engine exists, even when a stray MACRO has that id.
    for (const auto n : {0, 9})
    {
        SCOPED_TRACE (n);
        source.getOrCreateChildWithName ("MACROS", nullptr)
            .appendChild (juce::ValueTree ("MACRO", {{"id", n}, {"value", 0.7}}), nullptr);
        EXPECT_FLOAT_EQ (klom::macro_tints::liveValue (*instance, source, n), 0.0f);
    }

    // All eight at once agree with the one-at-a-time reader.
    const auto all = klom::macro_tints::liveValues (*instance, source);

    for (int n = 1; n <= 8; ++n)
        EXPECT_FLOAT_EQ (all[(size_t)n - 1], klom::macro_tints::liveValue (*instance, source, n)) << n;

    const std::scoped_lock hold (instance->enginesLock);
    instance->engines.erase ("inst_1");
}

TEST_F (MacroStripWorld, KnobTintsAndRings)
{
    namespace tints = klom::macro_tints;
    const auto colour = juce::Colour (0xff3080f0);
    map (2, "1/filterCutoff", 0.5f);
    map (5, "1/filterCutoff", -3.0f);
    const macros::ParamRef cutoff{1, "filterCutoff"}, decay{1, "gainDecay"};

    struct Case
    {
        macros::ParamRef reference;
        int linking;
        std::optional<juce::uint8> alpha;
    };

    const Case cases[] = {
        {cutoff, 0, 0xCC}, {cutoff, 2, 0xFF}, {cutoff, 3, 0x73}, {decay, 0, std::nullopt}, {decay, 2, 0x73}};

    for (const auto& c : cases)
    {
        const auto tint = tints::tintFor (source, c.reference, c.linking, colour);
        ASSERT_EQ (tint.has_value(), c.alpha.has_value()) << c.linking;

        if (tint)
        {
            EXPECT_EQ (tint->getAlpha(), *c.alpha) << c.linking;
        }
    }

    const auto rings = tints::modulationsFor (source, cutoff, 5, colour, [] (int n) { return n / 10.0f; });
    ASSERT_EQ (rings.size(), 2u);
    EXPECT_FLOAT_EQ (rings[0].amount, 0.5f);
    EXPECT_FLOAT_EQ (rings[0].macroValue, 0.2f);
    EXPECT_EQ (rings[0].colour.getAlpha(), 0xB2);
    EXPECT_FALSE (rings[0].focused);
    EXPECT_FLOAT_EQ (rings[1].amount, -1.0f);
    EXPECT_EQ (rings[1].colour, colour);
    EXPECT_TRUE (rings[1].focused);

    // The strip's dials take the instrument colour for driven macros.
    strip->refreshSections();
    EXPECT_EQ ((juce::int64)knob (2).dial.getProperties()[Knob::dialTintProperty],
               (juce::int64)juce::Colours::orange.getARGB());
}
TEST_F (MacroStripWorld, TheLinkingTextShowsWholeAtThePagesWidths)
{
    strip->setLinkingMacro (1);
    ASSERT_TRUE (strip->linkingText().startsWith ("LINKING MACRO 1: drag any sound's knob"));

    for (const auto width : {420, 600})
    {
        strip->setSize (width, 400);
        const auto [layout, area] = strip->linkingLayout();
        EXPECT_TRUE (klomui::layoutFits (layout, area)) << width;
        EXPECT_LE (area.getBottom(), (float)strip->cells[0].getY()) << "above the cells";
        EXPECT_GE (area.getX(), (float)strip->header.getX() + 60.0f) << "beside the title";
    }
}

} // namespace sound_editing_test
