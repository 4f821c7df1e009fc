/*
 * Shows a tick for a fixed time after a save, and otherwise a save icon with a dot for unsaved
 * changes. Showing the tick records the time and starts the timer, whose callback checks the
 * elapsed time before it brings the icon back.
 */
#include "ui_toolkit/controls/SaveIconButton.h"

#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

void SaveIconButton::showSaved()
{
    justSaved = true;
    // A further save while the tick shows starts its full time again.
    savedAtMs = klomui::nowMs();
    repaint();
    startTimer ((int)tickMs);
}

void SaveIconButton::timerCallback()
{
    // The timer may fire early; the tick stays for its full time by the shared clock.
    const auto left = tickMs - (klomui::nowMs() - savedAtMs);
    if (left > 0.0)
    {
        // Waits only for the remainder, rounded up so as not to end short: after 1150.5 ms, 49.5
        // are left and the timer is set to 50.
        startTimer (juce::jmax (1, (int)std::ceil (left)));
        return;
    }

    stopTimer();
    justSaved = false;
    repaint();
}

void SaveIconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    using klomui::tone;

    getLookAndFeel().drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId),
                                           over, down);

    const auto width = (float)getWidth();
    const auto height = (float)getHeight();

    if (justSaved)
    {
        const auto e = 0.3f * height;
        const auto w = juce::jmax (0.0f, width - 2.0f * e);
        const auto h = juce::jmax (0.0f, height - 2.0f * e);

        juce::Path tick;
        tick.startNewSubPath (e, e + 0.5f * h);
        tick.lineTo (e + 0.38f * w, e + 0.85f * h);
        tick.lineTo (e + w, e + 0.1f * h);

        g.setColour (tone (9));
        g.strokePath (tick, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        return;
    }

    const auto enabled = isEnabled();
    g.setColour (over && enabled ? tone (6) : !enabled && dirty ? tone (8).withAlpha ((juce::uint8)0x4C) : tone (7));
    drawIcon (g, "save", getLocalBounds().toFloat().reduced (height / 4.0f));

    // Both circles are centred on (width - 7, 7), so the larger one leaves a 2 px ring around the
    // dot.
    if (dirty && enabled)
    {
        g.setColour (tone (2));
        g.fillEllipse (width - 12.0f, 2.0f, 10.0f, 10.0f);
        g.setColour (tone (6));
        g.fillEllipse (width - 10.0f, 4.0f, 6.0f, 6.0f);
    }
}
