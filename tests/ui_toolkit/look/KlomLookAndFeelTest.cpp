/*
 * Renders buttons, scroll bars, combo boxes, labels, tooltips, text fields and menus into small
 * off-screen canvases, then checks single pixels, painted areas and pixel counts, along with the
 * fonts, sizes and colours the look hands back. The draw methods are called directly with the
 * pointer state as arguments, so no window or mouse event is needed. Role, text size and chevron
 * direction travel as properties on the component, and the look picks its colours and fonts from
 * them. Most expected colours are read through tone().
 */
#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
using klomui::tone;

// Components refer to the look without owning it, so it has to outlive them. As a fixture member
// it is destroyed after the components that are local to a test body.
struct LookTest : testing::Test
{
    template <typename C>
    C& adopt (C& component, int width, int height)
    {
        component.setLookAndFeel (&look);
        component.setSize (width, height);
        return component;
    }

    juce::Colour opaque (juce::uint32 argb) const { return juce::Colour (argb); }

    klomui::KlomLookAndFeel look;
};

/** Every fully covered pixel of a caption is in the one colour; returns how many there are. */
int solidPixelsIn (const vq_test::Canvas& canvas, juce::Colour colour)
{
    // Antialiased edge pixels have an alpha below 255 and are skipped. The canvas must start out
    // transparent, or its background would count as caption. Callers also expect a result above 0,
    // because a caption that was not drawn at all has no wrong pixels either.
    int wrong = 0;
    const auto solid = canvas.countPixels (
        [&] (juce::Colour c)
        {
            if (c.getAlpha() != 255)
                return false;
            wrong += c != colour ? 1 : 0;
            return true;
        });
    EXPECT_EQ (wrong, 0);
    return solid;
}
} // namespace

TEST_F (LookTest, ButtonBackgroundsByRoleTogglePointerAndEnablement)
{
    struct Row
    {
        int role;
        bool toggled, over, down, enabled;
        std::optional<juce::Colour> fill; // none: nothing drawn
    };
    const auto t = [] (int i) { return klomui::tone (i); };
    // Tone 9 is 0xFFEDEDEF, so when pressed its red goes from 237 to 237 + 0.138 * 18 = 239, which
    // is 0xEF. Role 3 gets a fill only under the pointer, and a stronger one when pressed. Role 7
    // reacts to the toggle but not to hovering.
    const Row rows[] = {
        {2, false, false, false, true, t (9)},
        {2, false, false, true, true, juce::Colour (0xFFEFEFF1)}, // 13.8 % of the way to white
        {2, false, true, false, true, juce::Colour (0xFFEEEEF0)},
        {2, false, false, false, false, std::nullopt},
        {3, false, false, false, true, std::nullopt},
        {3, false, true, false, true, t (6).withAlpha ((juce::uint8)0x14)},
        {3, false, true, true, true, t (6).withAlpha ((juce::uint8)0x29)},
        {1, false, false, false, true, t (4)},
        {1, true, false, false, true, t (9)},
        {0, true, false, false, true, juce::Colours::red}, // role 0 paints what it is given
        {7, true, false, false, true, t (3)},
        {7, false, true, false, true, std::nullopt},
    };

    for (const auto& row : rows)
    {
        juce::TextButton button;
        adopt (button, 60, 24);
        button.getProperties().set (klomui::detail::id::role, row.role);
        button.setToggleState (row.toggled, juce::dontSendNotification);
        button.setEnabled (row.enabled);

        // The opaque backdrop gives the translucent fills of role 3 something to blend with, which
        // is why the expected pixel comes from filledWith() and not straight from the row.
        vq_test::Canvas canvas (60, 24, juce::Colour (0xFF000000));
        // Red is the caller's background colour. It matches no tone, so a role that used the
        // argument instead of its own colour would show up at once.
        canvas.paint ([&] (juce::Graphics& g)
                      { look.drawButtonBackground (g, button, juce::Colours::red, row.over, row.down); });

        SCOPED_TRACE (testing::Message() << "role " << row.role << " toggled " << row.toggled << " over " << row.over
                                         << " down " << row.down << " enabled " << row.enabled);
        if (row.fill)
            EXPECT_EQ (canvas.at (30, 12), canvas.filledWith (*row.fill));
        else
            EXPECT_TRUE (canvas.paintedArea().isEmpty());
    }
}

