/*
 * Checks the notification banner in two ways: by the pixels it paints into an image, and by where
 * it stands after clicks and slides. Mouse events are built by hand and passed straight to
 * mouseUp. Slides run on the desktop's animator, which needs the message loop, so those tests pump
 * messages until the animation ends before they compare final bounds. The `shown` flag, in
 * contrast, is checked right after each slide is started.
 */
#include "plugin/editor/shell/NotificationPrompter.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
// Builds a single click without a drag at (5, 5), with the component as both target and origin.
// The position has to lie within the component if a handler tests for that.
juce::MouseEvent mouseAt (juce::Component& component)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, juce::Point<float> (5.0f, 5.0f), juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             juce::Time::getCurrentTime(), juce::Point<float> (5.0f, 5.0f),
                             juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (NotificationPrompter, PaintsABlueStripWithOneLineOfTextCutByAnEllipsis)
{
    NotificationPrompter banner;
    banner.setBounds (0, 0, 300, 48);
    EXPECT_EQ (banner.closeButton.getBounds(), juce::Rectangle<int> (252, 0, 48, 48));
    EXPECT_TRUE (banner.closeButton.isVisible());

    // 620 characters, far more than 300 pixels can hold, so the text has to be cut.
    banner.text = juce::String::repeatedString ("A new version of KLOM is ready ", 20);
    juce::Image image (juce::Image::ARGB, 300, 48, true);
    {
        juce::Graphics g (image);
        // Paints the children as well, so the close button is part of the picture.
        banner.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff3384c0));
    EXPECT_EQ (image.getPixelAt (2, 45), juce::Colour (0xff3384c0));

    // One line: the rows far above and below the middle stay blue, the middle has white.
    int whiteInMiddle = 0, whiteOffMiddle = 0;

    // Stops before the close button at x = 252, whose white would be counted too. The blue has a
    // brightness of 192 / 255 = 0.75, below the 0.9 limit, so only text counts.
    for (int x = 0; x < 250; ++x)
    {
        for (int y = 18; y < 30; ++y)
            whiteInMiddle += image.getPixelAt (x, y).getBrightness() > 0.9f;

        for (int y : {4, 44})
            whiteOffMiddle += image.getPixelAt (x, y).getBrightness() > 0.9f;
    }

    EXPECT_GT (whiteInMiddle, 20);
    EXPECT_EQ (whiteOffMiddle, 0);

    // The text is cut with an ellipsis on its one line: the picture is the one
    // of the same text drawn that way, and not the one of it cut off bare.
    const auto reference = [&] (bool ellipsis)
    {
        juce::Image drawn (juce::Image::ARGB, 300, 48, true);
        juce::Graphics rg (drawn);
        rg.setColour (juce::Colour (0xff3384c0));
        rg.fillRect (0.25f, 0.25f, 299.5f, 47.5f);
        rg.setColour (juce::Colours::white);
        rg.drawText (banner.text, 0, 0, 300, 48, juce::Justification::centred, ellipsis);
        return drawn;
    };
    const auto differs = [&] (const juce::Image& other)
    {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 252; ++x) // the close button's "x" lies beyond
                if (image.getPixelAt (x, y) != other.getPixelAt (x, y))
                    return true;
        return false;
    };
    EXPECT_FALSE (differs (reference (true)));
    // Shows that the comparison can tell the two cuts apart; without it the check above could pass
    // for either.
    EXPECT_TRUE (differs (reference (false)));

    // The button is 48 wide or as wide as a narrower banner, so its left edge does not go below
    // zero: width 30 gives x = 0 and width 30, 48 gives x = 0, and 49 gives x = 1.
    for (const auto width : {30, 48, 49})
    {
        banner.setBounds (0, 0, width, 48);
        EXPECT_EQ (banner.closeButton.getBounds(),
                   juce::Rectangle<int> (width - std::min (width, 48), 0, std::min (width, 48), 48))
            << width;
    }
}

TEST (NotificationPrompter, BodyRunsOnClickAndTheCloseButtonSlidesUpOnly)
{
    juce::Component editor;
    editor.setBounds (0, 0, 1216, 704);
    NotificationPrompter banner;
    editor.addAndMakeVisible (banner);
    // Starts exactly its own height above the editor's top edge, out of sight.
    banner.setBounds (0, -48, 1216, 48);

    int clicks = 0, opens = 0;
    banner.mouseUp (mouseAt (banner)); // nothing set: nothing happens
    banner.onClick = [&] { ++clicks; };
    banner.onOpen = [&] { ++opens; };

    banner.mouseUp (mouseAt (banner));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (opens, 0);
    EXPECT_FALSE (banner.shown);
    EXPECT_EQ (banner.getY(), -48) << "a click does not slide";

    // The flag changes as soon as the slide starts, not when it ends.
    banner.slideDown();
    EXPECT_TRUE (banner.shown);
    ASSERT_TRUE (
        vq_test::pumpUntil ([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating (&banner); }));
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (0, 0, 1216, 48));

    // The button takes the click for itself: the counters stay as they were, so closing does not
    // also run the body's action.
    banner.closeButton.mouseUp (mouseAt (banner.closeButton));
    EXPECT_FALSE (banner.shown);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (opens, 0);
    ASSERT_TRUE (
        vq_test::pumpUntil ([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating (&banner); }));
    EXPECT_EQ (banner.getBounds(), juce::Rectangle<int> (0, -48, 1216, 48));
}

TEST (NotificationPrompter, ACloseDuringTheSlideDownEndsFortyEightPixelsAboveThePointReached)
{
    juce::Component editor;
    editor.setBounds (0, 0, 1216, 704);
    NotificationPrompter banner;
    editor.addAndMakeVisible (banner);
    banner.setBounds (0, -48, 1216, 48);

    auto& animator = juce::Desktop::getInstance().getAnimator();
    banner.slideDown();
    // Catches the banner on its way, once it has moved more than 8 of its 48 pixels.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return banner.getY() > -40; }));
    const auto reached = banner.getY();
    banner.slideUp();
    // Read again after slideUp, as the end point is measured from where the banner stands then.
    // From -30, for example, it ends at -78 and not at the usual -48.
    const auto start = banner.getY();
    EXPECT_GE (start, reached);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !animator.isAnimating (&banner); }));
    EXPECT_EQ (banner.getY(), start - 48);
    EXPECT_LT (banner.getY(), 0) << "still out of sight";
    EXPECT_FALSE (banner.shown);
}
