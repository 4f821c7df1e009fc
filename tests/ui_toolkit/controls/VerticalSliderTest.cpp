/*
 * Tests how a vertical slider turns presses, drags, wheel moves and double clicks into values, and
 * how it paints them. The fixture sets the slider's fields directly, feeds it hand-built mouse
 * events and logs its change and end callbacks as strings in one list, so their order can be
 * checked too. A plain drag snaps the pointer's position to the step grid and adds the offset the
 * value had from the grid at the press. Shift switches to a fine, relative drag.
 */
#include "ui_toolkit/controls/VerticalSlider.h"
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using vq_test::mouseAt;

struct VerticalSliderTest : testing::Test
{
    VerticalSliderTest()
    {
        // Height 112: the track runs from y 6 to y 106, 100 px.
        slider.setSize (20, 112);
        // Values are logged with two decimals, so a change to 12 reads "change 12.00".
        slider.onChange = [this] (float v) { events.push_back ("change " + juce::String (v, 2)); };
        slider.onChangeEnd = [this] { events.push_back ("end"); };
    }

    // Writes the fields without any callback, so the event list stays as it was.
    void setRange (float minimum, float maximum, float step, float value, float defaultValue = 0.0f)
    {
        slider.minimum = minimum;
        slider.maximum = maximum;
        slider.step = step;
        slider.value = value;
        slider.defaultValue = defaultValue;
    }

    /** The y of a value on the track. */
    float yFor (float v) const
    {
        // The top of the track is the maximum. In a range of 0 to 10, the value 3 lies at 6 + 100
        // * 0.7 = 76. The range must be set first and must not be flat, as its span is the
        // divisor.
        return 6.0f + 100.0f * (1.0f - (v - slider.minimum) / (slider.maximum - slider.minimum));
    }

    void press (float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Kept for the drags and the release that follow, which must name the place of their
        // press; call press before them.
        downAt = {10.0f, y};
        slider.mouseDown (mouseAt (slider, downAt, mods));
    }

    void drag (float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        slider.mouseDrag (mouseAt (slider, {10.0f, y}, mods, downAt));
    }

    void release (float y) { slider.mouseUp (mouseAt (slider, {10.0f, y}, {}, downAt)); }

    klom::ux::VerticalSlider slider;
    std::vector<juce::String> events;
    juce::Point<float> downAt;
};
} // namespace

TEST_F (VerticalSliderTest, PressAtTheTopKeepsTheOffsetButClamps)
{
    setRange (-60.0f, 12.0f, 1.0f, 3.4f);
    // y = 0 lies above the track and stands for the maximum. The value 3.4 is 0.4 off the grid, so
    // the press asks for 12.4, which is clamped to 12.
    press (0.0f);
    EXPECT_FLOAT_EQ (slider.value, 12.0f);
    release (0.0f);
    EXPECT_THAT (events, testing::ElementsAre ("change 12.00", "end"));
}

TEST_F (VerticalSliderTest, DoubleClickResetsToTheDefaultOnTheGrid)
{
    setRange (-60.0f, 12.0f, 1.0f, 3.4f, 0.0f);
    slider.mouseDoubleClick (mouseAt (slider, {10.0f, 50.0f}));
    EXPECT_FLOAT_EQ (slider.value, 0.0f);
    EXPECT_THAT (events, testing::ElementsAre ("change 0.00", "end"));

    events.clear();
    // The end is reported even when nothing changed, so a listener can rely on it to close the
    // gesture.
    slider.mouseDoubleClick (mouseAt (slider, {10.0f, 50.0f}));
    EXPECT_THAT (events, testing::ElementsAre ("end")) << "unchanged: no change reported";
}

TEST_F (VerticalSliderTest, DraggingInWholeStepsKeepsTheOffset)
{
    setRange (0.0f, 10.0f, 1.0f, 3.25f);
    // 3.25 is 0.25 off the grid, so pressing at 3 leaves the value alone.
    press (yFor (3.0f));
    EXPECT_FLOAT_EQ (slider.value, 3.25f);
    drag (yFor (4.0f));
    EXPECT_FLOAT_EQ (slider.value, 4.25f);
    // 6.2 snaps to 6 before the offset is added, which gives 6.25 and not 6.45.
    drag (yFor (6.2f));
    EXPECT_FLOAT_EQ (slider.value, 6.25f);
    release (yFor (6.2f));

    // The next press measures the offset again.
    slider.value = 2.0f;
    // 2 lies on the grid, so the offset is now 0; had the old 0.25 been kept, this would give
    // 5.25.
    press (yFor (5.0f));
    EXPECT_FLOAT_EQ (slider.value, 5.0f);
}

