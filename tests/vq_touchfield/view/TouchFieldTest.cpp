/*
 * Drives a TouchField with synthetic touches and mouse events and checks which widget calls come
 * out, in what order and at which points. The fixture first puts widget elements into a session,
 * then builds a field whose factory makes recording widgets that share one log. A test acts on the
 * field and compares the drained log with the expected strings, so a check covers just what
 * happened since the last drain. Other tests look at the map-to-pixel geometry, the region filter,
 * the reloads that session edits cause, and the debug overlay.
 */
#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/TouchField.h"

#include <gtest/gtest.h>

#include <set>

using vq_test::RecordingWidget;
using vq_test::ViewSession;
using vq_test::widgetElement;
using vq_touchfield::TouchField;
namespace IDs = vq_touchfield::IDs;

namespace
{
/** A session with its own plug-in element, shown in a field whose widgets log. */
struct FieldFixture : public ::testing::Test
{
    // The elements go in before the field exists, so the field is built on a complete map. Fit
    // mode 2 stretches the map over the whole field, which lets the tests turn map fractions into
    // pixels by plain multiplication. A failed ASSERT in here leaves only this function, not the
    // test that called it.
    void show (const std::vector<juce::ValueTree>& elements, int width = 300, int height = 100)
    {
        plugin = session.addOwnPlugin (0, elements);
        ASSERT_EQ (session.getWidgets().size(), elements.size());
        field = std::make_unique<TouchField> (
            session, [this] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int pluginId, int widgetId)
            { return std::make_unique<RecordingWidget> (p, e, pluginId, widgetId, log); });
        field->fitMode = 2;
        field->setSize (width, height);
        ASSERT_TRUE (field->isLoaded());
    }

    // Empties the array in place: the widgets hold the same array through their shared pointers,
    // and a new array would cut them off from the test.
    juce::StringArray take()
    {
        auto taken = *log;
        log->clear();
        return taken;
    }

    juce::Time now() const { return juce::Time::getCurrentTime(); }

    ViewSession session;
    juce::ValueTree plugin;
    std::shared_ptr<juce::StringArray> log = std::make_shared<juce::StringArray>();
    // Declared last, so it is destroyed first, while the session and the log it was given still
    // exist.
    std::unique_ptr<TouchField> field;
};

/** Three widgets in a row across the middle of a 300 x 100 field: x 0-60, 120-180, 240-300; y 25-75. */
std::vector<juce::ValueTree> threeInARow()
{
    // With 300 x 100 pixels, the second pad starts at 0.4 * 300 = 120 and is 0.2 * 300 = 60 wide.
    // The gaps of 60 pixels between the pads give a touch room to start outside them.
    return {widgetElement (IDs::PAD, 1, {0.0f, 0.25f, 0.2f, 0.5f}),
            widgetElement (IDs::PAD, 2, {0.4f, 0.25f, 0.2f, 0.5f}),
            widgetElement (IDs::PAD, 3, {0.8f, 0.25f, 0.2f, 0.5f})};
}
} // namespace

