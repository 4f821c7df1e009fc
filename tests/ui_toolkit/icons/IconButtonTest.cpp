/*
 * Tests the icon button's spin, colours and dimming, the help button's call for attention, and the
 * label whose editor has a fixed look. Buttons are painted straight into a canvas with the hover
 * state passed in, so neither a window nor a pointer is needed. The spin runs on a stepped clock
 * and its timer callback is called by hand, which makes each moment of the turn repeatable.
 * Colours are read at points worked out from the size of the button and its icon.
 */
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/icons/CommonLabel.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;

struct IconButtonTest : testing::Test
{
    IconButtonTest()
    {
        button.setLookAndFeel (&look);
        button.setSize (32, 32);
        button.iconName = "up";
    }

    ~IconButtonTest() override { button.setLookAndFeel (nullptr); }

    vq_test::Canvas render (klomui::IconButton& b, bool over = false)
    {
        vq_test::Canvas canvas (b.getWidth(), b.getHeight());
        canvas.paint ([&] (juce::Graphics& g) { b.paintButton (g, over, false); });
        return canvas;
    }

    /** The colour of the fully covered pixels of the icon, which are all one. */
    static juce::Colour solidColour (const vq_test::Canvas& canvas)
    {
        std::optional<juce::Colour> found;
        canvas.countPixels (
            [&] (juce::Colour c)
            {
                if (c.getAlpha() >= 80 && !found && c.getBrightness() > 0.0f)
                    found = c;
                return false;
            });
        return found.value_or (juce::Colour());
    }

    // Starts away from 0, so a spin's start time can be told from the 0 that stands for no spin.
    // Clock and look are declared before their users and so outlive them.
    klomui::SteppedTimeSource clock{5000.0};
    klomui::ScopedTimeSource useClock{clock};
    klomui::KlomLookAndFeel look;
    klomui::IconButton button;
};

// Takes its bounds from the first canvas, so both should have the same size.
bool sameImage (const vq_test::Canvas& a, const vq_test::Canvas& b)
{
    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
            if (a.at (x, y) != b.at (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (IconButtonTest, SpinEasesOutOverHalfASecondAndStops)
{
    // With no background, the picture holds the icon alone and can be compared with one drawn by
    // hand.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    const auto still = render (button);

    button.spin();
    EXPECT_EQ (button.spinStartMs, 5000.0);
    EXPECT_TRUE (button.isSpinTimerRunning());

    clock.advance (260.0);
    // The spin lasts 520 ms, so this is half time. A cubic ease-out gives 1 - 0.5^3 = 0.875 of a
    // turn there, which is 315 degrees.
    EXPECT_NEAR (juce::radiansToDegrees (button.spinAngle()), 315.0, 0.01);
    const auto turned = render (button);
    EXPECT_FALSE (sameImage (turned, still));

    // The arrow pointed up; at 315 degrees it points up and to the left.
    vq_test::Canvas expected (32, 32);
    expected.paint (
        [&] (juce::Graphics& g)
        {
            // The 16 px icon is centred in the 32 px button and turns about the middle, (16, 16).
            // The images must match pixel for pixel.
            g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (315.0f), 16.0f, 16.0f));
            g.setColour (tone (6));
            drawIcon (g, "up", {8.0f, 8.0f, 16.0f, 16.0f});
        });
    EXPECT_TRUE (sameImage (turned, expected));

    button.timerCallback();
    EXPECT_TRUE (button.isSpinTimerRunning());

    clock.advance (260.0);
    // A full turn ends as exactly 0, so the icon is drawn as it was before the spin.
    EXPECT_EQ (button.spinAngle(), 0.0f);
    EXPECT_TRUE (sameImage (render (button), still));
    // The angle is already 0 by the clock, but the timer stops and the start time clears only in
    // this callback.
    button.timerCallback();
    EXPECT_FALSE (button.isSpinTimerRunning());
    EXPECT_EQ (button.spinStartMs, 0.0);
}

TEST_F (IconButtonTest, ASpinDuringASpinStartsOver)
{
    button.spin();
    clock.advance (400.0);
    button.spin();
    EXPECT_EQ (button.spinStartMs, 5400.0);
    clock.advance (1.0);
    // Counted from the first start, 401 ms would put the icon near the end of its turn; the small
    // angle shows that the second start counts.
    EXPECT_LT (juce::radiansToDegrees (button.spinAngle()), 5.0);
}

TEST_F (IconButtonTest, IconColourFollowsRoleToggleAndPointer)
{
    struct Row
    {
        int role;
        bool toggled, over, enabled;
        juce::Colour expected;
    };
    const Row rows[] = {
        {0, false, false, true, tone (6)}, {0, true, false, true, tone (6)}, // role 0 ignores the toggle
        {3, true, false, true, tone (0)},  {4, false, false, true, tone (7)}, {4, false, true, true, tone (6)},
        {7, true, false, true, tone (8)},  {2, false, false, true, tone (0)},
    };

    for (const auto& row : rows)
    {
        // The role is read from the component's properties. One button serves all the rows, so
        // each row sets role and toggle state anew.
        button.getProperties().set (klomui::detail::id::role, row.role);
        button.setToggleState (row.toggled, juce::dontSendNotification);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
        button.iconName = "close";
        // The icon fills the whole button, so the strokes of "close" cross at its centre, (24,
        // 24), where the colour is read.
        button.setSize (48, 48);
        button.iconSize = 48.0f;

        // Roles 2 and 3 paint a background under a toggled icon: read the icon on its own.
        vq_test::Canvas canvas (48, 48);
        canvas.paint (
            [&] (juce::Graphics& g)
            {
                g.saveState();
                button.paintButton (g, row.over, false);
                g.restoreState();
            });
        const auto centre = canvas.at (24, 24);
        // Alpha is left out of the comparison; the row is about the tone alone.
        EXPECT_EQ (centre.withAlpha ((juce::uint8)255), row.expected) << "role " << row.role;
    }
}

TEST_F (IconButtonTest, DisabledIconsAndDiceAreDimmed)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    button.setEnabled (false);
    button.drawsDie = true;
    // The 24 px die spans 4 to 28 in the 32 px button, with its middle pip at (16, 16).
    button.iconSize = 24.0f;

    const auto canvas = render (button);
    // The face between the pips: white at 0.35 of full alpha.
    EXPECT_EQ (canvas.at (20, 10).getAlpha(), 89);
    // Pips are holes in the face and not dark spots, so the transparent background shows through.
    EXPECT_EQ (canvas.at (16, 16).getAlpha(), 0) << "pip";
}

