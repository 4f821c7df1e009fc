/*
 * Drives a Knob the way a user would, by typing into its editor, dragging its dial and clicking
 * its value line and caption, and checks the resulting value, the callbacks fired and the pixels
 * painted. Nearly every test calls configure() first, as it sets the range, the default and the
 * value text. In amount mode the same gestures leave the dial's value alone and report modulation
 * offsets through callbacks instead. Tests that care about the order of callbacks log them as
 * strings into one list.
 */
#include "ui_toolkit/knob/Knob.h"

#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;

juce::String decibels (float value) { return juce::String (value, 1) + " dB"; }

// Runs a whole typing session. The text is set without a notification, so whatever the knob does
// with it comes from commitTyping() alone.
void type (Knob& knob, const juce::String& text)
{
    knob.startTyping();
    knob.editor.setText (text, juce::dontSendNotification);
    knob.commitTyping();
}

// Builds an event whose press point stays fixed while dy gives the distance from it. Successive
// calls therefore pass totals, not steps: -30 and then -55 means 25 px further up. Negative is up,
// which raises the value.
juce::MouseEvent drag (Knob::Dial& dial, float dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> press (30.0f, 28.0f);
    return vq_test::mouseAt (dial, press + juce::Point<float> (0.0f, dy), mods, press);
}

// Compares the colour channels only and ignores alpha, so a nearly transparent pixel can match
// too.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST (Knob, TypedValuesApplyOnlyWhatParses)
{
    struct Case
    {
        const char* text;
        bool withParser;
        std::optional<double> result; // empty: unchanged, no change end
    };

    for (const auto& c : std::vector<Case>{
             {"12 dB", false, 6.0}, // trailing units ignored, clamped into -60..6
             {"-20", false, -20.0},
             {"-75.5dB", false, -60.0},
             {"abc", false, 0.0}, // no number reads 0
             {"   ", false, {}},
             {"nan", false, {}}, // not a number: nothing applied
             {"inf", false, {}},
             {"-inf", false, {}},
             {"half", true, -30.0},
             {"nothing", true, {}},
             {"nan", true, {}},
         })
    {
        Knob knob;
        knob.setSize (60, 80);
        knob.configure ("Gain", decibels, -60.0f, 6.0f, 0.0f, 0.0);
        // Starts at -10, which no case expects as a result, so an unchanged value can be told from
        // text that was read as 0.
        knob.dial.setValue (-10.0, juce::dontSendNotification);
        int ends = 0;
        knob.onChangeEnd = [&] { ++ends; };

        // With a parser set, its answer replaces the built-in number reading. An empty optional
        // and a NaN both have to be refused without touching the value or reporting a change end.
        if (c.withParser)
            knob.parseText = [] (const juce::String& text) -> std::optional<float>
            {
                if (text == "half")
                    return -30.0f;
                if (text == "nan")
                    return std::numeric_limits<float>::quiet_NaN();
                return std::nullopt;
            };

        type (knob, c.text);
        EXPECT_DOUBLE_EQ (knob.dial.getValue(), c.result.value_or (-10.0)) << c.text;
        EXPECT_EQ (ends, c.result.has_value() ? 1 : 0) << c.text;
        // The editor closes whether or not the text was accepted.
        EXPECT_FALSE (knob.editor.isVisible());
    }
}