TEST_F (LookTest, SegmentCaptionIsBrightWhenToggledAndStruckThroughWhenDisabled)
{
    juce::TextButton button ("HIH");
    adopt (button, 80, 25);
    button.getProperties().set (klomui::detail::id::role, 7);

    // Paints the same button in a given state on a fresh transparent canvas, so pixels from one
    // state cannot leak into the next.
    const auto caption = [&] (bool toggled, bool enabled)
    {
        button.setToggleState (toggled, juce::dontSendNotification);
        button.setEnabled (enabled);
        vq_test::Canvas canvas (80, 25);
        canvas.paint ([&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
        return canvas;
    };

    EXPECT_GT (solidPixelsIn (caption (true, true), tone (6)), 0);
    EXPECT_GT (solidPixelsIn (caption (false, true), tone (8)), 0);

    // Disabling wins over the toggle: the button is still on, yet its caption has the dim tone 8.
    const auto struck = caption (true, false);
    EXPECT_GT (solidPixelsIn (struck, tone (8)), 0);

    // Repeats the caption's own measurement, size 3 with 8 % extra spacing, to find where the
    // centred text begins and ends in the 80 px wide button. The strike line should span just that
    // stretch.
    const auto width = std::ceil (klomui::font (3, false).withExtraKerningFactor (0.08f).getStringWidthFloat ("HIH"));
    const auto left = 40.0f - width / 2.0f, right = 40.0f + width / 2.0f;
    // Row 12 is the middle of 25 rows. The loop stays clear of both ends, where the line may cover
    // a pixel only partly.
    for (int x = (int)std::ceil (left) + 1; x < (int)right - 1; ++x)
        EXPECT_EQ (struck.at (x, 12), tone (8)) << x;
    EXPECT_TRUE (struck.untouched ((int)right + 2, 12));

    // Enabled, the middle row has gaps between the letters.
    const auto plain = caption (true, true);
    // Proves that the unbroken row above came from the strike line and not from the letters
    // themselves.
    int gaps = 0;
    for (int x = (int)std::ceil (left) + 1; x < (int)right - 1; ++x)
        gaps += plain.at (x, 12).getAlpha() < 255 ? 1 : 0;
    EXPECT_GT (gaps, 0);

    // 8 % extra letter spacing makes the caption wider than the plain size-3 text.
    EXPECT_GT (width, std::ceil (klomui::font (3, false).getStringWidthFloat ("HIH")));
}

TEST_F (LookTest, ChevronButtonsShowTheChevronInPlaceOfText)
{
    for (const int direction : {1, -1})
    {
        juce::TextButton button ("Some text");
        adopt (button, 40, 40);
        button.getProperties().set (klomui::detail::id::role, 3);
        button.getProperties().set (klomui::detail::id::chevron, direction);

        vq_test::Canvas canvas (40, 40);
        canvas.paint ([&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });

        const auto area = canvas.paintedArea();
        SCOPED_TRACE (direction);
        // The allowed box is 8 by 12 px around the centre (20, 20), too small for the button's
        // text to pass unnoticed.
        EXPECT_TRUE (juce::Rectangle<int> (16, 14, 8, 12).contains (area)) << area.toString();
        // The tip is on the pointing side, the open ends on the other.
        EXPECT_GT (canvas.at (20 + direction * 2 - (direction < 0 ? 1 : 0), 20).getAlpha(), 0);
        // The centre lies between pixels 19 and 20, so the left-pointing case subtracts 1 to stay
        // a mirror image. Direction 1 expects paint at x 22 and none at 18; direction -1 expects
        // paint at 17 and none at 21.
        EXPECT_EQ (canvas.at (20 - direction * 2 - (direction < 0 ? 1 : 0), 20).getAlpha(), 0);
    }
}

TEST_F (LookTest, ScrollbarDrawsOnlyAThinRoundThumb)
{
    juce::ScrollBar bar (true);
    adopt (bar, 12, 100);

    for (const bool over : {false, true})
    {
        vq_test::Canvas canvas (12, 100);
        canvas.paint ([&] (juce::Graphics& g)
                      { look.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, over, false); });

        // The thumb is 4 px wide and centred, (12 - 4) / 2 = 4, and runs from y 20 for 40 px. An
        // exact match also shows that no track is painted.
        EXPECT_EQ (canvas.paintedArea(), juce::Rectangle<int> (4, 20, 4, 40));
        EXPECT_EQ (canvas.at (5, 40), over ? juce::Colour (0xFF5C5C61) : tone (13));
        EXPECT_LT (canvas.at (4, 20).getAlpha(), 255) << "round ends";
    }
}

TEST_F (LookTest, ComboBoxFillsByRoleAndDrawsItsArrow)
{
    juce::ComboBox box;
    adopt (box, 100, 24);

    // The four button bounds are passed as 0, yet the arrow still lands near the right edge, so
    // its place does not depend on them.
    const auto render = [&]
    {
        vq_test::Canvas canvas (100, 24, juce::Colour (0xFF000000));
        canvas.paint ([&] (juce::Graphics& g) { look.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box); });
        return canvas;
    };

    auto plain = render();
    EXPECT_EQ (plain.at (40, 12), tone (4));
    // The "v" is centred in (80, 0, 12, 24): its tip at (86, 14), arms up to y 10.
    EXPECT_NE (plain.at (86, 13), tone (4));
    EXPECT_NE (plain.at (82, 10), tone (4));
    // These two points lie above the arrow's arms and left of its zone, which keeps the shape from
    // passing as a filled block.
    EXPECT_EQ (plain.at (86, 8), tone (4));
    EXPECT_EQ (plain.at (76, 12), tone (4));

    box.setEnabled (false);
    auto disabled = render();
    // Both renders are read at the same arrow pixel, so the difference comes from the enabled
    // state alone.
    EXPECT_LT (disabled.at (86, 13).getBrightness(), plain.at (86, 13).getBrightness());

    box.setEnabled (true);
    box.getProperties().set (klomui::detail::id::role, 2);
    EXPECT_EQ (render().at (40, 12), tone (9));
}

