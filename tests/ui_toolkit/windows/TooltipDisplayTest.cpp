/*
 * Shows tips on a display strip and checks both what gets painted and when the tip goes away. The
 * first test reads pixels back for several themes and calls the timer callback by hand, so it
 * needs no waiting. The second runs the real message loop, where the countdown fires, and measures
 * the time from the last show to the tick.
 */
#include "ui_toolkit/windows/TooltipDisplay.h"

#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
// Runs the message loop in 5 ms slices between checks, so timers can fire on this thread and make
// the condition true. A condition that already holds returns at once; one that never does gives
// false after the timeout instead of hanging the test.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace

TEST (TooltipDisplay, DrawsTheTipOverTheWholeStripInTheTheme)
{
    struct Case
    {
        // An empty value leaves `themeSource` unset, and the two colours of that case are then not
        // compared.
        std::optional<int> theme;
        juce::uint32 background;
        juce::uint32 text;
    };

    for (const auto& c : std::vector<Case>{
             {1, 0xFF262629, 0xFFFFFFFF}, {0, 0xFFD9D9D6, 0xFF000000}, {7, 0xFFE6E6EE, 0xFF000000}, {{}, 0, 0}})
    {
        TooltipDisplay display;
        display.setSize (300, 40);
        if (c.theme.has_value())
            display.themeSource = [t = *c.theme] { return (look::Theme)t; };

        display.show ("Hello");
        EXPECT_TRUE (display.window.isVisible());
        EXPECT_EQ (display.window.getBounds(), display.getLocalBounds()) << "the tip covers the strip";

        vq_test::Canvas canvas (300, 40);
        canvas.paint ([&] (juce::Graphics& g) { display.paintEntireComponent (g, false); });

        if (!c.theme.has_value())
        {
            EXPECT_TRUE (canvas.paintedArea().isEmpty()) << "no theme source: nothing";
            continue;
        }

        // Two pixels near opposite corners of the 300 x 40 strip show that the background reaches
        // both ends.
        EXPECT_EQ (canvas.at (2, 2).getARGB(), c.background);
        EXPECT_EQ (canvas.at (297, 37).getARGB(), c.background);
        const auto text = canvas.countPixels ([&] (juce::Colour p) { return p.getARGB() == c.text; });
        EXPECT_GT (text, 10) << *c.theme;
        // One centred line: the text lies around the middle of 10..300.
        int minX = 300, maxX = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                if (canvas.at (x, y).getARGB() == c.text)
                {
                    minX = std::min (minX, x);
                    maxX = std::max (maxX, x);
                }
        // The middle of 10..300 is (10 + 300) / 2 = 155; the tolerance allows for glyphs whose ink
        // is not symmetric.
        EXPECT_NEAR ((minX + maxX) / 2.0, 155.0, 4.0);

        display.hide();
        EXPECT_FALSE (display.window.isVisible());
        EXPECT_TRUE (display.isTimerRunning()) << "hide leaves the countdown running";
        // Calling the callback directly stands in for the elapsed second; it has to stop the timer
        // itself.
        display.timerCallback();
        EXPECT_FALSE (display.isTimerRunning());
    }
}

TEST (TooltipDisplay, APushedTipHidesOneSecondAfterTheLastShow)
{
    // The framework's tooltip window may drop a pushed tip earlier on its own
    // (a click, or no window of the program under the mouse): what is watched
    // here is the display's own countdown.
    struct WatchedDisplay : TooltipDisplay
    {
        void timerCallback() override
        {
            ticks.push_back (juce::Time::getMillisecondCounterHiRes());
            TooltipDisplay::timerCallback();
        }
        std::vector<double> ticks;
    };

    WatchedDisplay display;
    display.setSize (400, 40);
    display.themeSource = [] { return look::dark; };

    display.show ("first");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    // 600 ms is short of the 1000 ms interval, so no tick may have come yet.
    EXPECT_TRUE (display.ticks.empty());

    display.show ("second");
    const auto second = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (display.getTimerInterval(), 1000);

    // Must be an ASSERT: `ticks.front()` below is undefined on an empty vector.
    ASSERT_TRUE (waitFor ([&] { return !display.ticks.empty(); }));
    // The framework's timers may fire up to one wake-up of its timer thread
    // early; without the restart the tick would come 400 ms after the second.
    EXPECT_GE (display.ticks.front() - second, 800.0) << "counted from the second show, not the first";
    EXPECT_FALSE (display.window.isVisible());
    EXPECT_FALSE (display.isTimerRunning());

    // Longer than one interval, so a timer that kept repeating would add a second tick.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1200);
    EXPECT_EQ (display.ticks.size(), 1u) << "one tick, then idle";
}
