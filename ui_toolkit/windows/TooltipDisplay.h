#pragma once

#include "ui_toolkit/windows/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's tooltip strip: a tooltip window covering the whole strip shows
    the hovered component's tip at once, and other code can push a text into it
    for a second. Its colours follow the editor's theme; without a theme source
    it shows nothing. */
class TooltipDisplay : public juce::Component, public juce::Timer
{
public:
    /** A tooltip window that covers its parent, the display, and draws in the
        display's theme. */
    class Window : public juce::TooltipWindow
    {
    public:
        class WindowLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            ~WindowLookAndFeel() override;

            juce::Component* owner = nullptr;

            juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                   juce::Rectangle<int> parentArea) override;
            void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
        };

        explicit Window (juce::Component& display);
        ~Window() override;

        WindowLookAndFeel lookAndFeel;
    };

    TooltipDisplay();
    ~TooltipDisplay() override;

    std::function<look::Theme()> themeSource;
    Window window;

    /** Shows the text now and hides it one second after the last call. */
    void show (juce::String text);
    /** Hides the shown tip; a running countdown keeps running. */
    void hide();

    void timerCallback() override;

    static constexpr int pushedTipMs = 1000;
};

/** Whoever holds the editor's tooltip display: the editor. */
class TooltipHost
{
public:
    virtual ~TooltipHost() = default;
    virtual TooltipDisplay& getTooltipDisplay() = 0;
};
