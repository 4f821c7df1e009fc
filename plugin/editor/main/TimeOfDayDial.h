#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The room's sun clock as a small clock face at the top of the map. Dragging
    or scrolling the face shifts the clock (locking it at the minute of the
    first touch), a click locks a running clock or glides a shifted one back to
    now, a double click returns to now at once. While the pointer rests on it
    the dial widens to the left and shows the light falloff bar and the toggle
    between the lit and the classic look. The clock and the falloff live in the
    session map, so every instance of the room sees the same sky; the dial
    reads the touch field's copy of them. Message thread. */
class TimeOfDayDial : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit TimeOfDayDial (vq_touchfield::TouchField& field);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;
    void timerCallback() override;

    /** Rebuilds the tooltip text: the shown moment, its state and the day's weather. */
    void describeTime();
    /** When the clock is locked, puts the equivalent shift in place of the lock. */
    void unlockToShift();
    /** Sets the bounds from the anchor and the expansion. */
    void placeAtAnchor();

    /** "a classic day", "a clear day", ... for kinds 0 to 5; "a classic day" otherwise. */
    static juce::String weatherWords (int kind);
    /** The weather kind of a local day, as numbered for the words (0 to 5):
        the sky the renderer shows that day. */
    static int weatherKindOfDay (juce::int64 dayNumber);
    /** Whole local days since 1970-01-01 of a moment (ms since 1970 UTC). */
    static juce::int64 localDay (juce::int64 ms);
    /** "tomorrow", "yesterday", "in 3 days", "3 days ago" or empty, for a
        difference of local days. */
    static juce::String dayDistanceWords (juce::int64 days);

    /** The clock as the touch field holds it. */
    float shiftHours() const;
    juce::int64 lockedMinute() const;
    bool isLocked() const { return lockedMinute() != 0; }
    bool isHeld() const { return !isLocked() && std::abs (shiftHours()) > 0.001f; }
    /** The moment the clock shows, in ms since 1970 UTC, at the wall-clock time `now`. */
    juce::int64 shownMoment (juce::int64 now) const;

    /** Geometry in the dial's own pixels. */
    juce::Rectangle<int> faceArea() const;
    juce::Rectangle<int> toggleArea() const;
    juce::Rectangle<int> falloffArea() const;
    int falloffX() const { return getWidth() - juce::jmin (getWidth(), 26) - 140; }
    static constexpr int trackLength = 74;

    /** The falloff that a press at dial x sets: 0.1 to 256 on a logarithmic scale. */
    float falloffAt (float x) const;

    vq_touchfield::TouchField& touchField;
    bool draggingDial = false;
    bool draggingFalloff = false;
    int anchorRight = 26;
    int anchorY = 0;
    float expansion = 0.0f;
    int expandTarget = 0;
    int togglePressed = 0;
    int rememberedLitMode = 3;
    bool travelling = false;
    float travelFromHours = 0.0f;
    float travelSeconds = 1.0f;
    double travelStart = 0.0;
    float pressHours = 0.0f;
    juce::Point<float> pressPos;

private:
    bool faceLive (juce::Point<int> p) const { return faceArea().contains (p); }
    bool toggleLive (juce::Point<int> p) const { return expansion >= 1.0f && toggleArea().contains (p); }
    bool falloffLive (juce::Point<int> p) const { return expansion >= 1.0f && falloffArea().contains (p); }
    bool pointerOver (juce::Point<int> p) const { return getLocalBounds().contains (p); }

    /** 16 ms while gliding or widening, else 10 s. */
    void applyPeriodRule();
    void stopGlide();
    /** The sun follows the clock from the first touch of the user's hand on. */
    void sunFollowsClock();
    /** Writes the clock to the session map, the shift clamped to one year either way. */
    void writeClock (juce::int64 minute, float shift);
    /** The minute a hand-made shift is locked at: the current lock, else the current minute. */
    juce::int64 lockForShift() const;
    void setFalloffFromX (float x);
    void switchLook();

    void paintToggle (juce::Graphics&, bool hovered) const;
    void paintFalloffBar (juce::Graphics&, bool hovered) const;
    void paintFace (juce::Graphics&, bool hovered) const;

    JUCE_DECLARE_NON_COPYABLE (TimeOfDayDial)
};

/** The dial's caption under the playfield tools' backdrop while the dial is
    widened: the shown time, the clock's state ("NOW", "HELD", "LOCKED",
    "BACK TO NOW") and the day's distance and weather. Takes no clicks.
    Message thread. */
class TimeOfDayWords : public juce::Component, public juce::Timer
{
public:
    explicit TimeOfDayWords (TimeOfDayDial& dialToDescribe);

    /** Brings the texts, the visibility and the size in line with the dial;
        unless forced, touches nothing while the texts are unchanged. */
    void refresh (bool force);

    void paint (juce::Graphics&) override;
    void timerCallback() override { refresh (false); }

    TimeOfDayDial& dial;
    juce::String timeText, stateText, detailText;
    bool stateLit = false;
    /** The bounds of the backdrop the caption hangs under. */
    juce::Rectangle<int> anchor;

    JUCE_DECLARE_NON_COPYABLE (TimeOfDayWords)
};
