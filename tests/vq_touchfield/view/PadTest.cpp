/*
 * Presses, moves, replays, resizes and paints pads directly through their own methods and checks
 * the MIDI, light and render record that come out. A recording pad stands in for the sending one
 * and writes each note or controller as a short string, so a whole gesture compares as one ordered
 * list. The gestures are small value trees built by the helpers below. Tests of a single pad hand
 * it a tree and a session; those about reloading, render records or painting put it in a 100 x 100
 * field, whose factory callback makes the recording pad. Sizes come before touches, because
 * positions are scaled by them.
 */
#include "vq_touchfield/view/ViewSession.h"

#include "ui_toolkit/Pixels.h"
#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/view/Pad.h"
#include "vq_touchfield/view/TouchField.h"

#include <gtest/gtest.h>

using vq_test::ViewSession;
using vq_touchfield::Edge;
using vq_touchfield::Pad;
namespace IDs = vq_touchfield::IDs;

namespace
{
/** A pad whose MIDI is written down instead of sent. */
class RecordingPad : public Pad
{
public:
    using Pad::Pad;

    // Logs the message first and then copies the whole log to `outlives`, so that even a note-off
    // sent while the pad is being taken down can still be read afterwards.
    void sendMidiMessage (const juce::MidiMessage& m, juce::Time time) override
    {
        record (m);

        // Null for pads a test builds directly; PadField sets it for those its field creates.
        if (outlives != nullptr)
            *outlives = sent;
        juce::ignoreUnused (time);
    }

    // Channels are written from 0, one below JUCE's 1 to 16, so they compare directly with plugin
    // ids. JUCE counts a note-on of velocity 0 as a note-off, so it would show as "off". Messages
    // of other kinds leave no entry.
    void record (const juce::MidiMessage& m)
    {
        if (m.isNoteOn())
            sent.add ("on " + juce::String (m.getChannel() - 1) + " " + juce::String (m.getNoteNumber()) + " " +
                      juce::String (m.getVelocity()));
        else if (m.isNoteOff())
            sent.add ("off " + juce::String (m.getChannel() - 1) + " " + juce::String (m.getNoteNumber()));
        else if (m.isController())
            sent.add ("cc " + juce::String (m.getControllerNumber()) + " " + juce::String (m.getControllerValue()));
    }

    juce::StringArray take()
    {
        auto taken = sent;
        sent.clear();
        return taken;
    }

    juce::StringArray sent;
    std::shared_ptr<juce::StringArray> outlives; // a copy of `sent` that outlives the pad
};

// Builds a tree of that type with its properties set and its children appended in the given order.
// Calls nest: a SHAKE_Y holding UP and DOWN is one expression.
juce::ValueTree node (const juce::Identifier& type, std::initializer_list<std::pair<juce::Identifier, juce::var>> props,
                      std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree tree (type);

    for (const auto& [name, value] : props)
        tree.setProperty (name, value, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

// A pad over the whole map with copies of the gestures as its children. Pipeline ids start at 100
// in each call, so they are unique within one pad but repeat between pads.
juce::ValueTree padWith (std::initializer_list<juce::ValueTree> gestures)
{
    auto pad = vq_test::widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 1.0f, 1.0f});

    int pipelineId = 100;
    // A std::function because it calls itself. It numbers a parent before its children: the first
    // matching element gets 100, the next one 101.
    std::function<void (juce::ValueTree&)> numberPipelines = [&] (juce::ValueTree& tree)
    {
        if (vq_touchfield::isPipelineElementType (tree.getType()))
            tree.setProperty (IDs::pipelineId, pipelineId++, nullptr);

        // `child` is a handle to the same node, not a copy of it, so the id set in the recursion
        // lands in the tree itself.
        for (auto child : tree)
            numberPipelines (child);
    };

    for (const auto& gesture : gestures)
    {
        // One gesture may serve several cases; the map wants its pipelines numbered.
        auto copy = gesture.createCopy();
        // Numbers the copy, never the caller's gesture. A tree has one parent at most, so
        // appending the shared original would conflict with the pad that already holds it.
        numberPipelines (copy);
        pad.appendChild (copy, nullptr);
    }

    return pad;
}

// One fixed moment for the touches of this file, so their time stamps do not depend on when the
// test runs.
juce::Time t0() { return juce::Time (1000); }
} // namespace

