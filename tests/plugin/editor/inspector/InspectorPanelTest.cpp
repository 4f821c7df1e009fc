/*
 * Exercises the inspector panel inside a real editor, feeding it hand-written value trees and
 * reading back its public state. The fixture puts its own tree behind the ownPluginNode hooks of
 * both the panel and the playfield overlay, so look-ups on either side see the same pads. Tests
 * then set a selection, call a refresh, listener or timer method directly, and compare visible
 * bodies, open ids and run counters. Steps the panel posts to the message loop show up only after
 * drainMessages(). The trace tests work differently: one starts this same executable again with
 * two environment variables set, and the other is the scenario that child plays.
 */
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/view/SimpleWidgets.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "plugin/editor/InstanceEditorFixture.h"

/* The inspector as the playfield drives it: the body it shows for each
   selection, the rebuild it coalesces, the tree changes it reacts to, its
   timer, its pad look-up and the gesture flashes of mouse play. */

namespace inspector_test
{
/** Runs the message loop until everything posted before this call has run. */
void drainMessages()
{
    // Shared and captured by value because the loop below gives up after 500 rounds of 10 ms: the
    // callback may then still be queued and would run after this function has returned.
    auto done = std::make_shared<bool> (false);
    // The flag queues up behind the messages already posted. Work that those messages post in
    // their turn may still be waiting when this returns.
    juce::MessageManager::callAsync ([done] { *done = true; });

    for (int i = 0; i < 500 && !*done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// Builds a left-button event for handlers that are called directly, with no window or real mouse
// involved. The press position equals the current one and the event is marked as not dragged, so a
// handler learns about movement only by comparing successive events.
juce::MouseEvent mouseOn (juce::Component& target, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, at, now, 1, false);
}

/** The main layer's inspector over a small map of its own: a loose pad 1, an
    instrument "inst_1" with pads 2 and 3. */
struct InspectorFixture : klom_test::InstanceEditorFixture
{
    void SetUp() override
    {
        // Has to come first: panel() and overlay() below reach through the editor that the base
        // fixture provides.
        InstanceEditorFixture::SetUp();
        plugin = juce::ValueTree::fromXml (
            R"(<PLUGIN>
                 <PAD widgetId="1"/>
                 <GROUP>
                   <PAD widgetId="2"/>
                   <PAD widgetId="3"/>
                   <PIPELINE><SOUND_SOURCE id="inst_1" name="Kick">
                     <SOUND id="s1" minNote="36" maxNote="40"/>
                   </SOUND_SOURCE></PIPELINE>
                 </GROUP>
               </PLUGIN>)");
        ASSERT_TRUE (plugin.isValid());
        // The hooks read the member at each call, so a test may assign a whole new tree to plugin
        // and the next look-up uses it. A ValueTree is a handle to shared nodes, so edits made
        // through the returned copy land in the fixture's tree too.
        panel().ownPluginNode = [this] { return plugin; };
        overlay().ownPluginNode = [this] { return plugin; };
    }

    InspectorPanel& panel() { return editor->mainLayer.inspector; }
    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }

    // Writes the overlay's selection fields directly instead of going through selectPad(), so the
    // caller has to run refreshContext() itself before the panel follows.
    void select (EditOverlay::SelectionKind kind, const juce::String& id, int pad, std::vector<int> list = {})
    {
        overlay().selectionKind = kind;
        overlay().instrumentId = id;
        overlay().padId = pad;
        overlay().padIds = std::move (list);
    }

    juce::ValueTree plugin;
};
} // namespace inspector_test

using namespace inspector_test;
using Kind = EditOverlay::SelectionKind;