TEST (TouchFieldGeometry, VisibleRectanglesAndRoundTrips)
{
    ViewSession session;
    TouchField field (session);

    struct Case
    {
        const char* name;
        int width, height, fitMode;
        juce::Rectangle<float> view, visible;
    };

    // Fill takes the larger scale and fit the smaller. For a unit view in 1000 x 500, fill uses
    // 1000 pixels per unit and sees 500 / 1000 = 0.5 of the height, centred at y 0.25; fit uses
    // 500 and sees a width of 2 from x -0.5. The half-width part in 400 x 400 fits at min (800,
    // 1600) = 800, so it shows 0.5 x 0.5 around its centre y 0.125, from y -0.125.
    const std::vector<Case> cases{
        {"fill crops", 1000, 500, 0, {0, 0, 1, 1}, {0.0f, 0.25f, 1.0f, 0.5f}},
        {"fit keeps margins", 1000, 500, 1, {0, 0, 1, 1}, {-0.5f, 0.0f, 2.0f, 1.0f}},
        {"stretch shows the view", 1000, 500, 2, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"fit of a part stays centred", 400, 400, 1, {0.5f, 0.0f, 0.5f, 0.25f}, {0.5f, -0.125f, 0.5f, 0.5f}},
        {"an empty view is used as it is", 1000, 500, 1, {0.2f, 0.2f, 0.0f, 1.0f}, {0.2f, 0.2f, 0.0f, 1.0f}},
        {"an empty field uses the view", 0, 0, 0, {0.1f, 0.1f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.5f, 0.5f}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        field.setSize (c.width, c.height);
        field.setMapView (c.fitMode, c.view);
        EXPECT_EQ (field.getVisibleRect(), c.visible);

        if (c.visible.getWidth() > 0 && c.visible.getHeight() > 0 && c.width > 0)
        {
            // The second point lies outside the map, so neither conversion may clamp.
            for (const auto point : {juce::Point<float> (0.3f, 0.7f), juce::Point<float> (-0.2f, 1.4f)})
            {
                const auto back = field.viewToMap (field.mapToView (point));
                EXPECT_NEAR (back.x, point.x, 1.0e-5f);
                EXPECT_NEAR (back.y, point.y, 1.0e-5f);
            }
        }
        else
        {
            // A zero side gives the view's origin, not a division by zero.
            EXPECT_EQ (field.mapToView ({0.5f, 0.5f}).x, 0.0f);
            // A 0 x 0 field has no usable axis, so both coordinates fall back to the origin. With
            // the zero-width view only x does; y is still scaled by the field's height, hence the
            // check on x alone.
            if (c.width == 0)
                EXPECT_EQ (field.viewToMap ({10.0f, 10.0f}), c.visible.getPosition());
            else
                EXPECT_EQ (field.viewToMap ({10.0f, 10.0f}).x, c.visible.getX());
        }
    }
}

TEST_F (FieldFixture, APathAcrossThreeWidgetsLeavesAndEntersInCrossingOrder)
{
    show (threeInARow());
    EXPECT_EQ (field->getStageWidgets().size(), 3u);
    EXPECT_EQ (field->getWidgetsAtPosition ({150.0f, 50.0f}).size(), 1u);

    field->touchDown (0, {30.0f, 50.0f}, 1.0f, now());
    EXPECT_EQ (take(), juce::StringArray ({"1 down 0 30,50"}));

    // Staying inside only moves.
    field->touchMove (0, {40.0f, 50.0f}, 1.0f, now());
    EXPECT_EQ (take(), juce::StringArray ({"1 move 0 40,50"}));

    // One long move is split at the borders it crosses: x 60, 120, 180 and 240. The points logged
    // are the crossings, not the end at 270, and the last widget gets no extra move after its
    // enter.
    field->touchMove (0, {270.0f, 50.0f}, 1.0f, now());
    EXPECT_EQ (take(),
               juce::StringArray ({"1 up 0 60,50", "2 enter 0 120,50 left", "2 up 0 180,50", "3 enter 0 240,50 left"}));

    // Back the other way: entered through the right side.
    field->touchMove (0, {150.0f, 50.0f}, 1.0f, now());
    // The path starts at 270, where the previous move ended, although the last point logged was
    // the crossing at 240.
    EXPECT_EQ (take(), juce::StringArray ({"3 up 0 240,50", "2 enter 0 180,50 right"}));

    field->touchUp (0, {150.0f, 50.0f}, now());
    EXPECT_EQ (take(), juce::StringArray ({"2 up 0 150,50"}));
}

TEST_F (FieldFixture, EdgesTellTheSideCrossedLast)
{
    show (threeInARow());

    struct Case
    {
        const char* name;
        juce::Point<float> from, to;
        juce::String expected;
    };

    // The touch enters once it is inside on both axes, so the side crossed last names the edge.
    // From 100,95 to 150,50 the left side comes at 20/50 = 0.40 of the way and the bottom at 20/45
    // = 0.44, so the bottom wins at x 100 + 50 * 0.44 = 122. From 100,40 to 150,60 the height is
    // already within 25 to 75, and x 120 is reached at y 48.
    const std::vector<Case> cases{
        {"moving right", {100, 50}, {150, 50}, "2 enter 1 120,50 left"},
        {"moving left", {200, 50}, {150, 50}, "2 enter 1 180,50 right"},
        {"moving down", {150, 5}, {150, 50}, "2 enter 1 150,25 top"},
        {"moving up", {150, 95}, {150, 50}, "2 enter 1 150,75 bottom"},
        {"diagonal, the bottom side crossed last", {100, 95}, {150, 50}, "2 enter 1 122,75 bottom"},
        {"diagonal, the left side crossed last", {100, 40}, {150, 60}, "2 enter 1 120,48 left"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The starting points lie outside all three pads, so the first entry logged after the move
        // is the enter under test.
        field->touchDown (1, c.from, 1.0f, now());
        take();
        field->touchMove (1, c.to, 1.0f, now());
        const auto got = take();
        EXPECT_EQ (got.isEmpty() ? juce::String() : got[0], c.expected);
        field->touchUp (1, c.to, now());
        take();
    }

    // Through the corner: both sides at once, the x side stays.
    field->touchDown (1, {110, 85}, 1.0f, now());
    field->touchMove (1, {130, 65}, 1.0f, now());
    EXPECT_EQ (take(), juce::StringArray ({"2 enter 1 120,75 left"}));
    field->touchUp (1, {130, 65}, now());
    take();

    // A move of a touch that never went down enters with no edge; one outside all changes nothing.
    field->touchMove (5, {150.0f, 50.0f}, 1.0f, now());
    EXPECT_EQ (take(), juce::StringArray ({"2 enter 5 150,50 none"}));
    field->touchMove (6, {90.0f, 5.0f}, 1.0f, now());
    field->touchMove (6, {100.0f, 6.0f}, 1.0f, now());
    EXPECT_TRUE (take().isEmpty());
    // The position is kept even when no widget is hit, so a later move has a point to start its
    // path from.
    EXPECT_EQ (field->lastPositions.at (6), juce::Point<float> (100.0f, 6.0f));
}

TEST_F (FieldFixture, HiddenAndOverlappingWidgets)
{
    auto hidden = widgetElement (IDs::PAD, 2, {0.4f, 0.25f, 0.2f, 0.5f});
    hidden.setProperty (IDs::visible, false, nullptr);
    auto over = widgetElement (IDs::PAD, 4, {0.0f, 0.0f, 0.1f, 1.0f});
    show ({widgetElement (IDs::PAD, 1, {0.0f, 0.25f, 0.2f, 0.5f}), hidden, over});

    // Both under the press get it, the one behind first.
    field->touchDown (0, {10.0f, 50.0f}, 1.0f, now());
    EXPECT_EQ (take(), juce::StringArray ({"1 down 0 10,50", "4 down 0 10,50"}));
    field->touchUp (0, {10.0f, 50.0f}, now());
    EXPECT_EQ (take(), juce::StringArray ({"1 up 0 10,50", "4 up 0 10,50"}));

    // A hidden widget is captured without a down, and still gets the up.
    field->touchDown (1, {150.0f, 50.0f}, 1.0f, now());
    EXPECT_TRUE (take().isEmpty());
    field->touchUp (1, {150.0f, 50.0f}, now());
    EXPECT_EQ (take(), juce::StringArray ({"2 up 1 150,50"}));

    // A path through it passes by without an enter.
    field->touchDown (2, {100.0f, 50.0f}, 1.0f, now());
    field->touchMove (2, {200.0f, 50.0f}, 1.0f, now());
    EXPECT_TRUE (take().isEmpty());
}

TEST_F (FieldFixture, TheRegionFilterKeepsWidgetsInsideOrOverlapping)
{
    show ({widgetElement (IDs::PAD, 1, {0.4f, 0.0f, 0.2f, 0.2f}), widgetElement (IDs::PAD, 2, {0.6f, 0.0f, 0.2f, 0.2f}),
           widgetElement (IDs::TEXT_WIDGET, 3, {0.1f, 0.1f, 0.1f, 0.1f}),
           widgetElement (IDs::PROGRESS, 4, {0.5f, 0.5f, 0.0f, 0.0f})});

    EXPECT_EQ (field->getWidgets().size(), 4u);
    // Assigning the filter does not reload by itself; the loadMap call below applies it.
    field->regionFilter = juce::Rectangle<float> (0.0f, 0.0f, 0.5f, 1.0f);
    field->loadMap();

    std::set<int> ids;

    for (const auto& [key, widget] : field->getWidgets())
        ids.insert (key.second);

    // Pad 1 spans x 0.4 to 0.6 and straddles the border at 0.5, so it stays; pad 2 starts at 0.6
    // and goes. Widget 4 has no area and sits right on the border, yet still counts as inside.
    EXPECT_EQ (ids, (std::set<int>{1, 3, 4}));
}

TEST_F (FieldFixture, MapChangesReloadOncePerEditAndLightChangesNot)
{
    show (threeInARow());
    const auto loads = field->getLoadCount();

    {
        // Holds back the reload until the end of this block, so three changes cost one load. The
        // count is already up on the next line, without running the message loop.
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (session);
        session.getSessionMap().setProperty (IDs::bpm, 120, nullptr);
        session.getSessionMap().setProperty (IDs::name, "room", nullptr);
        plugin.appendChild (widgetElement (IDs::PAD, 9, {0.0f, 0.0f, 0.1f, 0.1f}), nullptr);
        EXPECT_EQ (field->getLoadCount(), loads);
    }

    EXPECT_EQ (field->getLoadCount(), loads + 1);
    EXPECT_EQ (field->getWidgets().size(), 4u);

    // Widget properties are the widgets' own; the three light values belong to the look.
    plugin.getChild (0).setProperty (IDs::colour, "ff00ff00", nullptr);
    session.getSessionMap().setProperty (IDs::lightFalloff, 0.3, nullptr);
    session.getSessionMap().setProperty (IDs::sunClockShiftHours, 2.0, nullptr);

    // Outside an edit the reload follows the session's own rebuild.
    plugin.removeChild (plugin.getNumChildren() - 1, nullptr);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return field->getLoadCount() == loads + 2; }));
    EXPECT_EQ (field->getWidgets().size(), 3u);
    // Keeps the message loop running for a while, so that a surplus reload still queued would show
    // in the count.
    vq_test::pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (field->getLoadCount(), loads + 2);
}

