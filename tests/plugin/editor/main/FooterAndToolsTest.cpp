/*
 * These tests drive the footer, the resizer bar and the map tools directly, by calling their
 * refresh, mouse and paint methods and then reading public members or painted pixels. Time comes
 * from a counter that the test moves by hand, and pointer input from events built in pointerEvent,
 * so nothing waits or needs a real mouse. The footer's clock and the playfield's grid step are
 * shared by the whole process. A test that changes one of them sets it again before it ends.
 */
#include "plugin/editor/main/ResizerBar.h"
#include "plugin/editor/main/TooltipFooter.h"
#include "plugin/editor/playfield/PlayfieldTools.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "ui_toolkit/look/Tones.h"

#include <gtest/gtest.h>

namespace
{
/** Puts a stepped counter in place of the footer's clock. */
struct SteppedClock
{
    // The lambda captures this, so the object must not move and must outlive the footer that reads
    // the clock. Declare it before the footer.
    explicit SteppedClock (juce::uint32 start)
        : now (start)
    {
        TooltipFooter::clock() = [this] { return now; };
    }

    ~SteppedClock()
    {
        // Without this, a later test would call through a pointer to a destroyed object.
        TooltipFooter::clock() = [] { return juce::Time::getMillisecondCounter(); };
    }

    // Read at each clock call, so a test moves time by assigning it. Being unsigned, it wraps to 0
    // after 0xFFFFFFFF.
    juce::uint32 now;
};

struct Tipped : public juce::Component, public juce::SettableTooltipClient
{
};

// Both points are relative to the target. Modifiers are empty and the drag flag is false, so
// handlers can tell a drag only by the distance between down and now.
juce::MouseEvent pointerEvent (juce::Component& target, juce::Point<float> down, juce::Point<float> now)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, {},
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                             juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (TooltipFooter, NoticesAndShortMessagesExpireAcrossTheCounterSeam)
{
    // The first start is plain. The second wraps to 0 after 3001 ms, between the two expiries, and
    // the third passes the signed maximum after 101 ms, before either. A plain comparison of times
    // would fail at such a seam.
    for (const juce::uint32 start : {1000u, 0xFFFFFFFFu - 3000u, 0x7FFFFFFFu - 100u})
    {
        SteppedClock clock (start);
        TooltipFooter footer;
        footer.fallbackText = [] { return juce::String ("fallback"); };

        // Both texts are live from here. The notice wins the line while the flash waits behind it.
        footer.showNotice ("notice");
        footer.showFlash ("flash");
        footer.refresh (nullptr);
        EXPECT_EQ (footer.paintedText(), "notice") << start;
        EXPECT_EQ (footer.paintedColour(), klomui::tone (10));

        // The limit is exclusive: at 1200 the flash is still held, at 1201 it is gone. The notice
        // follows the same rule at 6000 and 6001.
        clock.now = start + 1200;
        footer.refresh (nullptr);
        EXPECT_EQ (footer.flash, "flash") << "not yet below the counter";
        clock.now = start + 1201;
        footer.refresh (nullptr);
        EXPECT_TRUE (footer.flash.isEmpty()) << start;
        EXPECT_EQ (footer.paintedText(), "notice");

        clock.now = start + 6000;
        footer.refresh (nullptr);
        EXPECT_EQ (footer.paintedText(), "notice") << start;
        clock.now = start + 6001;
        footer.refresh (nullptr);
        EXPECT_EQ (footer.paintedText(), "fallback") << start;
        EXPECT_EQ (footer.paintedColour(), klomui::tone (6));

        // A short message still in its time shows once the notice is gone.
        footer.showNotice ("second");
        // At the last refresh the second notice is 5000 + 1001 = 6001 old and expired, while the
        // flash is 1001 old and below its 1200.
        clock.now += 5000;
        footer.showFlash ("late flash");
        clock.now += 1001;
        footer.refresh (nullptr);
        EXPECT_EQ (footer.paintedText(), "late flash") << start;
    }
}

TEST (TooltipFooter, TheHoveredTooltipComesFromTheNearestParentThatHasOne)
{
    TooltipFooter footer;
    Tipped parent;
    Tipped child;
    // The child stays hidden and has an empty tooltip, so the lookup climbs to the parent,
    // whatever the visibility.
    parent.addChildComponent (child);
    parent.setTooltip ("parent tip");

    footer.refresh (&child);
    EXPECT_EQ (footer.shownText, "parent tip");
    EXPECT_FALSE (footer.shownIsFallback);

    child.setTooltip ("child tip");
    footer.refresh (&child);
    EXPECT_EQ (footer.shownText, "child tip");

    footer.refresh (nullptr);
    EXPECT_TRUE (footer.shownText.isEmpty()) << "no callbacks: an empty line";
    EXPECT_FALSE (footer.shownIsFallback);

    // Narrower than its margins: nothing drawn, no failure.
    footer.setSize (40, 32);
    footer.showNotice ("a notice that is long");
    juce::Image image (juce::Image::ARGB, 40, 32, true);
    juce::Graphics g (image);
    footer.paint (g);

    // The background is still painted in full although the text has no room. ASSERT ends the test
    // at the first wrong pixel, so a failure gives one report instead of up to 1280.
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 32; ++y)
            ASSERT_EQ (image.getPixelAt (x, y), klomui::tone (0)) << x << "," << y;
}