// Each row gives the open page before the refresh, the selection, and what refreshContext() must
// make of the two. The rows share one panel, so every input is assigned afresh for each of them.
TEST_F (InspectorFixture, EachSelectionShowsItsBody)
{
    struct Case
    {
        const char* name;
        Kind kind;
        const char* id;
        int pad;
        std::vector<int> list;
        // What is open before the refresh: an instrument's page, a sound by its note and a pad's
        // view. An empty id or -1 stands for none.
        const char* openBefore;
        int soundBefore, padBefore;
        const char* body;
        bool backBar;
        // As the rows show: 0 for nothing, 1 for an instrument, 2 for one pad, 3 for several pads.
        int contextKind;
        // The refresh also corrects the open state. With pad 2's view open and pad 3 selected,
        // openPad drops to -1 and the instrument's page shows; a pad of no instrument has no such
        // page, so its own view opens and openPad becomes 1.
        const char* openAfter;
        int soundAfter, padAfter;
    };

    const Case cases[] = {
        {"nothing selected", Kind::None, "", -1, {}, "", -1, -1, "notice", false, 0, "", -1, -1},
        {"an instrument whose page is closed",
         Kind::Instrument,
         "inst_1",
         -1,
         {},
         "",
         -1,
         -1,
         "notice",
         false,
         1,
         "",
         -1,
         -1},
        {"an instrument with its page open",
         Kind::Instrument,
         "inst_1",
         -1,
         {},
         "inst_1",
         -1,
         -1,
         "instrument",
         false,
         1,
         "inst_1",
         -1,
         -1},
        {"a sound of the open page",
         Kind::Instrument,
         "inst_1",
         -1,
         {},
         "inst_1",
         38,
         -1,
         "sound",
         true,
         1,
         "inst_1",
         38,
         -1},
        {"a pad opens its instrument",
         Kind::Pad,
         "inst_1",
         2,
         {},
         "",
         -1,
         -1,
         "instrument",
         false,
         2,
         "inst_1",
         -1,
         -1},
        {"a pad whose view is open", Kind::Pad, "inst_1", 2, {}, "inst_1", -1, 2, "pad", true, 2, "inst_1", -1, 2},
        {"another pad than the open view",
         Kind::Pad,
         "inst_1",
         3,
         {},
         "inst_1",
         -1,
         2,
         "instrument",
         false,
         2,
         "inst_1",
         -1,
         -1},
        {"a pad of no instrument", Kind::Pad, "", 1, {}, "", -1, -1, "pad", true, 2, "", -1, 1},
        {"several pads", Kind::List, "", -1, {1, 2}, "inst_1", -1, -1, "group", true, 3, "", -1, -1},
        {"an instrument without id", Kind::Instrument, "", -1, {}, "", -1, -1, "none", true, 1, "", -1, -1},
        {"another instrument closes the page",
         Kind::Instrument,
         "inst_2",
         -1,
         {},
         "inst_1",
         38,
         -1,
         "notice",
         false,
         1,
         "",
         -1,
         -1},
    };

    for (const auto& c : cases)
    {
        auto& p = panel();
        // The open state must be in place before refreshContext(), which both reads and rewrites
        // it.
        p.openInstrumentId = c.openBefore;
        p.openSoundNote = c.soundBefore;
        p.openPad = c.padBefore;
        select (c.kind, c.id, c.pad, c.list);
        p.refreshContext();

        EXPECT_EQ (p.shownBody(), juce::String (c.body)) << c.name;
        EXPECT_EQ (p.backBar.isVisible(), c.backBar) << c.name;
        EXPECT_EQ (p.contextKind, c.contextKind) << c.name;
        EXPECT_EQ (p.openInstrumentId, juce::String (c.openAfter)) << c.name;
        EXPECT_EQ (p.openSoundNote, c.soundAfter) << c.name;
        EXPECT_EQ (p.openPad, c.padAfter) << c.name;
        // Only the list is counted: a single selected pad leaves this at 0, and the "several pads"
        // row gives 2.
        EXPECT_EQ (p.contextCount, (int)c.list.size()) << c.name;

        if (c.backBar)
        {
            EXPECT_EQ (p.backBar.getHeight(), InspectorPanel::backBarHeight) << c.name;
        }
    }
}