TEST_F (LookTest, LabelWrapsOnlyWhenItHasRoomForTwoLines)
{
    juce::Label label ({}, "wide words that cannot stay on one line");
    // Without a border the text can use the full 120 px, which the right-edge check at the end
    // counts on.
    label.setBorderSize ({});
    label.setFont (klomui::font (klomui::Text::body, false));
    const auto lineHeight = label.getFont().getHeight();

    const auto rowsPainted = [&] (float lines)
    {
        // Rounding down keeps the room at or below the requested number of lines, so 1.9 can never
        // grow into two full lines.
        adopt (label, 120, (int)std::floor (lineHeight * lines));
        vq_test::Canvas canvas (label.getWidth(), label.getHeight());
        canvas.paint ([&] (juce::Graphics& g) { look.drawLabel (g, label); });

        // Ignore the outline frame (transparent by default) and measure the text.
        return canvas.paintedArea();
    };

    const auto twoLines = rowsPainted (2.5f);
    const auto oneLine = rowsPainted (1.9f);
    EXPECT_GT (twoLines.getHeight(), (int)lineHeight);
    EXPECT_LE (oneLine.getHeight(), (int)std::ceil (lineHeight));
    // A line cut off at the edge can miss it by part of a letter, so the tolerance is one "w", a
    // wide letter, plus 1 px.
    const auto cell = (int)std::ceil (label.getFont().getStringWidthFloat ("w"));
    EXPECT_GE (oneLine.getRight(), 120 - cell - 1) << "one line runs on to the edge: no squeezing";
}

TEST_F (LookTest, LabelOutlineIsDimmedWhenDisabled)
{
    // The text is empty, so whatever gets painted is the outline, and the centre must stay
    // untouched.
    juce::Label label ({}, "");
    adopt (label, 50, 20);
    label.setColour (juce::Label::outlineColourId, juce::Colour (0xFFFF0000));

    vq_test::Canvas enabled (50, 20);
    enabled.paint ([&] (juce::Graphics& g) { look.drawLabel (g, label); });
    EXPECT_EQ (enabled.at (0, 10), juce::Colour (0xFFFF0000));
    EXPECT_EQ (enabled.at (25, 19), juce::Colour (0xFFFF0000));
    EXPECT_TRUE (enabled.untouched (25, 10));

    label.setEnabled (false);
    vq_test::Canvas disabled (50, 20);
    disabled.paint ([&] (juce::Graphics& g) { look.drawLabel (g, label); });
    // Half of 255 is 127.5, which rounds up to 128.
    EXPECT_EQ (disabled.at (0, 10).getAlpha(), 128);
}

TEST_F (LookTest, TooltipIsARoundedCardWithCaptionText)
{
    vq_test::Canvas canvas (120, 24);
    canvas.paint ([&] (juce::Graphics& g) { look.drawTooltip (g, "Tip text", 120, 24); });

    EXPECT_EQ (canvas.at (60, 1), tone (2));
    EXPECT_LT (canvas.at (0, 0).getAlpha(), 255) << "rounded corner";
    EXPECT_EQ (canvas.at (4, 12), tone (2)) << "left inset before the text";

    // Tone 2 has a brightness of about 0.14 (36 / 255), so pixels above 0.8 can only come from the
    // text.
    int bright = canvas.countPixels ([] (juce::Colour c) { return c.getBrightness() > 0.8f; });
    EXPECT_GT (bright, 0);
}