// Each row is a pad, the plugin id that becomes its MIDI channel, the touches to make and the
// exact log expected from them, in order.
TEST (Pad, PlaysTheNotesAndControllersOfItsGestures)
{
    using Steps = std::function<void (Pad&)>;
    const auto touch36 = node (IDs::TOUCH, {{IDs::note, 36}});

    const struct
    {
        const char* name;
        juce::ValueTree pad;
        int pluginId;
        Steps steps;
        // The expected log; an empty list means that the pad must stay silent.
        juce::StringArray sent;
    } cases[] = {
        {"press and lift",
         padWith ({touch36}),
         2,
         [] (Pad& p)
         {
             // Full pressure gives velocity 127, and plugin id 2 is written as channel 2.
             p.handleTouchDown (1, 1.0f, {50, 50}, t0());
             p.handleTouchUp (1, {50, 50}, t0());
         },
         {"on 2 36 127", "off 2 36"}},
        {"velocity 1 at no pressure, channel clamped high",
         padWith ({touch36}),
         20,
         [] (Pad& p) {
             // No pressure still gives velocity 1, since a note-on of velocity 0 would mean
             // note-off. Plugin id 20 is held to 15, the highest channel.
             p.handleTouchDown (1, 0.0f, {50, 50}, t0());
         },
         {"on 15 36 1"}},
        {"channel clamped low",
         padWith ({touch36}),
         -3,
         [] (Pad& p) {
             // Half pressure comes out as velocity 64, and the negative plugin id ends up on
             // channel 0.
             p.handleTouchDown (1, 0.5f, {5, 5}, t0());
         },
         {"on 0 36 64"}},
        {"a second touch takes over",
         padWith ({touch36}),
         0,
         [] (Pad& p)
         {
             // The first finger's note ends before the second one's begins, so the same note never
             // sounds twice. Lifting finger 1 then sends nothing, as the pad now belongs to finger
             // 2.
             p.handleTouchDown (1, 1.0f, {10, 10}, t0());
             p.handleTouchDown (2, 1.0f, {20, 20}, t0());
             p.handleTouchUp (1, {10, 10}, t0());
             p.handleTouchUp (2, {20, 20}, t0());
         },
         {"on 0 36 127", "off 0 36", "on 0 36 127", "off 0 36"}},
        {"a non-exclusive edge plays the touch note too",
         padWith ({touch36, node (IDs::LEFT, {{IDs::note, 40}})}),
         0,
         [] (Pad& p)
         {
             // Entering over the left edge starts the edge's note 40 and then the touch note 36;
             // lifting ends them in the reverse order.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
             p.handleTouchUp (1, {0, 50}, t0());
         },
         {"on 0 40 127", "on 0 36 127", "off 0 36", "off 0 40"}},
        {"one note when both are equal",
         padWith ({touch36, node (IDs::LEFT, {{IDs::note, 36}})}),
         0,
         [] (Pad& p) {
             // Edge and touch both name note 36, which must start once and not twice.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
         },
         {"on 0 36 127"}},
        {"exclusive plays the edge alone",
         padWith ({touch36, node (IDs::LEFT, {{IDs::note, 40}, {IDs::exclusive, true}})}),
         0,
         [] (Pad& p) {
             // With `exclusive` set on the edge, touch note 36 is left out although the pad has
             // one.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
         },
         {"on 0 40 127"}},
        {"no gesture for the edge and no touch: nothing",
         padWith ({node (IDs::RIGHT, {{IDs::note, 40}})}),
         0,
         [] (Pad& p) {
             // The pad knows the right edge only, and there is no touch gesture to fall back on.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
         },
         {}},
        {"a note outside 0..127 plays nothing",
         padWith ({node (IDs::TOUCH, {{IDs::note, 128}})}),
         0,
         [] (Pad& p) {
             // Note 128 is dropped, not clamped to 127.
             p.handleTouchDown (1, 1.0f, {50, 50}, t0());
         },
         {}},
        {"controllers at the corners, y upwards, halves away from zero",
         padWith ({node (IDs::TOUCH, {{IDs::ccx, 1}, {IDs::ccy, 2}})}),
         0,
         [] (Pad& p)
         {
             // x = 0 gives 0 and y = 0, the top, gives 127; the opposite corner swaps the two. In
             // the middle 63.5 becomes 64 for x, while y comes out as 127 - 64 = 63. The last move
             // belongs to touch 2 and adds nothing.
             p.handleTouchDown (1, 1.0f, {0, 0}, t0());
             p.handleTouchMove (1, 1.0f, {100, 100}, t0());
             p.handleTouchMove (1, 1.0f, {50, 50}, t0());
             p.handleTouchMove (2, 1.0f, {30, 30}, t0()); // not the owner
         },
         {"cc 1 0", "cc 2 127", "cc 1 127", "cc 2 0", "cc 1 64", "cc 2 63"}},
        {"an edge without ccx takes the touch gesture's",
         padWith ({node (IDs::TOUCH, {{IDs::ccx, 5}}), node (IDs::LEFT, {})}),
         0,
         [] (Pad& p) {
             // The edge names no controller, so the touch gesture's 5 is used; x = 0 makes its
             // value 0.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
         },
         {"cc 5 0"}},
        {"controller 0 sends nothing",
         padWith ({node (IDs::TOUCH, {{IDs::ccx, 0}}), node (IDs::LEFT, {{IDs::ccx, 0}})}),
         0,
         [] (Pad& p) {
             // Number 0 counts as no controller, both on the edge and on the touch gesture behind
             // it.
             p.handleTouchEnter (1, 1.0f, {0, 50}, Edge::left, t0());
         },
         {}},
    };

    // One session serves all the rows, while each row gets a new pad, so a held note or an owning
    // finger does not carry over.
    ViewSession session;

    for (const auto& c : cases)
    {
        RecordingPad pad (session, c.pad, c.pluginId, 1);
        pad.setSize (100, 100);
        c.steps (pad);
        // Read while the pad is still alive: rows that never lift their finger therefore expect no
        // "off".
        EXPECT_EQ (pad.sent.joinIntoString (", "), c.sent.joinIntoString (", ")) << c.name;
    }
}