// Unfolding is a posted step, not part of selectPad() itself, hence the drain before each look at
// unfoldedPads.
TEST_F (InspectorFixture, APlayedPadUnfoldsItsBlockOnlyWhileThePanelLives)
{
    auto& p = panel();
    overlay().selectPad (2, "inst_1");
    drainMessages();
    EXPECT_EQ (p.unfoldedPads.count (2), 1u);
    EXPECT_TRUE (p.poolSignature.isEmpty());

    // A programmatic selection unfolds nothing.
    ++overlay().programmaticSelectionDepth;
    // The depth is back down before the messages run and still nothing unfolds, so it counts at
    // the moment of the selection and not when the posted step runs.
    overlay().selectPad (3, "inst_1");
    --overlay().programmaticSelectionDepth;
    drainMessages();
    EXPECT_EQ (p.unfoldedPads.count (3), 0u);

    // A second panel on the same overlay, gone before its posted step runs.
    auto second = std::make_unique<InspectorPanel> (*instance, editor->mainLayer.touchField, overlay());
    second->ownPluginNode = [this] { return plugin; };
    overlay().selectPad (1, {});
    second.reset();
    // The overlay has a single slot for each hook. Once the second panel is gone the slots are
    // empty, so the fixture's own panel hears of no further selection either.
    EXPECT_FALSE ((bool)overlay().onSelectionChanged) << "the panel took its hooks with it";
    EXPECT_FALSE ((bool)overlay().onPadCreated);
    // The step posted by selecting pad 1 comes up here, after its panel was destroyed. Nothing is
    // compared afterwards; the test asks only that this passes without a crash.
    drainMessages();
}

// Calls the listener directly and tells its two answers apart: a coalesced rebuild, which is left
// pending, and a rebuild of the instrument cards, which has already happened when the call
// returns.
TEST_F (InspectorFixture, TheTreeListenerAsksForWhatEachChangeNeeds)
{
    auto& p = panel();
    klom::input::FakeInputState input;
    // Replaces the mouse buttons the panel sees for this scope. The fake is declared first so that
    // it outlives the object that installs it.
    const klom::input::ScopedInputState scopedInput (input);

    struct Case
    {
        const char* name;
        const char* type;
        const char* property;
        int contextKind;
        bool buttonHeld;
        bool rebuild;
        int cardRebuilds;
    };

    // Volume and transpose skip the card rebuild while a button is held, whereas a name rebuilds
    // the cards regardless. Note and ccx changes ask for a rebuild only with exactly one pad
    // selected, context kind 2.
    const Case cases[] = {
        {"volume, no button", "SOUND_SOURCE", "volume", 1, false, false, 1},
        {"volume while a fader drags", "SOUND_SOURCE", "volume", 1, true, false, 0},
        {"transpose while a fader drags", "SOUND_SOURCE", "transpose", 1, true, false, 0},
        {"name while a button is held", "SOUND_SOURCE", "name", 1, true, false, 1},
        {"a sound's cuts", "SOUND", "cuts", 0, false, true, 0},
        {"a sound's sample", "SOUND", "samplePath", 0, false, true, 0},
        {"a sound's gain", "SOUND", "gain", 0, false, false, 0},
        {"a pad's choke block", "PAD", "cutBlock", 0, false, true, 0},
        {"a pad's name", "PAD", "padName", 0, false, true, 0},
        {"a pad's place", "PAD", "x", 0, false, false, 0},
        {"stacking", "GROUP", "zOrder", 0, false, true, 0},
        {"an axis switch", "TOUCH", "axisX", 0, false, true, 0},
        {"a note, one pad selected", "NOTE", "note", 2, false, true, 0},
        {"a note, an instrument selected", "NOTE", "note", 1, false, false, 0},
        {"ccx, one pad selected", "PIPELINE", "ccx", 2, false, true, 0},
        {"ccx, an instrument selected", "PIPELINE", "ccx", 1, false, false, 0},
        {"ccy, several pads selected", "TOUCH", "ccy", 3, false, false, 0},
    };

    for (const auto& c : cases)
    {
        p.contextKind = c.contextKind;
        input.mods = c.buttonHeld ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // Clears what an earlier row left pending, so that isUpdatePending() below speaks for this
        // row alone. The card counter only grows, so it is compared by difference.
        p.cancelPendingUpdate();
        const auto cards = p.instrumentCardRebuilds;
        // A bare node outside any tree, on which the property is never set: the decision rests on
        // the node's type and the property's name, not on a value.
        juce::ValueTree node (c.type);
        p.valueTreePropertyChanged (node, juce::Identifier (c.property));

        EXPECT_EQ (p.isUpdatePending(), c.rebuild) << c.name;
        EXPECT_EQ (p.instrumentCardRebuilds - cards, c.cardRebuilds) << c.name;
    }

    p.cancelPendingUpdate();
}