TEST (Knob, TypedAmountsReportTheDifferenceToTheFocusedMacros)
{
    struct Case
    {
        const char* text;
        std::optional<float> offset;
    };

    // The typed percentage is the new total for the focused macros, limited to -100..100, and the
    // reported offset is that total minus the present 20 %. So 50 gives 0.5 - 0.2 = 0.3, 150 gives
    // 1.0 - 0.2 = 0.8 and -300 gives -1.0 - 0.2 = -1.2.
    for (const auto& c : std::vector<Case>{
             {"50", 0.3f},
             {"150%", 0.8f},
             {"-20 %", -0.4f},
             {"-300", -1.2f},
             {"%", {}},
             {" % ", {}},
             {"", {}},
             {"nan", {}},
             {"1e999", {}}, // digits, but no finite number
         })
    {
        Knob knob;
        knob.setSize (60, 80);
        knob.configure ("Cutoff", decibels, 0.0f, 1.0f, 0.0f, 0.0);
        knob.dial.amountMode = true;
        // Only the first entry is focused, as its last field says. If the second counted too, the
        // editor would open with +70 % rather than +20 %.
        knob.modulations = {{0.2f, 0.5f, juce::Colours::red, true}, {0.5f, 0.5f, juce::Colours::blue, false}};
        std::vector<juce::String> calls;
        knob.onAmountDragStart = [&] { calls.push_back ("start"); };
        knob.onAmountDrag = [&] (float offset) { calls.push_back ("drag " + juce::String (offset, 2)); };
        knob.onChangeEnd = [&] { calls.push_back ("end"); };

        knob.startTyping();
        EXPECT_EQ (knob.editor.getText(), "+20 %");
        knob.editor.setText (c.text, juce::dontSendNotification);
        knob.commitTyping();

        // An accepted amount must look like a complete drag, with start, one offset and end, while
        // refused text must not even send the start. Two decimals keep float rounding out of the
        // comparison.
        if (c.offset.has_value())
            EXPECT_THAT (calls, testing::ElementsAre ("start", "drag " + juce::String (*c.offset, 2), "end")) << c.text;
        else
            EXPECT_TRUE (calls.empty()) << c.text;
    }
}

TEST (Knob, ValueTextShowsTheFocusedAmountInAmountMode)
{
    Knob knob;
    knob.configure ("Level", decibels, -60.0f, 6.0f, 0.0f, 0.0);
    knob.dial.setValue (-6.0, juce::dontSendNotification);
    EXPECT_EQ (knob.valueText(), "-6.0 dB");

    knob.dial.amountMode = true;
    EXPECT_EQ (knob.valueText(), "0 %");
    knob.modulations = {{0.35f, 1.0f, juce::Colours::red, true}};
    EXPECT_EQ (knob.valueText(), "+35 %");
    // The amounts of the focused entries add up, -0.1 + -0.1 = -20 %, and the unfocused 0.9 stays
    // out of the sum.
    knob.modulations = {{-0.1f, 1.0f, juce::Colours::red, true},
                        {-0.1f, 1.0f, juce::Colours::red, true},
                        {0.9f, 1.0f, juce::Colours::red, false}};
    EXPECT_EQ (knob.valueText(), "-20 %");
}