// A pad 127 pixels high makes one pixel one controller value, so the distances against the
// threshold of 10 can be read off the numbers passed to moveTo.
TEST (Pad, MirrorsShakesStrictlyAboveTheThreshold)
{
    ViewSession session;
    const auto shake = node (IDs::SHAKE_Y, {{IDs::threshold, 10}}, {node (IDs::UP, {}), node (IDs::DOWN, {})});
    RecordingPad pad (session, padWith ({node (IDs::TOUCH, {}, {shake})}), 0, 1);
    pad.setSize (127, 127);

    // y value v lies at pixel 127 - v on a 127 pixel high pad.
    const auto moveTo = [&] (int value) { pad.handleTouchMove (1, 1.0f, {60.0f, (float)(127 - value)}, t0()); };
    // Pixel 63 is value 127 - 63 = 64, the level the first shake is measured from.
    pad.handleTouchDown (1, 1.0f, {60.0f, 63.0f}, t0());

    moveTo (64);
    // 6 above 64 is not enough. The reference stays at 64, so the next step of 6 counts as 12 and
    // passes the threshold.
    moveTo (70);
    EXPECT_EQ (pad.shakeFlash, 0);
    moveTo (76); // 12 above 64
    EXPECT_EQ (pad.shakeFlash, 1);
    EXPECT_FLOAT_EQ (pad.impactStrength, 0.2f);
    moveTo (90);
    // The reference follows the finger to its highest point; the way down is measured from 90.
    EXPECT_EQ (pad.shakeAxisY.last, 90);
    // Cleared by hand, because the 1 left from the upward shake would hide whether the next move
    // sets anything.
    pad.shakeFlash = 0;
    moveTo (80); // exactly 10 down: nothing
    EXPECT_EQ (pad.shakeFlash, 0);
    // 11 below 90 passes the threshold. That it counts from 90 shows that the ignored move to 80
    // left the reference alone; 2 marks the downward shake.
    moveTo (79);
    EXPECT_EQ (pad.shakeFlash, 2);
    pad.handleTouchUp (1, {}, t0());
}

