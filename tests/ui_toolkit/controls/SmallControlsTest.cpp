/*
 * Tests several small controls without a window, by calling their mouse, key, timer and paint
 * methods directly. Painted results land in a canvas and are checked by pixel colour, area or
 * count, while callbacks append to vectors so that both their order and their number can be
 * checked. The save button reads its time from a stepped clock, which makes the end of its tick
 * exact. The name editor's key presses take effect through the message loop, so those steps pump
 * it before checking.
 */
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/controls/IconTextButton.h"
#include "ui_toolkit/controls/InlineName.h"
#include "ui_toolkit/controls/QuantCombo.h"
#include "ui_toolkit/controls/SaveIconButton.h"
#include "ui_toolkit/controls/SplitGrip.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tones.h"

#include "TestSupport.h"
#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;

// Calls the component's own paint and nothing else, so child components, such as the inline name's
// editor, do not appear in the canvas.
template <typename C>
vq_test::Canvas painted (C& component, juce::Colour background = juce::Colour (0x00000000))
{
    vq_test::Canvas canvas (component.getWidth(), component.getHeight(), background);
    canvas.paint ([&] (juce::Graphics& g) { component.paint (g); });
    return canvas;
}

// Passes the hover state in as an argument, so no real pointer has to be over the button; the
// pressed state is always false.
template <typename B>
vq_test::Canvas paintedButton (B& button, bool over = false)
{
    vq_test::Canvas canvas (button.getWidth(), button.getHeight());
    canvas.paint ([&] (juce::Graphics& g) { button.paintButton (g, over, false); });
    return canvas;
}
} // namespace

TEST (SplitGrip, DraggingUpRaisesTheOwnersPosition)
{
    SplitGrip grip;
    grip.setSize (100, 10);
    std::vector<int> positions;
    int doubleClicks = 0;

    const auto idle = painted (grip);
    // The 3 px bar starts at y = (10 - 3) / 2 = 3.5 and ends at 6.5, so it touches the four rows 3
    // to 6. Rows 4 and 5 are fully covered, which is why the colour is read there.
    EXPECT_EQ (idle.paintedArea(), juce::Rectangle<int> (35, 3, 30, 4)) << "30 x 3 centred, on a half pixel";
    EXPECT_EQ (idle.at (50, 5), tone (8));

    // Pressed before any hook is set: the grip has to cope with that, and without getStart the
    // drag counts from 0.
    grip.mouseDown (vq_test::mouseAt (grip, {50.0f, 5.0f}));
    grip.onDrag = [&] (int p) { positions.push_back (p); };
    grip.mouseDrag (vq_test::mouseAt (grip, {50.0f, -15.0f}, juce::ModifierKeys::leftButtonModifier,
                                      juce::Point<float> (50.0f, 5.0f)));

    const auto dragging = painted (grip);
    // While dragged the bar is 44 px wide, so it starts at (100 - 44) / 2 = 28.
    EXPECT_EQ (dragging.paintedArea(), juce::Rectangle<int> (28, 3, 44, 4));
    EXPECT_EQ (dragging.at (50, 4), tone (9));
    grip.mouseUp (vq_test::mouseAt (grip, {50.0f, -15.0f}));

    grip.getStart = [] { return 200; };
    grip.onDoubleClick = [&] { ++doubleClicks; };
    grip.mouseDown (vq_test::mouseAt (grip, {50.0f, 5.0f}));
    // Down by 30.4 px from a start of 200 gives 169.6, reported as the whole number 170. The first
    // drag went up by 20 px from 0 and gave 20.
    grip.mouseDrag (vq_test::mouseAt (grip, {50.0f, 35.4f}, juce::ModifierKeys::leftButtonModifier,
                                      juce::Point<float> (50.0f, 5.0f)));
    grip.mouseUp (vq_test::mouseAt (grip, {50.0f, 35.4f}));
    grip.mouseDoubleClick (vq_test::mouseAt (grip, {50.0f, 5.0f}));

    // One entry for each drag: neither the releases nor the double click report a position.
    EXPECT_THAT (positions, testing::ElementsAre (20, 170));
    EXPECT_EQ (doubleClicks, 1);
    EXPECT_EQ (painted (grip).paintedArea(), juce::Rectangle<int> (35, 3, 30, 4));
}