// The changes go to the instance's session map and not to the fixture's tree, and their node types
// are made up: adding children is enough to ask for a rebuild, whatever they are.
TEST_F (InspectorFixture, TwentyChangesInOneTurnRebuildOnce)
{
    auto& p = panel();
    drainMessages();
    auto scratch = juce::ValueTree ("SCRATCH");
    instance->getSessionMap().appendChild (scratch, nullptr);
    // Adding the scratch node asks for a rebuild of its own. It has to run before the counter is
    // read, or it would blur the count.
    drainMessages();
    const auto before = p.coalescedRebuilds;

    // The message loop does not run between these changes, so they all meet the same pending
    // update and are answered by one rebuild.
    for (int i = 0; i < 20; ++i)
        scratch.appendChild (juce::ValueTree ("ITEM"), nullptr);

    drainMessages();
    EXPECT_EQ (p.coalescedRebuilds, before + 1);
    instance->getSessionMap().removeChild (scratch, nullptr);
}

// The first refresh builds the view for the instrument, and asking again with the same selection
// costs nothing. Selecting pad 3 of that instrument changes the key although the open page stays
// the same, so the refresh rebuilds once, and treeViewKind then holds the pad kind, 2.
TEST_F (InspectorFixture, TheViewIsRebuiltOnlyWhenItsKeyChanges)
{
    auto& p = panel();
    select (Kind::Instrument, "inst_1", -1);
    p.openInstrumentId = "inst_1";
    p.refreshContext();
    const auto rebuilds = p.globalPoolRebuilds;
    p.rebuildInstrumentView();
    p.rebuildInstrumentView();
    EXPECT_EQ (p.globalPoolRebuilds, rebuilds);

    select (Kind::Pad, "inst_1", 3);
    p.refreshContext();
    EXPECT_EQ (p.globalPoolRebuilds, rebuilds + 1);
    EXPECT_EQ (p.treeViewKind, 2);
}

TEST_F (InspectorFixture, EveryFifteenthTickTakesTheSlowPath)
{
    auto& p = panel();
    // With the real timer stopped and the tick count at 0, only the calls below count, and the
    // slow ticks fall on multiples of 15.
    p.stopTimer();
    p.tickCount = 0;
    p.deviceRefreshes = p.addButtonRefreshes = p.glowRuns = p.fullCardLayouts = p.plainCardLayouts = 0;
    std::vector<int> slowTicks;

    for (int tick = 1; tick <= 46; ++tick)
    {
        const auto devices = p.deviceRefreshes;
        p.timerCallback();

        if (p.deviceRefreshes != devices)
            slowTicks.push_back (tick);
    }

    // Of 46 ticks, 15, 30 and 45 are slow, which leaves 46 - 3 = 43 plain card layouts. The glow
    // runs on slow and plain ticks alike. Tick 46 shows that the fast path resumes after a slow
    // one.
    EXPECT_EQ (slowTicks, (std::vector<int>{15, 30, 45}));
    EXPECT_EQ (p.addButtonRefreshes, 3);
    EXPECT_EQ (p.fullCardLayouts, 3);
    EXPECT_EQ (p.plainCardLayouts, 43);
    EXPECT_EQ (p.glowRuns, 46);
}

// Id 5 occurs twice. The one nested inside pad 1 wins over the later one at the top level, because
// a pad's own subtree is searched before its next sibling.
TEST_F (InspectorFixture, PadsAreFoundDepthFirstInChildOrder)
{
    plugin = juce::ValueTree::fromXml (
        R"(<PLUGIN>
             <GROUP><PAD widgetId="1"><EXTRA><PAD widgetId="5" tag="nested"/></EXTRA></PAD></GROUP>
             <PAD widgetId="5" tag="later"/>
             <PAD tag="unnumbered"/>
           </PLUGIN>)");

    EXPECT_EQ (panel().padNodeById (5)["tag"].toString(), "nested");
    // A pad without a widgetId counts as id -1, so asking for -1 finds such a pad instead of
    // nothing.
    EXPECT_EQ (panel().padNodeById (-1)["tag"].toString(), "unnumbered");
    EXPECT_FALSE (panel().padNodeById (9).isValid());

    panel().ownPluginNode = [] { return juce::ValueTree(); };
    EXPECT_FALSE (panel().padNodeById (5).isValid());
}