// The mouse events are built as JUCE delivers them: a bare Xvfb has no window
// manager, and JUCE's X11 peer then fails on its window-state atom.
TEST_F (FieldFixture, TheMouseIsATouch)
{
    show (threeInARow());
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Reads the field member at each call, so the events also fit the second field built further
    // down.
    const auto event = [&] (juce::Point<float> p, float pressure)
    {
        const auto t = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, pressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 field.get(), field.get(), t, {30.0f, 50.0f}, t, 1, false);
    };

    struct PressureWidget : public RecordingWidget
    {
        using RecordingWidget::RecordingWidget;
        void handleTouchDown (int id, float pressure, juce::Point<float> p, juce::Time t) override
        {
            // The base call comes first, so the pressure is the second entry of a press, at index
            // 1.
            RecordingWidget::handleTouchDown (id, pressure, p, t);
            log->add ("pressure " + juce::String (pressure));
        }
    };

    field->mouseDown (event ({30.0f, 50.0f}, 0.0f));
    field->mouseDrag (event ({150.0f, 50.0f}, 0.5f));
    field->mouseUp (event ({150.0f, 50.0f}, 0.5f));
    // The mouse source's index serves as the touch id, which is why the log shows touch 0.
    ASSERT_EQ (source.getIndex(), 0);
    EXPECT_EQ (take(),
               juce::StringArray ({"1 down 0 30,50", "1 up 0 60,50", "2 enter 0 120,50 left", "2 up 0 150,50"}));

    // No pressure reported plays at full pressure; more than full is capped.
    field = std::make_unique<TouchField> (
        session, [this] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int pluginId, int widgetId)
        { return std::make_unique<PressureWidget> (p, e, pluginId, widgetId, log); });
    // The new field does not pass through show(), so the fit mode and size have to be set again
    // for 30,50 to hit the first pad.
    field->fitMode = 2;
    field->setSize (300, 100);

    for (const auto& [given, expected] :
         std::vector<std::pair<float, juce::String>>{{0.0f, "1"}, {0.25f, "0.25"}, {3.0f, "1"}})
    {
        field->mouseDown (event ({30.0f, 50.0f}, given));
        field->mouseUp (event ({30.0f, 50.0f}, given));
        EXPECT_EQ (take()[1], "pressure " + expected);
    }
}