TEST (IconTextButton, CentresIconAndCaptionAsOneGroup)
{
    klomui::KlomLookAndFeel look;
    klomui::IconTextButton button;
    button.setLookAndFeel (&look);
    button.setButtonText ("Add");
    button.iconName = "plus";
    button.setSize (120, 30);
    // A transparent background keeps the button's own fill out of the painted area, which then
    // covers the icon and caption alone.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));

    const auto textWidth = (int)std::ceil (look.getTextButtonFont (button, 30).getStringWidthFloat ("Add"));
    // The group is the 16 px icon, 8 px of space and the caption. A caption 26 px wide, for
    // example, makes it 50 px and starts it at (120 - 50) / 2 = 35.
    const auto x0 = (120 - (24 + textWidth)) / 2;

    const auto canvas = paintedButton (button);
    const auto area = canvas.paintedArea();
    // The bounds leave a few pixels of play, as the strokes and glyphs need not reach the edges of
    // their boxes.
    EXPECT_GE (area.getX(), x0);
    EXPECT_LE (area.getX(), x0 + 3) << "the icon starts the group";
    EXPECT_LE (area.getRight(), x0 + 24 + textWidth + 2);
    // The "plus" crosses at the middle of its 16 px square.
    const auto crossing = canvas.at (x0 + 8, 15);
    EXPECT_GT (crossing.getAlpha(), 150);
    // The pixel may be partly transparent, and its colour then loses a little precision when read
    // back, hence the tolerance of 3.
    EXPECT_NEAR (crossing.getRed(), tone (6).getRed(), 3);
    EXPECT_NEAR (crossing.getBlue(), tone (6).getBlue(), 3);

    button.setEnabled (false);
    const auto disabled = paintedButton (button);
    EXPECT_EQ (disabled.at (2, 15), tone (0)) << "a dark card";
    EXPECT_LT (disabled.at (x0 + 8, 15).getBrightness(), tone (8).getBrightness());
    button.setLookAndFeel (nullptr);
}

struct SaveIconButtonTest : testing::Test
{
    SaveIconButtonTest()
    {
        button.setLookAndFeel (&look);
        button.setSize (32, 32);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    }

    ~SaveIconButtonTest() override { button.setLookAndFeel (nullptr); }

    // The order of these members matters: the clock outlives the scope that refers to it, and the
    // look outlives the button that draws with it.
    klomui::SteppedTimeSource clock;
    klomui::ScopedTimeSource useClock{clock};
    klomui::KlomLookAndFeel look;
    SaveIconButton button;
};

TEST_F (SaveIconButtonTest, ShowsTheTickFor1200MsEvenWhenDirtiedMeanwhile)
{
    const auto plain = paintedButton (button);
    // Alpha is set to full before comparing, so partly covered edge pixels of the icon count as
    // well.
    EXPECT_GT (plain.countPixels ([] (juce::Colour c) { return c.withAlpha ((juce::uint8)255) == tone (7); }), 0);

    button.showSaved();
    EXPECT_TRUE (button.justSaved);
    EXPECT_TRUE (button.isTickTimerRunning());
    // Set while the tick shows: the flag must survive the tick without its dot being drawn yet.
    button.dirty = true;

    const auto tick = paintedButton (button);
    EXPECT_GT (tick.countPixels ([] (juce::Colour c) { return c == tone (9); }), 0);
    EXPECT_TRUE (tick.untouched (25, 7)) << "no unsaved dot under the tick";

    clock.advance (1199.0);
    // The callback is called by hand and goes by the stepped clock, so 1199 ms is still too early
    // and the next millisecond, 1200 in all, ends the tick.
    button.timerCallback(); // early: the tick stays
    EXPECT_TRUE (button.justSaved);
    EXPECT_TRUE (button.isTickTimerRunning());

    clock.advance (1.0);
    button.timerCallback();
    EXPECT_FALSE (button.justSaved);
    EXPECT_FALSE (button.isTickTimerRunning());

    // Dirty again: the dot, a 10 px disc of tone 2 at (W - 12, 2) around a 6 px dot of tone 6.
    const auto dirty = paintedButton (button);
    // The button is 32 px wide, so the disc spans x 20 to 30 and the inner dot x 22 to 28. Both
    // centre on (25, 7), while x = 21 falls in the ring between them.
    EXPECT_EQ (dirty.at (25, 7), tone (6));
    EXPECT_EQ (dirty.at (21, 7), tone (2));
}