TEST_F (InspectorFixture, ShakeThresholdsComeFromTheTouchOrDefaultToFour)
{
    plugin = juce::ValueTree::fromXml (
        R"(<PLUGIN>
             <PAD widgetId="1"/>
             <PAD widgetId="2"><TOUCH><SHAKE_X threshold="12"/><SHAKE_Y/></TOUCH></PAD>
           </PLUGIN>)");

    // The second argument is the axis, 0 for SHAKE_X and 1 for SHAKE_Y. The default of 4 applies
    // to a pad without a TOUCH, and also to an id that is not in the tree, such as 7.
    EXPECT_EQ (panel().shakeThreshold (1, 0), 4);
    EXPECT_EQ (panel().shakeThreshold (2, 0), 12);
    // The SHAKE_Y node exists but has no threshold, and then the result is 0, not the default of
    // 4.
    EXPECT_EQ (panel().shakeThreshold (2, 1), 0);
    EXPECT_EQ (panel().shakeThreshold (7, 1), 4);
}

// The widget's id 7 is not in the fixture's tree, so its shake threshold is the default of 4. The
// expected numbers are positions in flashTimes: 0 touch, 1 left edge, 4 bottom edge, 5 shake left,
// 6 shake right.
TEST_F (InspectorFixture, MousePlayFlashesEdgesAndShakes)
{
    auto& field = editor->mainLayer.touchField;
    auto& p = panel();
    vq_touchfield::Text widget (*instance, {}, 0, 7);
    field.addAndMakeVisible (widget);
    widget.setBounds (200, 100, 127, 127);
    auto& tab = p.padInspector.gesturesTab;
    tab.setPad (juce::ValueTree ("PAD").setProperty ("widgetId", 7, nullptr));
    tab.flashTimes = {};

    // Takes positions relative to the widget's corner: (-10, 60) becomes (190, 160) in the field,
    // 10 px left of the widget.
    const auto at = [&] (float x, float y) { return mouseOn (field, {200.0f + x, 100.0f + y}); };
    // Reading also clears the flashes, so each check covers only the events since the one before.
    const auto lit = [&tab]
    {
        std::vector<int> gestures;

        for (size_t g = 0; g < tab.flashTimes.size(); ++g)
            if (tab.flashTimes[g] > 0.0)
                gestures.push_back ((int)g);

        tab.flashTimes = {};
        return gestures;
    };

    p.gestureWatcher.mouseDown (at (-10.0f, 60.0f));
    EXPECT_TRUE (lit().empty()) << "a press beside the widget plays nothing";
    p.gestureWatcher.mouseDrag (at (5.0f, 60.0f));
    EXPECT_EQ (lit(), std::vector<int>{1}) << "entered through the left edge";

    // Both drags are read together: neither the long move from 5 to 60 after entering nor the 3 px
    // that follow may flash a shake.
    p.gestureWatcher.mouseDrag (at (60.0f, 60.0f));
    p.gestureWatcher.mouseDrag (at (63.0f, 60.0f));
    EXPECT_TRUE (lit().empty()) << "within the threshold of 4";
    p.gestureWatcher.mouseDrag (at (70.0f, 60.0f));
    EXPECT_EQ (lit(), std::vector<int>{6}) << "shake right";
    p.gestureWatcher.mouseDrag (at (60.0f, 60.0f));
    EXPECT_EQ (lit(), std::vector<int>{5}) << "shake left";
    p.gestureWatcher.mouseUp (at (60.0f, 60.0f));

    p.gestureWatcher.mouseDown (at (60.0f, 60.0f));
    EXPECT_EQ (lit(), std::vector<int>{0}) << "a press on the widget plays its touch";
    // At y 140 the pointer is below the widget, which is 127 high, and at 120 it is inside again.
    // Only the return flashes; leaving does not.
    p.gestureWatcher.mouseDrag (at (60.0f, 140.0f));
    p.gestureWatcher.mouseDrag (at (60.0f, 120.0f));
    EXPECT_EQ (lit(), std::vector<int>{4}) << "back in from below";
    p.gestureWatcher.mouseUp (at (60.0f, 120.0f));
    field.removeChildComponent (&widget);
}