TEST_F (LookTest, TextWidthIsMeasuredOnceAndTheHeightAddedAsMargin)
{
    juce::TextButton button ("Measure me");
    adopt (button, 10, 24);

    // A button without a textSize property is measured at size 2.
    const auto textWidth = (int)std::ceil (klomui::font (2, false).getStringWidthFloat ("Measure me"));
    EXPECT_EQ (look.getTextButtonWidthToFitText (button, 24), textWidth + 24);
    ASSERT_EQ (look.textWidthCache.size(), 1u);

    // A second call reads the stored width instead of measuring again.
    look.textWidthCache.begin()->second = 500;
    EXPECT_EQ (look.getTextButtonWidthToFitText (button, 24), 524);
    EXPECT_EQ (look.textWidthCache.size(), 1u);

    // The text size is part of what identifies an entry. If it were not, the width stored for size
    // 2 would be returned for size 0 as well.
    button.getProperties().set (klomui::detail::id::textSize, 0);
    look.getTextButtonWidthToFitText (button, 24);
    EXPECT_EQ (look.textWidthCache.size(), 2u);
}

TEST_F (LookTest, FontsTypefacesAndMenuSizes)
{
    juce::TextButton button;
    juce::ComboBox box;
    adopt (button, 10, 10);
    adopt (box, 10, 10);
    // Size 3 gives 13.2 px here, while the button, having no such property, falls back to 15.8 px.
    box.getProperties().set (klomui::detail::id::textSize, 3);

    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 24).getHeight(), 15.8f);
    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 13.2f);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 15.8f);
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f)), klomui::mainTypeface());

    int width = 0, height = 0;
    look.getIdealPopupMenuSectionHeaderSizeWithOptions ("Header", 25, width, height, juce::PopupMenu::Options());
    EXPECT_EQ (height, 37);
    EXPECT_GT (width, 0);

    juce::Label text;
    box.setSize (100, 24);
    look.positionComboBoxText (box, text);
    // The text starts 8 px in and ends at x 78, just short of the arrow zone that begins at 80 for
    // this width.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (8, 1, 70, 22));
    EXPECT_FLOAT_EQ (text.getFont().getHeight(), 13.2f);
}

TEST_F (LookTest, ColourIdsComeFromTheTones)
{
    const std::pair<int, juce::Colour> rows[] = {
        {juce::ResizableWindow::backgroundColourId, tone (0)},
        {juce::TextButton::textColourOnId, tone (0)},
        {juce::PopupMenu::backgroundColourId, tone (1).withAlpha ((juce::uint8)0xFE)},
        {juce::PopupMenu::highlightedBackgroundColourId, tone (14)},
        {juce::ScrollBar::trackColourId, juce::Colour (0x00000000)},
        {juce::TextEditor::highlightColourId, tone (9).withAlpha ((juce::uint8)0x59)},
        {juce::Label::outlineWhenEditingColourId, tone (7)},
        {juce::Slider::trackColourId, tone (8)},
        {juce::TooltipWindow::backgroundColourId, tone (2)},
    };

    // Ids are printed in hex, the form in which JUCE's headers declare them.
    for (const auto& [id, colour] : rows)
        EXPECT_EQ (look.findColour (id), colour) << std::hex << id;
}

TEST_F (LookTest, TextFieldsAndMenusAreRoundedWithoutOutline)
{
    juce::TextEditor editor;
    adopt (editor, 60, 20);

    vq_test::Canvas field (60, 20);
    field.paint (
        [&] (juce::Graphics& g)
        {
            look.fillTextEditorBackground (g, 60, 20, editor);
            look.drawTextEditorOutline (g, 60, 20, editor);
        });
    // A pixel on the top edge still has the fill colour after the outline call, so that call added
    // no visible line there.
    EXPECT_EQ (field.at (30, 0), tone (1));
    EXPECT_LT (field.at (0, 0).getAlpha(), 255);

    vq_test::Canvas menu (60, 40, juce::Colour (0xFF000000));
    menu.paint ([&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 60, 40); });
    EXPECT_EQ (menu.at (30, 20), tone (1));
    // On the black backdrop an edge that was merely antialiased would come out darker than the
    // fill. Being brighter, it must have a light line of its own.
    EXPECT_GT (menu.at (30, 0).getBrightness(), tone (1).getBrightness()) << "faint light edge";
}