TEST_F (SaveIconButtonTest, IconToneFollowsPointerAndEnablement)
{
    const auto hasTone = [] (const vq_test::Canvas& c, juce::Colour colour)
    {
        return c.countPixels ([&] (juce::Colour p)
                              { return p.getAlpha() > 200 && p.withAlpha ((juce::uint8)255) == colour; }) > 0;
    };

    // Hovered, the icon takes tone 6 in place of the tone 7 it has at rest.
    EXPECT_TRUE (hasTone (paintedButton (button, true), tone (6)));
    button.setEnabled (false);
    button.dirty = true;
    const auto disabled = paintedButton (button);
    // 0x4C is 76 of 255, about 0.3. The unsaved dot is drawn opaque when enabled, so a single
    // pixel of it would exceed this limit.
    EXPECT_EQ (disabled.countPixels ([] (juce::Colour c) { return c.getAlpha() > 0x4C; }), 0) << "faint, no dot";
    EXPECT_GT (disabled.countPixels ([] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (QuantCombo, IsAComboBoxDrawnByTheLook)
{
    klom::quant::QuantCombo combo;
    combo.addItem ("1/16", 1);
    // Selecting id 1 makes the combo's text that of the item added under the same id.
    combo.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (combo.getText(), "1/16");
    EXPECT_NE (dynamic_cast<juce::ComboBox*> (&combo), nullptr);
}

struct InlineNameTest : testing::Test
{
    InlineNameTest()
    {
        name.setSize (120, 30);
        // The hooks only read current and record the new names; a rename never changes current, so
        // each later edit starts from "Kick" again.
        name.getText = [this] { return current; };
        name.onRename = [this] (const juce::String& text) { renames.push_back (text); };
    }

    // Goes through the editor's real key handling, whose result arrives by message. Callers
    // therefore wait with pumpUntil, whereas the direct calls to the textEditor... methods take
    // effect at once.
    void press (int keyCode) { name.editor.keyPressed (juce::KeyPress (keyCode)); }

    juce::String current{"Kick"};
    std::vector<juce::String> renames;
    InlineName name;
};

TEST_F (InlineNameTest, RenamesOnReturnOnly)
{
    // The 22 px high editor is centred in the 30 px height: (30 - 22) / 2 = 4.
    EXPECT_EQ (name.editor.getBounds(), juce::Rectangle<int> (0, 4, 120, 22));

    name.mouseDoubleClick (vq_test::mouseAt (name, {5.0f, 5.0f}, {}, std::nullopt, 2));
    ASSERT_TRUE (name.editor.isVisible());
    EXPECT_EQ (name.editor.getText(), "Kick");
    // The whole name starts out selected, so typing replaces it.
    EXPECT_EQ (name.editor.getHighlightedRegion(), juce::Range<int> (0, 4));

    // The false argument suppresses the change notification; the text is merely put in place for
    // Escape to discard.
    name.editor.setText ("Snare", false);
    press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !name.editor.isVisible(); }));
    EXPECT_TRUE (renames.empty());

    name.startEditing();
    name.editor.setText ("Snare", false);
    // Losing focus closes the editor like Escape does and drops "Snare" without a rename.
    name.textEditorFocusLost (name.editor);
    EXPECT_FALSE (name.editor.isVisible());
    EXPECT_TRUE (renames.empty());

    // Editing starts afresh from getText, so the "Snare" dropped before does not come back.
    name.startEditing();
    press (juce::KeyPress::returnKey);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !renames.empty(); }));
    EXPECT_THAT (renames, testing::ElementsAre ("Kick")) << "an unchanged name still renames";
    EXPECT_FALSE (name.editor.isVisible());

    // When set, getEditText supplies the text to edit in place of getText.
    name.getEditText = [] { return juce::String ("Kick 01"); };
    name.startEditing();
    EXPECT_EQ (name.editor.getText(), "Kick 01");
    name.editor.setText ("Tom", false);
    name.textEditorReturnKeyPressed (name.editor);
    EXPECT_THAT (renames, testing::ElementsAre ("Kick", "Tom"));
}

TEST_F (InlineNameTest, PaintsTheNameUnlessEditing)
{
    name.tone = 10;
    const auto shown = painted (name);
    EXPECT_GT (shown.countPixels ([] (juce::Colour c) { return c == tone (10); }), 0);
    EXPECT_LT (shown.paintedArea().getX(), 3) << "centred-left";

    name.startEditing();
    EXPECT_TRUE (painted (name).paintedArea().isEmpty());
    // Closes the editor first, so the empty picture below is due to the missing getText and not to
    // editing.
    name.textEditorEscapeKeyPressed (name.editor);

    name.getText = nullptr;
    EXPECT_TRUE (painted (name).paintedArea().isEmpty());
}