TEST_F (FieldFixture, DebugOverlayToggles)
{
    show (threeInARow());
    EXPECT_TRUE (field->keyPressed (juce::KeyPress ('d')));
    EXPECT_TRUE (field->debugMode);
    EXPECT_FALSE (field->keyPressed (juce::KeyPress ('x')));
    EXPECT_TRUE (field->keyPressed (juce::KeyPress ('D')));
    EXPECT_FALSE (field->debugMode);

    // The field paints opaque black without a renderer; the overlay draws its label at the top.
    field->touchDown (3, {150.0f, 50.0f}, 0.5f, now());
    field->debugMode = true;
    // The image starts fully transparent, so opaque black at 5,95, away from the pads and the
    // label, must have been painted by the field.
    juce::Image image (juce::Image::ARGB, 300, 100, true);
    {
        juce::Graphics g (image);
        field->paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (5, 95).getARGB(), 0xff000000u);
    EXPECT_GT (image.getPixelAt (150, 50).getRed(), 200);
    EXPECT_LT (image.getPixelAt (150, 50).getGreen(), 200);

    bool yellowOnTop = false;

    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 20; ++y)
            yellowOnTop =
                yellowOnTop || (image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getBlue() < 80);

    EXPECT_TRUE (yellowOnTop);
}