TEST (ResizerBar, ReportsRoundedDistancesAlongItsAxisAndDrawsItsLineOnlyWhenHovered)
{
    struct Case
    {
        bool horizontal;
        juce::Point<float> move;
        int expected;
    };

    // A vertical bar reads x and a horizontal one y; the other axis is ignored. Rounding goes to
    // the nearest whole number: -12.6 gives -13, where truncation would give -12, and -0.4 gives
    // 0.
    for (const auto& c : {Case{false, {10.6f, 3.0f}, 11}, Case{false, {-0.4f, 9.0f}, 0},
                          Case{true, {7.0f, -12.6f}, -13}, Case{true, {2.0f, 4.4f}, 4}})
    {
        ResizerBar bar (c.horizontal);
        bar.setSize (8, 8);
        int starts = 0;
        std::vector<int> drags;
        bar.onDragStart = [&] { ++starts; };
        bar.onDrag = [&] (int d) { drags.push_back (d); };

        const juce::Point<float> press (4.0f, 4.0f);
        // The drag value is the distance from the press point, not a position in the bar: 4 to
        // 14.6 reports 11.
        bar.mouseDown (pointerEvent (bar, press, press));
        bar.mouseDrag (pointerEvent (bar, press, press + c.move));
        EXPECT_EQ (starts, 1);
        ASSERT_EQ (drags.size(), 1u);
        EXPECT_EQ (drags[0], c.expected);

        bar.mouseEnter (pointerEvent (bar, press, press));
        EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (c.horizontal ? juce::MouseCursor::UpDownResizeCursor
                                                                         : juce::MouseCursor::LeftRightResizeCursor));
    }

    // Without callbacks nothing happens; without a pointer over it nothing is drawn.
    ResizerBar quiet (true);
    quiet.setSize (20, 9);
    quiet.mouseDown (pointerEvent (quiet, {1, 1}, {1, 1}));
    quiet.mouseDrag (pointerEvent (quiet, {1, 1}, {5, 5}));
    juce::Image image (juce::Image::ARGB, 20, 9, true);
    juce::Graphics g (image);
    quiet.paint (g);
    // The image starts out clear, so zero alpha in the middle means no line was drawn. A bar that
    // isn't opaque lets its parent paint beneath it.
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);
    EXPECT_FALSE (quiet.isOpaque());
}

TEST (PlayfieldTools, BackdropFitsTheVisibleToolsAndShadowsFollowTheirTarget)
{
    juce::Component parent;
    parent.setSize (400, 300);
    juce::Component a, b;
    // addChildComponent leaves both tools hidden, so the backdrop starts with nothing to enclose.
    parent.addChildComponent (a);
    parent.addChildComponent (b);
    a.setBounds (100, 50, 40, 20);
    b.setBounds (200, 50, 20, 20);

    klom::playfield_tools::GroupBackdrop backdrop;
    parent.addAndMakeVisible (backdrop);
    int fits = 0;
    backdrop.watch (a);
    backdrop.watch (b);
    backdrop.update();
    // Attached after the first update, so the count covers later changes only.
    backdrop.onBoundsChanged = [&] { ++fits; };
    EXPECT_FALSE (backdrop.isVisible()) << "all hidden";

    a.setVisible (true);
    EXPECT_TRUE (backdrop.isVisible());
    // The tool's bounds grow by 3 on each side: 100 - 3 = 97 and 40 + 6 = 46.
    EXPECT_EQ (backdrop.getBounds(), juce::Rectangle<int> (97, 47, 46, 26));
    EXPECT_EQ (fits, 1);

    b.setVisible (true);
    // The union runs from 100 to 220, so the width is 120 + 6 = 126. The hidden gap between the
    // tools is covered too.
    EXPECT_EQ (backdrop.getBounds(), juce::Rectangle<int> (97, 47, 126, 26));

    auto target = std::make_unique<juce::Component>();
    target->setBounds (10, 10, 0, 30);
    parent.addAndMakeVisible (*target);
    // The shadow adds itself to the target's parent, so the target needs a parent first.
    klom::playfield_tools::ShadowUnder shadow (*target);
    EXPECT_EQ (shadow.getParentComponent(), &parent);
    EXPECT_FALSE (shadow.isVisible()) << "zero width";

    target->setBounds (10, 10, 50, 30);
    EXPECT_TRUE (shadow.isVisible());
    // The shadow reaches 24 beyond the target on each side: 10 - 24 = -14, 50 + 48 = 98, 30 + 48 =
    // 78.
    EXPECT_EQ (shadow.getBounds(), juce::Rectangle<int> (-14, -14, 98, 78));
    // It must lie directly beneath its target, or it would darken the target or another sibling.
    EXPECT_EQ (parent.getIndexOfChildComponent (&shadow) + 1, parent.getIndexOfChildComponent (target.get()));

    target.reset();
    shadow.update(); // the target is gone: stays as it was
    EXPECT_EQ (shadow.getBounds(), juce::Rectangle<int> (-14, -14, 98, 78));

    // Corners cover their parent and paint only outside the rounded rectangle.
    PlayfieldCorners corners;
    parent.addAndMakeVisible (corners);
    EXPECT_EQ (corners.getBounds(), parent.getLocalBounds());
    juce::Image image (juce::Image::ARGB, 400, 300, true);
    juce::Graphics g (image);
    corners.paint (g);
    // The corner pixel takes the tone, while the centre and the middle of the top edge stay clear
    // for what lies below.
    EXPECT_EQ (image.getPixelAt (0, 0), klomui::tone (0));
    EXPECT_EQ (image.getPixelAt (200, 150).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (200, 0).getAlpha(), 0);
}