TEST (Pad, ReplayIsIgnoredUnderAFingerAndFlashesTheEdgeOfItsNote)
{
    ViewSession session;
    RecordingPad pad (session, padWith ({node (IDs::TOUCH, {{IDs::note, 36}}), node (IDs::TOP, {{IDs::note, 50}})}), 0,
                      1);
    pad.setSize (100, 100);

    pad.handleTouchDown (1, 1.0f, {50, 50}, t0());
    // The note of the TOP gesture. It stays set after the finger lifts, so the second
    // replayTouched() replays the same note.
    pad.replayNote = 50;
    pad.replayTouched();
    EXPECT_FALSE (pad.replayActive);
    EXPECT_EQ (pad.edgeFlash, 0);
    pad.handleTouchUp (1, {50, 50}, t0());

    pad.replayTouched();
    EXPECT_TRUE (pad.replayActive);
    // 1 is the top edge, found by looking up which gesture carries note 50.
    EXPECT_EQ (pad.edgeFlash, 1);
    EXPECT_FLOAT_EQ (pad.impactStrength, 0.35f);
    pad.replayReleased();
    EXPECT_FALSE (pad.replayActive);
    pad.stopTimer();
}

// Blanks and tabs around a name are ignored but its case counts: "ShakyBorders" is unknown and
// gives 0, as does an unset property.
TEST (Pad, ImpactEffectCodes)
{
    EXPECT_EQ (vq_touchfield::impactFxCode (" shakyBorders\t"), 7);
    EXPECT_EQ (vq_touchfield::impactFxCode ("ShakyBorders"), 0);
    EXPECT_EQ (vq_touchfield::impactFxCode ("squashBounce"), 3);
    EXPECT_EQ (vq_touchfield::impactFxCode (juce::var()), 0);
}

TEST (Pad, ResizingKeepsTheTouchPointInPlace)
{
    ViewSession session;
    RecordingPad pad (session, padWith ({node (IDs::TOUCH, {})}), 0, 1);
    pad.setSize (100, 50);
    // (25, 10) on 100 x 50 is a quarter across and a fifth down; on 200 x 100 the same place is
    // (50, 20).
    pad.handleTouchDown (1, 1.0f, {25, 10}, t0());
    pad.setSize (200, 100);
    EXPECT_EQ (pad.touchPoint, juce::Point<float> (50, 20));
    // An empty size must not become the base for the next scaling, so the last real size, 200 x
    // 100, is kept.
    pad.setSize (0, 0);
    EXPECT_EQ (pad.lastWidth, 200);
    EXPECT_EQ (pad.lastHeight, 100);
}

//==============================================================================
namespace
{
/** One pad over the whole map of a 100 x 100 field. */
struct PadField
{
    // The plugin is added before the field is built, so the pad is there to load. The factory
    // callback keeps `this`, so a PadField must stay where it was constructed.
    explicit PadField (juce::ValueTree padElement)
    {
        session.addOwnPlugin (0, {padElement});
        field = std::make_unique<vq_touchfield::TouchField> (
            session,
            [this] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int pluginId, int widgetId)
            {
                auto pad = std::make_unique<RecordingPad> (p, e, pluginId, widgetId);
                pad->outlives = std::make_shared<juce::StringArray>();
                // Points to the log of the newest pad: a reload runs this callback again and
                // replaces it. A test that wants the old log has to copy the pointer first.
                lastLog = pad->outlives;
                return pad;
            });
        field->fitMode = 2;
        field->setSize (100, 100);
        // pad() takes the first widget of the field, which is right only while there is exactly
        // one.
        EXPECT_EQ (session.getWidgets().size(), 1u);
        EXPECT_EQ (field->getWidgets().size(), 1u);
    }

    // Looked up on each call because loadMap() replaces the widget; a reference kept across a
    // reload would dangle.
    RecordingPad& pad() { return *dynamic_cast<RecordingPad*> (field->getWidgets().begin()->second.get()); }

    // Declared before `field`, so it is destroyed after the field that refers to it.
    ViewSession session;
    std::shared_ptr<juce::StringArray> lastLog;
    std::unique_ptr<vq_touchfield::TouchField> field;
};
} // namespace