TEST_F (IconButtonTest, HelpButtonAsksForAttentionWithACardAndADot)
{
    HelpButton help;
    help.setLookAndFeel (&look);
    help.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    help.setSize (40, 40);
    help.iconName = "help";

    // The same point is read before and after attention is set, so the alpha found later comes
    // from the card and not from the look.
    EXPECT_EQ (render (help).at (4, 36).getAlpha(), 0);

    help.attention = true;
    const auto lit = render (help);
    // Card of tone 9 at 0x4C over nothing; the outline just inside the edge.
    EXPECT_EQ (lit.at (4, 36).getAlpha(), 0x4C);
    EXPECT_GT (lit.at (1, 20).getAlpha(), 0xB0);

    // The dot: d = max(0.22 * 40, 5) = 8.8 at x 29.7, y 1.5, ringed in tone 0.
    const auto dotCentre = lit.at (34, 6);
    // The dot's right edge stays 1.5 px from the button's: 40 - 8.8 - 1.5 = 29.7. Its centre is
    // then near (34.1, 5.9), and x = 29 falls just outside it, on the ring.
    EXPECT_EQ (dotCentre, tone (9));
    EXPECT_LT (lit.at (29, 6).getBrightness(), dotCentre.getBrightness() - 0.3f) << "dark ring";

    // Hovered, the card is stronger (over the look's faint hover wash).
    const auto hovered = render (help, true);
    // A lower bound, since the hover wash adds some alpha of its own to the card.
    EXPECT_GE (hovered.at (4, 36).getAlpha(), 0x73);
    help.setLookAndFeel (nullptr);
}

TEST (CommonLabel, EditorTakesItsFixedLook)
{
    juce::Component window;
    window.setSize (200, 50);
    CommonLabel label ("Preset name", juce::Justification::centred);
    window.addAndMakeVisible (label);
    label.setBounds (0, 0, 200, 30);

    EXPECT_EQ (label.getText(), "Preset name");
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);

    int edits = 0;
    label.onEditTextChange = [&] { ++edits; };
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    // Stops the test here if no editor was opened, as the checks below dereference it.
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (editor->findColour (juce::CaretComponent::caretColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightedTextColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), juce::Colour (0x662563EB));
    EXPECT_EQ (editor->findColour (juce::TextEditor::outlineColourId), juce::Colour (0xFF2563EB));
    EXPECT_EQ (editor->getJustificationType(), juce::Justification::centred);
    // All 11 characters of "Preset name" are selected, so typing replaces the text.
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, 11));

    // The editor's own change hook leads to the label's.
    ASSERT_TRUE (editor->onTextChange != nullptr);
    // Calls the hook by hand in place of typing, so the count shows the forwarding alone.
    editor->onTextChange();
    EXPECT_EQ (edits, 1);

    // Without a pass-through component the label lets no modal event reach the window.
    EXPECT_FALSE (label.canModalEventBeSentToComponent (&window));
    juce::Component inner;
    window.addChildComponent (inner);
    label.modalPassThrough = &window;
    EXPECT_TRUE (label.canModalEventBeSentToComponent (&window));
    // Children of the pass-through component are let through as well, and inner, which was added
    // without being made visible, shows that parentage decides.
    EXPECT_TRUE (label.canModalEventBeSentToComponent (&inner));
    juce::Component elsewhere;
    EXPECT_FALSE (label.canModalEventBeSentToComponent (&elsewhere));

    // Closes the editor and discards its contents, as the argument true asks.
    label.hideEditor (true);
}