TEST (PlayfieldTools, GridBoxCellsStepTheProcessWideGrid)
{
    namespace pf = klom::playfield;
    GridSizeBox box;
    box.setSize (134, 32);
    // The cells fill the width exactly: margins of 3, gaps of 4 and widths of 26, 26, 38 and 26
    // add up to 134.
    EXPECT_EQ (box.toggleCell, juce::Rectangle<int> (3, 3, 26, 26));
    EXPECT_EQ (box.finerCell, juce::Rectangle<int> (33, 3, 26, 26));
    EXPECT_EQ (box.textCell, juce::Rectangle<int> (63, 3, 38, 26));
    EXPECT_EQ (box.coarserCell, juce::Rectangle<int> (105, 3, 26, 26));

    int changes = 0;
    box.onChange = [&] { ++changes; };
    const auto click = [&] (juce::Rectangle<int> cell)
    {
        const auto at = cell.getCentre().toFloat();
        box.mouseUp (pointerEvent (box, at, at));
    };

    // The step is process-wide, so the test sets its own start. The text shows it times 100, so
    // 0.2 reads 20.
    pf::gridStep = 0.2f;
    pf::lastGridStep = 0.2f;
    click (box.toggleCell);
    EXPECT_EQ (GridSizeBox::stepText(), "OFF");
    click (box.toggleCell);
    EXPECT_EQ (GridSizeBox::stepText(), "20");
    click (box.finerCell);
    EXPECT_EQ (GridSizeBox::stepText(), "10");
    click (box.coarserCell);
    click (box.coarserCell);
    EXPECT_EQ (GridSizeBox::stepText(), "40");
    // The text cell is no button: two toggles, one finer and two coarser clicks make the 5
    // changes.
    click (box.textCell);
    EXPECT_EQ (changes, 5);

    juce::MouseWheelDetails wheel{};
    // A negative delta halves the step, 40 to 20. A zero delta changes nothing and doesn't call
    // onChange.
    wheel.deltaY = -0.5f;
    box.mouseWheelMove (pointerEvent (box, {}, {}), wheel);
    EXPECT_EQ (GridSizeBox::stepText(), "20");
    wheel.deltaY = 0.0f;
    box.mouseWheelMove (pointerEvent (box, {}, {}), wheel);
    EXPECT_EQ (changes, 6);

    // Keeps this test's steps from leaking into later tests of the same process.
    pf::gridStep = 0.025f;
    pf::lastGridStep = 0.025f;
}

TEST (PlayfieldTools, GesturePictoButtonStartsOnAndNamesWhatItDoes)
{
    GesturePictoButton pictos;
    EXPECT_TRUE (pictos.getToggleState());
    EXPECT_EQ (pictos.getTooltip(), "Hide gesture markers on the mobile app");
    // The tip follows the toggle state even when no notification is sent, so it can't depend on
    // onClick.
    pictos.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (pictos.getTooltip(), "Show gesture markers on the mobile app");

    MapSizeButton mapSize;
    EXPECT_FALSE (mapSize.getToggleState());
    EXPECT_TRUE (mapSize.getClickingTogglesState());
}