TEST (Pad, AReloadUnderAHeldPadEndsItsNotes)
{
    PadField f (padWith ({node (IDs::TOUCH, {{IDs::note, 36}})}));
    ASSERT_TRUE (f.field->isLoaded());
    f.field->touchDown (1, {50, 50}, 1.0f, t0());
    // Shares ownership of the first pad's log, which would otherwise go when the reload replaces
    // `lastLog`.
    const auto oldLog = f.lastLog;
    EXPECT_EQ (*oldLog, juce::StringArray ({"on 0 36 127"}));

    // The old pad hears the lift before it goes; a new one takes its place.
    f.field->loadMap();
    EXPECT_EQ (*oldLog, juce::StringArray ({"on 0 36 127", "off 0 36"}));
    // Compares the pointers, not the contents: a different log proves that a new pad was made.
    EXPECT_NE (f.lastLog, oldLog);

    // The finger lifts later: the new pad was never pressed and sends nothing.
    f.field->touchUp (1, {50, 50}, t0());
    EXPECT_TRUE (f.lastLog->isEmpty());
}

TEST (Pad, LightDecaysByTheTimerIntervalAndTheSpringComesToRest)
{
    // Time moves only when the test advances it. The scope comes before the pad, so the pad uses
    // this clock for its whole life.
    klomui::SteppedTimeSource clock (10000.0);
    klomui::ScopedTimeSource scope (clock);
    ViewSession session;
    const auto shakeX = node (IDs::SHAKE_X, {{IDs::threshold, 5}}, {node (IDs::UP, {})});
    RecordingPad pad (session, padWith ({node (IDs::TOUCH, {}, {shakeX}), node (IDs::LEFT, {})}), 0, 1);
    pad.setSize (100, 100);

    pad.handleTouchDown (1, 1.0f, {90, 50}, t0());
    EXPECT_EQ (pad.glowCountdown, 200);
    pad.handleTouchUp (1, {90, 50}, t0());
    EXPECT_EQ (pad.getTimerInterval(), 16); // the spring has to come back from where the finger held it
    // The pull is measured from the centre in half widths: (90 - 50) / 50 = 0.8.
    EXPECT_NEAR (pad.follow.x, 0.8f, 1e-6);

    int ticks = 0;

    // The callback is called by hand, without a message loop. The limit of 1000 ticks turns a
    // spring that never settles into a failure instead of a hang.
    while (pad.isTimerRunning() && ticks < 1000)
    {
        const auto before = pad.glowCountdown;
        clock.advance (16.0);
        pad.timerCallback();

        if (before > 0)
        {
            // At 16 ms a tick the light goes 200, 184 and so on to 8, and then to 0 rather than
            // -8.
            EXPECT_EQ (pad.glowCountdown, std::max (0, before - pad.getTimerInterval()));
        }

        ++ticks;
    }

    EXPECT_FALSE (pad.isTimerRunning());
    EXPECT_EQ (pad.glowCountdown, 0);
    EXPECT_LT (pad.follow.getDistanceFromOrigin(), 0.001f);
    EXPECT_LT (pad.followVelocity.getDistanceFromOrigin(), 0.01f);

    // An edge flash keeps the timer for 450 ms, not longer.
    pad.handleTouchEnter (2, 1.0f, {0, 50}, Edge::left, t0());
    pad.handleTouchUp (2, {0, 50}, t0());
    // Puts the glow out at once, so that it cannot be what keeps the timer running at 449 ms. Two
    // more milliseconds make 451, past the limit.
    pad.glowCountdown = 0;
    clock.advance (449.0);
    pad.timerCallback();
    EXPECT_TRUE (pad.isTimerRunning());
    clock.advance (2.0);
    pad.timerCallback();
    EXPECT_FALSE (pad.isTimerRunning());
}