TEST (Knob, ValueLineAndCaptionPlacesAndTyping)
{
    Knob knob;
    knob.setSize (60, 80);
    EXPECT_EQ (knob.dial.getBounds(), juce::Rectangle<int> (0, 0, 60, 57));

    // No value text: no value line, a press there does nothing.
    knob.mouseDown (vq_test::mouseAt (knob, {30.0f, 62.0f}));
    EXPECT_FALSE (knob.editor.isVisible());

    knob.configure ("Gain", decibels, -60.0f, 6.0f, 0.0f, 0.0);
    EXPECT_EQ (knob.valueLineBounds(), juce::Rectangle<int> (0, 57, 60, 13));
    knob.mouseDown (vq_test::mouseAt (knob, {30.0f, 62.0f}));
    ASSERT_TRUE (knob.editor.isVisible());
    // The editor is 17 px high against the line's 13, so it stands out by 2 px above and below.
    EXPECT_EQ (knob.editor.getBounds(), juce::Rectangle<int> (0, 55, 60, 17));
    EXPECT_EQ (knob.editor.getText(), "0.0 dB");
    knob.cancelTyping();
    EXPECT_FALSE (knob.editor.isVisible());
    EXPECT_DOUBLE_EQ (knob.dial.getValue(), 0.0);

    knob.layout = 1;
    // Assigning layout moves nothing by itself, so resized() is called by hand because the size
    // stays the same here.
    knob.resized();
    EXPECT_EQ (knob.dial.getBounds(), juce::Rectangle<int> (0, 0, 60, 80));
    knob.setSize (120, 40);
    // In this layout a wide knob keeps the dial as a square at the left. The editor then starts 2
    // px after it, 40 + 2 = 42, runs to the right edge and is centred in height: (40 - 16) / 2 =
    // 12.
    EXPECT_EQ (knob.dial.getBounds(), juce::Rectangle<int> (0, 0, 40, 40));
    knob.startTyping();
    EXPECT_EQ (knob.editor.getBounds(), juce::Rectangle<int> (42, 12, 78, 16));
    knob.cancelTyping();

    // The caption pill, under the value line, and its click.
    knob.layout = 0;
    knob.setSize (60, 80);
    int labelClicks = 0;
    knob.onLabelClick = [&] (const juce::MouseEvent&) { ++labelClicks; };
    // The pill begins at y 67, which is 3 px inside the value line that ends at 70. Its centre
    // lies below 70, so the press there hits the caption alone and must not open the editor.
    const auto pill = knob.labelBounds();
    EXPECT_EQ (pill.getY(), 57 - 1 + 11);
    EXPECT_EQ (pill.getHeight(), 13);
    knob.mouseDown (vq_test::mouseAt (knob, pill.getCentre().toFloat()));
    EXPECT_EQ (labelClicks, 1);
    EXPECT_FALSE (knob.editor.isVisible());
    knob.mouseDown (vq_test::mouseAt (knob, pill.getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (labelClicks, 1) << "popup clicks are not the knob's";
}

TEST (Knob, SteppedDragsMoveInWholeStepsAndShiftFineTunes)
{
    Knob knob;
    knob.setSize (60, 80);
    knob.configure ("Steps", {}, 0.0f, 10.0f, 0.0f, 0.0);
    knob.dial.stepped = true;
    knob.dial.setValue (3.0, juce::dontSendNotification);
    auto& dial = knob.dial;
    int ends = 0;
    knob.onChangeEnd = [&] { ++ends; };

    // 250 px cover the whole range: 25 px per unit.
    dial.mouseDown (drag (dial, 0.0f));
    // 30 px are 1.2 units, which moves one whole step from 3 to 4. The 55 px of the next event are
    // 2.2 units, so two steps from the press value.
    dial.mouseDrag (drag (dial, -30.0f));
    EXPECT_DOUBLE_EQ (dial.getValue(), 4.0);
    dial.mouseDrag (drag (dial, -55.0f));
    EXPECT_DOUBLE_EQ (dial.getValue(), 5.0);

    // The first event with shift held only restarts the drag at this point, with 5.0 as its base.
    // From there each pixel is worth 0.01: 7 px further up gives 5.07, and 5 px below the restart
    // gives 4.95.
    dial.mouseDrag (drag (dial, -55.0f, vq_test::shiftDrag));
    dial.mouseDrag (drag (dial, -62.0f, vq_test::shiftDrag));
    EXPECT_DOUBLE_EQ (dial.getValue(), 5.07);
    dial.mouseDrag (drag (dial, -50.0f, vq_test::shiftDrag));
    EXPECT_DOUBLE_EQ (dial.getValue(), 4.95);

    // Shift let go: whole steps from the value reached.
    dial.mouseDrag (drag (dial, -50.0f));
    EXPECT_FALSE (dial.fineDragging);
    // Counts from the restart at -50 and 4.95: 26 px are 1.04 units, so one whole step to 5.95.
    // Whole steps are added to the base, and the result is not pulled onto a whole number.
    dial.mouseDrag (drag (dial, -76.0f));
    EXPECT_NEAR (dial.getValue(), 5.95, 1e-9);
    dial.mouseUp (drag (dial, -76.0f));
    EXPECT_EQ (ends, 2) << "the restarted drag ends the first, then its own release";
}

TEST (Knob, AmountDragsReportOffsetsFromThePressPoint)
{
    Knob knob;
    knob.setSize (60, 80);
    knob.configure ("Cutoff", {}, 0.0f, 1.0f, 0.0f, 0.0);
    knob.dial.amountMode = true;
    knob.dial.setValue (0.25, juce::dontSendNotification);
    std::vector<juce::String> calls;
    knob.onAmountDragStart = [&] { calls.push_back ("start"); };
    knob.onAmountDrag = [&] (float offset) { calls.push_back (juce::String (offset, 3)); };
    knob.onChangeEnd = [&] { calls.push_back ("end"); };
    knob.onAmountReset = [&] { calls.push_back ("reset"); };
    auto& dial = knob.dial;

    dial.mouseDown (drag (dial, 0.0f));
    // 150 px make an offset of 1.0, so 300 px up report 2.0, more than a typed amount can reach.
    // With ctrl the same distance counts a quarter, 0.5. Each report is measured from the press,
    // so 75 px below it gives -0.5 whatever came before.
    dial.mouseDrag (drag (dial, -300.0f));
    dial.mouseDrag (drag (dial, -300.0f, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    dial.mouseDrag (drag (dial, 75.0f));
    dial.mouseUp (drag (dial, 75.0f));
    dial.mouseDoubleClick (drag (dial, 0.0f));
    dial.mouseWheelMove (drag (dial, 0.0f), vq_test::wheel (1.0f));

    // The double click adds only a reset, without a start or an end of its own, and the wheel adds
    // nothing.
    EXPECT_THAT (calls, testing::ElementsAre ("start", "2.000", "0.500", "-0.500", "end", "reset"));
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.25) << "amount gestures leave the value alone";
}

TEST (Knob, PopupClicksAreTakenAndEndNoDrag)
{
    Knob knob;
    knob.setSize (60, 80);
    knob.configure ("Cutoff", {}, 0.0f, 1.0f, 0.0f, 0.0);
    int popups = 0, ends = 0;
    knob.onPopupClick = [&] { ++popups; };
    knob.onChangeEnd = [&] { ++ends; };
    auto& dial = knob.dial;

    // Ctrl with the left button has to count as a popup click just like the right button. The
    // press is consumed there, so the 100 px that follow neither move the value nor send a change
    // end.
    for (const int mods : {(int)juce::ModifierKeys::rightButtonModifier,
                           juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier})
    {
        dial.mouseDown (drag (dial, 0.0f, mods));
        dial.mouseDrag (drag (dial, -100.0f, mods));
        dial.mouseUp (drag (dial, -100.0f, mods));
    }

    EXPECT_EQ (popups, 2);
    EXPECT_EQ (ends, 0);
    EXPECT_DOUBLE_EQ (dial.getValue(), 0.0);
}

TEST (Knob, DrawsRingsAndTheDotOverThePlainDial)
{
    Knob knob;
    knob.setSize (60, 80);
    knob.configure ("", {}, 0.0f, 1.0f, 0.0f, 0.0);
    knob.dial.setValue (0.0, juce::dontSendNotification);
    // The first has no amount: the second is drawn at the base radius 16.5.
    knob.modulations = {{0.0f, 1.0f, juce::Colours::blue, false}, {0.5f, 1.0f, juce::Colour (0xFFFF0000), false}};

    vq_test::Canvas canvas (60, 80);
    canvas.paint ([&] (juce::Graphics& g) { knob.paintEntireComponent (g, false); });

    // Centre (30, 28.5); the ring runs from the start of the sweep up to twelve o'clock.
    EXPECT_TRUE (near (canvas.at (28, 12), juce::Colour (0xFFFF0000))) << "ring at the top";
    // This pixel's centre is 11.5 px left of and 11 px above the dial's centre, about 16 px away
    // and so on the ring. The one checked next is its mirror image on the right, past the end of
    // the arc.
    EXPECT_TRUE (near (canvas.at (18, 17), juce::Colour (0xFFFF0000))) << "ring on the way";
    EXPECT_TRUE (canvas.untouched (42, 17)) << "no ring past the target";
    EXPECT_TRUE (canvas.untouched (30, 9)) << "no second ring";
    // The dot at 11 px from the centre, at the macro's position (top).
    EXPECT_TRUE (near (canvas.at (29, 17), tone (6))) << "dot";
    // The plain dial: tone 4 inside.
    EXPECT_EQ (canvas.at (36, 24), tone (4));

    knob.modulations = {{0.0f, 1.0f, juce::Colours::blue, false}};
    knob.showLinkRings = true;
    vq_test::Canvas rings (60, 80);
    rings.paint ([&] (juce::Graphics& g) { knob.paintEntireComponent (g, false); });
    EXPECT_FALSE (rings.untouched (30, 10)) << "link circle at 18.25 px";
    // The dial itself may paint this pixel, so it is enough that it does not have the dot's
    // colour.
    EXPECT_TRUE (rings.untouched (29, 17) || !near (rings.at (29, 17), tone (6))) << "no ring, no dot";
}

TEST (Knob, StyledBipolarDialFillsFromTheCentre)
{
    Knob knob;
    knob.setSize (60, 80);
    knob.configure ("Pan", {}, -1.0f, 1.0f, 0.0f, 0.0);
    knob.setDialStyle (juce::Colour (0xFF00FF00), 40.0f, 4.0f);
    // Compared as 64 bit numbers because 0xFF00FF00 does not fit a signed 32 bit int and would
    // come back negative from one.
    EXPECT_EQ ((juce::int64)knob.dial.getProperties()[Knob::dialTintProperty], (juce::int64)0xFF00FF00);

    // Renders on an opaque background, so that the translucent track blends into a definite colour
    // that can be compared between renders.
    const auto render = [&]
    {
        vq_test::Canvas canvas (60, 80, tone (0));
        canvas.paint ([&] (juce::Graphics& g) { knob.paintEntireComponent (g, false); });
        return canvas;
    };

    // Radius 17 about (30, 28.5): the top of the arc at y 11.5, its right at x 47.
    knob.dial.setValue (0.0, juce::dontSendNotification);
    auto centre = render();
    // Value 0 is the middle of -1..1, where a bipolar dial has no value arc. This render therefore
    // serves as the picture of the bare track for the comparisons below.
    const auto track = centre.at (47, 28);
    EXPECT_TRUE (track.getGreen() > 0x40 && track.getGreen() < 0xC0) << "track in the tint at 0x66";

    knob.dial.setValue (0.5, juce::dontSendNotification);
    auto half = render();
    EXPECT_TRUE (near (half.at (42, 16), juce::Colour (0xFF00FF00), 30)) << "value arc from the top, clockwise";
    EXPECT_TRUE (near (half.at (18, 16), centre.at (18, 16), 30)) << "left half still only track";

    // Set through the component property that goes with the dial, not through the amountMode field
    // used in the tests above.
    knob.dial.getProperties().set (Knob::amountModeProperty, true);
    auto amount = render();
    EXPECT_TRUE (near (amount.at (42, 16), centre.at (42, 16), 30)) << "amount mode hides the value arc";
}

TEST (Knob, TheSharedLookLivesWithTheLastKnob)
{
    // A weak pointer watches the shared object without keeping it alive. The last check inside the
    // blocks shows that it survives the second knob, and the one after them that it goes with the
    // first. A Knob still alive elsewhere in the process would make that one fail.
    std::weak_ptr<Simple2KnobLookAndFeel> look;
    {
        Knob first;
        look = first.lookAndFeel;
        {
            Knob second;
            EXPECT_EQ (second.lookAndFeel, first.lookAndFeel);
            EXPECT_EQ (&second.dial.getLookAndFeel(), look.lock().get());
        }
        EXPECT_FALSE (look.expired());
    }
    EXPECT_TRUE (look.expired());

    // After the shared object is gone, the next knob has to get a fresh one and not a null
    // pointer.
    Knob next;
    EXPECT_NE (next.lookAndFeel, nullptr);
}