TEST_F (InspectorFixture, RemovingAnAxisEditsThePadInTheMap)
{
    plugin = juce::ValueTree::fromXml (
        R"(<PLUGIN><GROUP>
             <PAD widgetId="4"><TOUCH ccx="20" axisX="1">
               <ACTION><SEND message="set-sampler-macro" on="ccx" destination="sound-source:inst_1"/></ACTION>
             </TOUCH></PAD>
             <PIPELINE><SOUND_SOURCE id="inst_1"/></PIPELINE>
           </GROUP></PLUGIN>)");

    // Axis 0 is x. Switching it off removes axisX and ccx from the TOUCH, and with them the ACTION
    // whose SEND is bound to "ccx", so no empty action is left behind.
    panel().removeAxisCapability ("inst_1", 4, 0);
    const auto touch = plugin.getChild (0).getChild (0).getChildWithName ("TOUCH");
    EXPECT_FALSE (touch.hasProperty ("axisX"));
    EXPECT_FALSE (touch.hasProperty ("ccx"));
    EXPECT_EQ (touch.getNumChildren(), 0);
}

// The scenario for the trace test below: one refresh, the pending update, and one paint each of
// the panel and its block rows. In an ordinary run the variable is not set and the test skips
// itself.
TEST (InspectorTraceChild, Run)
{
    if (std::getenv ("VQ_INSPECTOR_TRACE_CHILD") == nullptr)
        GTEST_SKIP() << "played only as a child of the trace test";

    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto editor = klom_test::openSoftwareEditor (*instance);
    ASSERT_NE (editor, nullptr);
    auto& panel = editor->mainLayer.inspector;
    panel.setSize (300, 500);
    panel.refreshContext();
    // Lets the coalesced update run; the parent expects its "asyncUpdate" scope in the trace.
    drainMessages();

    juce::Image image (juce::Image::ARGB, 300, 500, true);
    juce::Graphics g (image);
    // Paints into an image, so no window has to be on screen.
    panel.paintEntireComponent (g, false);
    panel.blockRows.setSize (300, 200);
    panel.blockRows.paintEntireComponent (g, false);
    editor.reset();
}

// Playing the scenario in a process of its own means that the timing variable is set from the
// child's first line on and the trace holds that run alone.
TEST (InspectorTrace, WritesItsScopesWhenTheTraceIsOn)
{
    klom_test::InstanceRoots roots;
    const auto trace = roots.temp / "trace.txt";
    // Both variables must be set before the process starts, because the child gets its environment
    // at that moment.
    vq_test::ScopedEnvironment child ("VQ_INSPECTOR_TRACE_CHILD", "1");
    vq_test::ScopedEnvironment variable ("KLOM_UI_TIMING", trace.getFullPathName().toRawUTF8());

    juce::ChildProcess process;
    // On Linux this link leads to the running executable, so the child is this very test program,
    // narrowed to one test by the filter.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    ASSERT_TRUE (process.start (juce::StringArray{self, "--gtest_filter=InspectorTraceChild.Run"}));
    // Read before waiting for the exit: a child whose output nobody collects can block on a full
    // pipe and never finish.
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (60000));
    // A child that skipped its test would exit with 0 as well, so it is the scope names below that
    // show the scenario was played.
    EXPECT_EQ (process.getExitCode(), 0u) << output;

    std::set<juce::String> names;

    // The second word of a line is the scope's name. A line without one adds an empty string,
    // which does no harm, and since a set drops repeats, a count of 1 below means "at least once".
    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
        names.insert (juce::StringArray::fromTokens (line, " ", "")[1]);

    for (const auto* name :
         {"refreshContext", "refreshContext.resized", "asyncUpdate", "paint.inspector", "paint.blockRows"})
        EXPECT_EQ (names.count (name), 1u) << name;
}