TEST (Pad, PublishesItsRenderRecord)
{
    auto element =
        padWith ({node (IDs::TOUCH, {{IDs::ccx, 3}}),
                  node (IDs::TOP, {}, {node (IDs::SHAKE_Y, {}, {node (IDs::UP, {})})}), node (IDs::RIGHT, {})});
    element.setProperty (IDs::colour, "ff00ff00", nullptr);
    element.setProperty (IDs::impactFx, "shakyBorders", nullptr);
    PadField f (element);
    f.field->touchDown (1, {30, 40}, 1.0f, t0());

    const auto record = f.pad().copyRenderRecord();
    EXPECT_TRUE (record.visible);
    // One bit for each edge that has a gesture, here TOP and RIGHT.
    EXPECT_EQ (record.edges, 1 | 8);
    EXPECT_EQ (record.shakes, 1);
    // Only ccx is set on the touch gesture, so only the x crosshair is asked for.
    EXPECT_TRUE (record.crosshairX);
    EXPECT_FALSE (record.crosshairY);
    EXPECT_FLOAT_EQ (record.glow, 1.0f);
    EXPECT_EQ (record.impactFx, 7);
    // No second effect is given, and the record then repeats the first.
    EXPECT_EQ (record.impactFx2, 7);
    EXPECT_FLOAT_EQ (record.impactStrength, 1.0f);
    // Half a pixel in from each side of the 100 x 100 pad.
    EXPECT_EQ (record.bounds, juce::Rectangle<float> (0.5f, 0.5f, 99.0f, 99.0f));
    // Offsets count from the centre of the pad, so x = 30 is -20.
    EXPECT_FLOAT_EQ (record.touchOffset[0], 30.0f - 50.0f);
    f.field->touchUp (1, {30, 40}, t0());
    // Lifting does not dim the light by itself; the timer does, and it has not ticked here.
    EXPECT_FLOAT_EQ (f.pad().copyRenderRecord().glow, 1.0f); // countdown still full
}

TEST (Pad, PaintsItselfNormalAndSquare)
{
    auto element = padWith ({node (IDs::TOUCH, {{IDs::ccx, 3}})});
    element.setProperty (IDs::colour, "ffffffff", nullptr);
    element.setProperty (IDs::bgColour, "ffff0000", nullptr);

    for (const bool square : {false, true})
    {
        PadField f (element);
        f.field->squarePads = square;
#if !VQ_BRIDGE_BUILD
        // The crosshair counts as a pictogram, so it has to be switched on for the pixel check at
        // (50, 25).
        f.field->lookSettings.showGesturePictos = 1;
#endif
        vq_test::Canvas canvas (100, 100);
        canvas.paint ([&] (juce::Graphics& g) { f.pad().paint (g); });

        // A point clear of both the outline and the crosshair, which shows the plain background.
        EXPECT_EQ (canvas.at (25, 25), juce::Colour (0xffff0000)) << square;
        EXPECT_NE (canvas.at (50, 25), juce::Colour (0xffff0000)) << square;         // the crosshair at the centre
        EXPECT_EQ (canvas.at (25, 0), juce::Colour (0xffffffff)) << square;          // the outline
        // A rounded outline leaves the corner pixel free, so white there must go together with
        // `square`.
        EXPECT_EQ (canvas.at (0, 0) == juce::Colour (0xffffffff), square) << square; // corners only when square

#if !VQ_BRIDGE_BUILD
        f.field->lookSettings.showGesturePictos = 0;
        vq_test::Canvas without (100, 100);
        without.paint ([&] (juce::Graphics& g) { f.pad().paint (g); });
        // The same pixel as before: with the pictograms off, the background shows where the
        // crosshair was.
        EXPECT_EQ (without.at (50, 25), juce::Colour (0xffff0000)) << square;
#endif
    }

    // An edge-only pad doubles away from its edge: no outline on the far side.
    auto leftOnly = padWith ({node (IDs::LEFT, {})});
    leftOnly.setProperty (IDs::bgColour, "ffff0000", nullptr);
    PadField f (leftOnly);
    vq_test::Canvas canvas (100, 100);
    canvas.paint ([&] (juce::Graphics& g) { f.pad().paint (g); });
    EXPECT_EQ (canvas.at (0, 50), juce::Colour (0xffffffff));
    // Checks the channels instead of one exact colour: white would have full green, while the red
    // fill has none.
    EXPECT_EQ (canvas.at (99, 50).getGreen(), 0); // fill, not the white outline
    EXPECT_GT (canvas.at (99, 50).getRed(), 250);
}
