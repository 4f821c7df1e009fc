/*
 * Shows a tip across the whole strip, either for the hovered component or pushed in through
 * show(). The child window's look and feel gives the tip the parent's full area and paints it,
 * finding the display and its theme through `owner`, which the constructor sets. A pushed tip is
 * taken down by the timer.
 */
#include "ui_toolkit/windows/TooltipDisplay.h"

#include "ui_toolkit/look/Type.h"

TooltipDisplay::Window::WindowLookAndFeel::~WindowLookAndFeel() = default;

juce::Rectangle<int> TooltipDisplay::Window::WindowLookAndFeel::getTooltipBounds (const juce::String&, juce::Point<int>,
                                                                                  juce::Rectangle<int> parentArea)
{
    return parentArea;
}

void TooltipDisplay::Window::WindowLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width,
                                                             int)
{
    auto* parent = owner != nullptr ? owner->getParentComponent() : nullptr;
    auto* display = dynamic_cast<TooltipDisplay*> (parent);

    // If the window's parent is not the display itself, the nearest display further up is used.
    if (display == nullptr && parent != nullptr)
        display = parent->findParentComponentOfClass<TooltipDisplay>();

    if (display == nullptr || !display->themeSource)
        return;

    const auto theme = display->themeSource();
    const auto background = theme == look::dark    ? juce::Colour (0xFF262629)
                            : theme == look::light ? juce::Colour (0xFFD9D9D6)
                                                   : juce::Colour (0xFFE6E6EE);
    const auto textColour = theme == look::dark ? juce::Colour (0xFFFFFFFF) : juce::Colour (0xFF000000);

    g.fillAll (background);

    auto font =
        klomui::mainTypeface() != nullptr ? juce::Font (klomui::mainTypeface()).withHeight (20.0f) : juce::Font (20.0f);
    g.setFont (font);
    g.setColour (textColour);

    const auto f = g.getCurrentFont().getHeight();
    // The y given here is the baseline of the first line, so it starts one font height down.
    g.drawMultiLineText (text, 10, (int)f, width - 10, juce::Justification::centred, f);
}

TooltipDisplay::Window::Window (juce::Component& display)
    : juce::TooltipWindow (&display, 0)
{
}

// The look and feel is a member and dies before the base class, so the base must stop pointing to
// it first.
TooltipDisplay::Window::~Window() { setLookAndFeel (nullptr); }

TooltipDisplay::TooltipDisplay()
    : window (*this)
{
    window.lookAndFeel.owner = &window;
    window.setLookAndFeel (&window.lookAndFeel);
}

TooltipDisplay::~TooltipDisplay() { stopTimer(); }

void TooltipDisplay::show (juce::String text)
{
    window.displayTip ({0, 0}, text);
    // Restarting the countdown gives each pushed text its full time.
    stopTimer();
    startTimer (pushedTipMs);
}

void TooltipDisplay::hide() { window.hideTip(); }

void TooltipDisplay::timerCallback()
{
    hide();
    // JUCE timers repeat until stopped.
    stopTimer();
}
