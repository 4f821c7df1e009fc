/*
 * Keeps one start time per gesture slot and repaints the pad picture every 16 ms or so while a
 * flash is running. flashGesture stamps a slot and starts the timer; timerCallback stops it once
 * no stamp is younger than flashMs.
 */
#include "plugin/editor/pad_inspector/GesturesTab.h"

#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/IDs.h"

GesturesTab::GesturesTab() { addAndMakeVisible (padPicture); }

GesturesTab::~GesturesTab() { stopTimer(); }

void GesturesTab::setPad (const juce::ValueTree& padToShow)
{
    pad = padToShow;
    padPicture.repaint();
}

void GesturesTab::flashGesture (int widgetId, int gesture)
{
    if (!pad.isValid() || (int)pad.getProperty (vq_touchfield::IDs::widgetId, -1) != widgetId)
        return;

    const auto slot = gesture >= 1 && gesture <= 8 ? (size_t)gesture : 0;
    flashTimes[slot] = klomui::nowMs();

    if (!isTimerRunning())
        startTimer (16);

    padPicture.repaint();
}

void GesturesTab::resized() { padPicture.setBounds (getLocalBounds()); }

void GesturesTab::timerCallback()
{
    // Repainting comes before the check, so the tick that stops the timer still draws the picture
    // once without the expired flash.
    padPicture.repaint();

    const auto now = klomui::nowMs();
    const auto lit =
        std::any_of (flashTimes.begin(), flashTimes.end(), [now] (double t) { return t > 0.0 && now - t < flashMs; });

    if (!lit)
        stopTimer();
}