TEST_F (VerticalSliderTest, ShiftDragsFinely)
{
    setRange (0.0f, 10.0f, 1.0f, 3.0f);
    // y = 60 stands for 4.6, yet the value stays at 3, since a fine drag counts movement and not
    // position.
    press (60.0f, vq_test::shiftDrag);
    EXPECT_FLOAT_EQ (slider.value, 3.0f) << "a Shift press does not jump";
    drag (10.0f, vq_test::shiftDrag);
    // 50 px up is half of the track, or 5 in this range; a tenth of that is added to 3.
    EXPECT_NEAR (slider.value, 3.5f, 1e-5f);

    // Letting go of Shift mid-drag goes back to the position rule, with the new
    // offset from the nearest whole number: 3.5 is -0.5 off 4.
    drag (yFor (7.0f));
    // The pointer's 7 plus the offset of -0.5.
    EXPECT_NEAR (slider.value, 6.5f, 1e-5f);

    // Shift pressed mid-drag starts a fine drag from there.
    drag (50.0f, vq_test::shiftDrag);
    drag (40.0f, vq_test::shiftDrag);
    // The move to y = 50 just sets the new starting point. The 10 px from there to 40 are worth 1
    // on the track and a tenth of that when fine: 6.5 + 0.1.
    EXPECT_NEAR (slider.value, 6.6f, 1e-5f);
    release (40.0f);
}

TEST_F (VerticalSliderTest, WheelStepsAndFineSteps)
{
    setRange (0.0f, 10.0f, 1.0f, 3.25f);
    // A wheel event without vertical movement is ignored altogether: not even an end is reported.
    slider.mouseWheelMove (mouseAt (slider, {10.0f, 50.0f}, {}), vq_test::wheel (0.0f));
    EXPECT_TRUE (events.empty());

    slider.mouseWheelMove (mouseAt (slider, {10.0f, 50.0f}, {}), vq_test::wheel (0.5f));
    EXPECT_FLOAT_EQ (slider.value, 4.0f) << "one step up, onto the grid";
    slider.mouseWheelMove (mouseAt (slider, {10.0f, 50.0f}, juce::ModifierKeys::shiftModifier), vq_test::wheel (-0.1f));
    // The fine step of 0.01 is not snapped to the grid, or the value would return to 4.
    EXPECT_NEAR (slider.value, 3.99f, 1e-5f);

    slider.value = 10.0f;
    events.clear();
    slider.mouseWheelMove (mouseAt (slider, {10.0f, 50.0f}, {}), vq_test::wheel (1.0f));
    EXPECT_THAT (events, testing::ElementsAre ("end")) << "clamped at the top";

    // With a step of 0 the wheel has nothing to add: the value stays, though the end is still
    // reported.
    slider.step = 0.0f;
    slider.value = 5.0f;
    events.clear();
    slider.mouseWheelMove (mouseAt (slider, {10.0f, 50.0f}, {}), vq_test::wheel (1.0f));
    EXPECT_FLOAT_EQ (slider.value, 5.0f);
    EXPECT_THAT (events, testing::ElementsAre ("end"));
}

TEST_F (VerticalSliderTest, PaintsTrackFillFromTheDefaultAndThumb)
{
    setRange (-1.0f, 1.0f, 0.0f, 0.5f, 0.0f);
    vq_test::Canvas canvas (20, 112);
    canvas.paint ([&] (juce::Graphics& g) { slider.paint (g); });

    // Track at x 8..12; the fill from y(0) = 56 up to y(0.5) = 31; thumb (1, 28, 18, 6).
    EXPECT_EQ (canvas.at (10, 90), klomui::tone (0)) << "track";
    // y = 45 lies between 31 and 56, inside the fill, whereas y = 90 above is below the default
    // and shows the bare track.
    EXPECT_EQ (canvas.at (10, 45), klomui::tone (7)) << "fill";
    // x = 3 lies to the left of the track, so only the thumb can colour it; at y = 45 the same
    // column is empty.
    EXPECT_EQ (canvas.at (3, 31), klomui::tone (7)) << "thumb";
    EXPECT_TRUE (canvas.untouched (3, 45));

    // The thumb keeps tone 7 despite the red hook, so the hook does not reach the thumb.
    slider.fillColour = [] { return juce::Colour (0xFFFF0000); };
    // Minimum and maximum now coincide, which leaves no span to place the value by; the thumb then
    // sits at the track's lower end, y = 106.
    slider.maximum = slider.minimum;
    vq_test::Canvas flat (20, 112);
    flat.paint ([&] (juce::Graphics& g) { slider.paint (g); });
    EXPECT_EQ (flat.at (3, 106), klomui::tone (7)) << "a flat range draws the thumb at the bottom";
}