TEST_F (InspectorFixture, PadAndSoundLookupsReadTheLiveTree)
{
    plugin = juce::ValueTree::fromXml (
        R"(<PLUGIN>
             <PAD widgetId="1"/>
             <GROUP>
               <PAD widgetId="2" x="0.2" y="0.1" width="0.3" zOrder="3">
                 <TOUCH><NOTE note="36"/></TOUCH>
               </PAD>
               <PAD zOrder="1"/>
               <PIPELINE><SOUND_SOURCE id="a"><KIT>
                 <SOUND minNote="36" label="kick_hard-2" samplePath="USER_LIB/x.wav"/>
                 <SOUND minNote="37" samplePath="USER_LIB\drums\Snare_01.wav"/>
                 <SOUND minNote="38" name="Named"/>
                 <SOUND minNote="36" label="second" samplePath="USER_LIB/y.wav"/>
               </KIT></SOUND_SOURCE></PIPELINE>
             </GROUP>
             <GROUP>
               <PAD widgetId="7"/>
               <PIPELINE><SOUND_SOURCE id="b"/></PIPELINE>
             </GROUP>
           </PLUGIN>)");
    ASSERT_TRUE (plugin.isValid());
    auto& p = panel();
    // A handle to the live node: the edits further down reach the look-ups without fetching it
    // again.
    const auto sourceA = p.soundSourceById ("a");

    // Stacking order (as the pool tree numbers pads), not child order; no id reads -1.
    EXPECT_EQ (p.padIdsOfInstrument ("a"), (std::vector<int>{-1, 2}));
    EXPECT_TRUE (p.padIdsOfInstrument ("nobody").empty());
    EXPECT_EQ (p.padsOfInstrument ("b").size(), 1u);

    // Two sounds on note 36: the slot plays the first, the label names the last.
    EXPECT_EQ (p.soundForSlot ("a", 2, 0, 0)["label"].toString(), "kick_hard-2");
    // The last two arguments are the edge and the layer. The pad has a single NOTE, directly under
    // its TOUCH, so only 0, 0 leads to a sound.
    EXPECT_FALSE (p.soundForSlot ("a", 2, 0, 1).isValid()); // one layer only
    EXPECT_FALSE (p.soundForSlot ("a", 2, 1, 0).isValid()); // the edge is off
    EXPECT_FALSE (p.soundForSlot ("b", 2, 0, 0).isValid()); // b has no kit

    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 36), "second");
    // With no label the file name serves: the folders before the backslash and the extension go,
    // and the underscore becomes a space.
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 37), "Snare 01");
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 38), ""); // a name but no sample
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, -1), "");
    // The KIT's fourth sound, the second one on note 36. The steps below strip it bit by bit: its
    // label is used first, with '_' and '-' shown as spaces, then its file name, then nothing.
    auto lastOn36 = sourceA.getChild (0).getChild (3);
    lastOn36.setProperty ("label", "kick_hard-2", nullptr);
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 36), "kick hard 2");
    lastOn36.removeProperty ("label", nullptr);
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 36), "y");
    lastOn36.setProperty ("samplePath", "", nullptr);
    // The first sound on 36 still has a label and a sample, yet the result is empty: the last
    // sound on the note decides alone.
    EXPECT_EQ (InspectorPanel::soundLabel (sourceA, 36), "");

    // From pad 2 at x 0.2, y 0.1 the new centre lies 0.405 to the right and 0.075 down. Pad 7 has
    // no x, y or width, so its 0.255 below rests on defaults, while an unknown id gives no place
    // at all.
    const auto centre = p.newPadCentre (2);
    ASSERT_TRUE (centre.has_value());
    EXPECT_NEAR (centre->x, 0.605f, 1e-6f);
    EXPECT_NEAR (centre->y, 0.175f, 1e-6f);
    EXPECT_NEAR (p.newPadCentre (7)->x, 0.255f, 1e-6f);
    EXPECT_FALSE (p.newPadCentre (99).has_value());

    // Near a node of instrument b, pad 2 of a is not found; outside every group, any pad is.
    EXPECT_FALSE (p.findPadNode (p.soundSourceById ("b"), 2).isValid());
    EXPECT_TRUE (p.findPadNode (p.soundSourceById ("b"), 7).isValid());
    EXPECT_EQ ((int)p.findPadNode (plugin, 2)["widgetId"], 2);
    // A pad belongs to the instrument whose SOUND_SOURCE shares its GROUP; pad 1 stands outside
    // every group and yields an empty id.
    EXPECT_EQ (p.instrumentIdOfPad (2), "a");
    EXPECT_EQ (p.instrumentIdOfPad (1), "");

    EXPECT_EQ (p.padWidget (12345), nullptr);
}
