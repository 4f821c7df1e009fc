/*
 * Lets the user shift, lock and release the time of day that drives the sky, and shows that time
 * in words. The state is a locked minute (0 when unlocked) and a shift in hours, read from the
 * touch field's look settings and written through its session processor. Drags and the wheel lock
 * the clock and change the shift; a click locks the present or starts a glide back to it. One
 * timer serves the opening animation, the glide and the slow tooltip update, and the words panel
 * derives its text from the dial.
 */
#include "plugin/editor/main/TimeOfDayDial.h"

#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/WallClock.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <cmath>

namespace
{
constexpr float maxShiftHours = 8760.0f;
constexpr double msPerHour = 3600000.0;
constexpr float expansionStep = 0.10666667f;

// Rounds down for negative values too, where plain division rounds towards zero: -1 / 60000 gives
// 0 with a remainder, the signs differ, and the result becomes -1.
juce::int64 floorDiv (juce::int64 a, juce::int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

/** ", tomorrow", ", in 3 days" and the like for the tooltip; empty for today. */
juce::String dayPartOfTooltip (juce::int64 days)
{
    const auto words = TimeOfDayDial::dayDistanceWords (days);
    return words.isEmpty() ? juce::String() : ", " + words;
}
} // namespace

TimeOfDayDial::TimeOfDayDial (vq_touchfield::TouchField& field)
    : touchField (field)
{
    describeTime();
    startTimer (10000);
}

//==============================================================================
juce::String TimeOfDayDial::weatherWords (int kind)
{
    switch (kind)
    {
    case 1:
        return "a clear day";
    case 2:
        return "a violet-dusk day";
    case 3:
        return "a cloudy day";
    case 4:
        return "an overcast day";
    case 5:
        return "a misty day";
    default:
        return "a classic day";
    }
}

int TimeOfDayDial::weatherKindOfDay (juce::int64 dayNumber)
{
    // The renderer's kinds 1 to 6 by rising draw; the words call its second
    // kind the classic day (0) and shift the ones above it down by one.
    const auto sky = vq_touchfield::gl::daySkyKind (dayNumber);
    // Kind 4, for example, becomes 3, "a cloudy day".
    return sky == 1 ? 1 : (sky == 2 ? 0 : sky - 1);
}

juce::int64 TimeOfDayDial::localDay (juce::int64 ms) { return vq_touchfield::gl::localMoment (ms).dayNumber; }

juce::String TimeOfDayDial::dayDistanceWords (juce::int64 days)
{
    if (days == 1)
        return "tomorrow";

    if (days == -1)
        return "yesterday";

    if (days > 1)
        return "in " + juce::String (days) + " days";

    if (days < -1)
        return juce::String (-days) + " days ago";

    return {};
}

float TimeOfDayDial::shiftHours() const { return touchField.lookSettings.alSunClockShiftHours; }

juce::int64 TimeOfDayDial::lockedMinute() const { return (juce::int64)touchField.lookSettings.alSunClockLockedMinute; }

juce::int64 TimeOfDayDial::shownMoment (juce::int64 now) const
{
    // A locked clock stands still at its minute, an unlocked one runs on with now; the shift
    // applies to both. A shift of 1.5 hours adds 5,400,000 ms.
    const auto minute = lockedMinute();
    return (minute != 0 ? minute * 60000 : now) + (juce::int64)std::llround ((double)shiftHours() * msPerHour);
}

//==============================================================================
juce::Rectangle<int> TimeOfDayDial::faceArea() const
{
    const auto m = juce::jmin (getWidth(), 26);
    return {getWidth() - m, 0, m, getHeight()};
}

juce::Rectangle<int> TimeOfDayDial::toggleArea() const
{
    // With the dial fully open at 166 wide, this spans x = 112 to 138, two pixels left of the
    // face. Closed to 26 it starts at -28, outside the component.
    const auto m = juce::jmin (getWidth(), 26);
    return {getWidth() - m - 28, 0, juce::jmax (0, m), getHeight()};
}

juce::Rectangle<int> TimeOfDayDial::falloffArea() const { return {falloffX(), 0, 112, 26}; }

float TimeOfDayDial::falloffAt (float x) const
{
    // The track begins 32 pixels into the falloff area. The scale is exponential, so equal
    // distances multiply the value equally: the left end gives 0.1, the middle about 5.06 and the
    // right end 256.
    const auto t = (x - (float)(falloffX() + 32)) / (float)juce::jmax (trackLength, 1);
    return t < 0.0f ? 0.1f : 0.1f * std::pow (2560.0f, juce::jmin (t, 1.0f));
}

void TimeOfDayDial::placeAtAnchor()
{
    // Widens to the left while the right edge stays at anchorRight: 26 wide when closed, 96 at
    // half, 166 when open.
    const auto widening = juce::roundToInt (140.0f * expansion);
    setBounds (anchorRight - widening - 26, anchorY, widening + 26, 26);
}

//==============================================================================
void TimeOfDayDial::applyPeriodRule()
{
    // The exact float comparison works because timerCallback() clamps expansion to the target
    // itself at the last step.
    const auto period = (travelling || expansion != (float)expandTarget) ? 16 : 10000;

    // startTimer() begins a new countdown, so calling it on each mouse move with the same period
    // could put off the tick for as long as the mouse moves.
    if (getTimerInterval() != period)
        startTimer (period);
}

void TimeOfDayDial::stopGlide()
{
    if (!travelling)
        return;

    // The clock keeps the shift the glide had reached, so a drag or wheel step continues from what
    // is shown.
    travelling = false;
    applyPeriodRule();
}

void TimeOfDayDial::sunFollowsClock()
{
    // Pushes the settings only when something changes, since drags and every glide tick come
    // through here.
    if (touchField.lookSettings.alSunFromClock != 0)
        return;

    auto look = touchField.lookSettings;
    look.alSunFromClock = 1;
    touchField.pushLightSettings (look);
}

void TimeOfDayDial::writeClock (juce::int64 minute, float shift)
{
    // The limit of 8760 hours is 365 days either way. Note that setSunClock() takes the shift
    // first and the minute second.
    touchField.getSessionProcessor().setSunClock (juce::jlimit (-maxShiftHours, maxShiftHours, shift), minute);
}

juce::int64 TimeOfDayDial::lockForShift() const
{
    const auto minute = lockedMinute();
    // An existing lock keeps its minute and only the shift moves; otherwise the present minute
    // becomes the lock, so that the time being set doesn't run on.
    return minute != 0 ? minute : floorDiv (klomui::wallClockMs(), 60000);
}

void TimeOfDayDial::unlockToShift()
{
    const auto minute = lockedMinute();

    if (minute == 0)
        return;

    // Turns the lock into a shift from now so that the shown time doesn't jump. Locked at minute
    // 1000 with 2 hours of shift, the clock shows minute 1120; if it is now minute 1060, the new
    // shift is 1 hour.
    const auto shown = minute * 60000 + (juce::int64)std::llround ((double)shiftHours() * msPerHour);
    const auto shift = (double)(shown - klomui::wallClockMs()) / msPerHour;
    writeClock (0, (float)juce::jlimit (-(double)maxShiftHours, (double)maxShiftHours, shift));
    describeTime();
    repaint();
}

void TimeOfDayDial::describeTime()
{
    const auto now = klomui::wallClockMs();
    const auto shown = shownMoment (now);
    const auto dayPart = dayPartOfTooltip (localDay (shown) - localDay (now));
    const auto shift = shiftHours();

    auto text = juce::Time (shown).formatted ("%a %d %b %Y, %H:%M");

    if (isLocked())
        text << " (locked" << dayPart << ")";
    else if (std::lround ((double)shift * 60.0) != 0)
        text << " (held by hand" << dayPart << ")";
    else
        text << " (now)";

    text << " - " << weatherWords (weatherKindOfDay (localDay (shown)))
         << ". Drag or scroll to change (Shift: faster), click to "
         << ((isLocked() || std::abs (shift) > 0.001f) ? "travel back to now" : "lock it here");
    setTooltip (text);
}

//==============================================================================
void TimeOfDayDial::mouseMove (const juce::MouseEvent& event)
{
    // Only the face opens the dial. Moving off it onto the other controls doesn't close it, or
    // they could not be reached.
    if (faceLive (event.getPosition()))
        expandTarget = 1;

    applyPeriodRule();
    repaint();
}

void TimeOfDayDial::mouseEnter (const juce::MouseEvent& event) { mouseMove (event); }

void TimeOfDayDial::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the dial without closing it; mouseUp() closes it afterwards if the pointer
    // is no longer over it.
    if (!draggingDial && !draggingFalloff)
    {
        expandTarget = 0;
        applyPeriodRule();
    }

    repaint();
}

void TimeOfDayDial::setFalloffFromX (float x)
{
    touchField.getSessionProcessor().setLightFalloff (falloffAt (x));
    repaint();
}

void TimeOfDayDial::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();

    if (falloffLive (p))
    {
        // The classic look, mode 0, has no light to adjust, so the press is swallowed.
        if (touchField.lookSettings.mode == 0)
            return;

        draggingFalloff = true;
        setFalloffFromX (event.position.x);
        return;
    }

    if (toggleLive (p))
    {
        togglePressed = 1;
        return;
    }

    togglePressed = 0;

    if (!faceLive (p))
        return;

    // Before pressHours is read, so that no later tick moves the clock away from the drag's
    // starting value.
    stopGlide();
    draggingDial = true;
    pressHours = shiftHours();
    pressPos = event.position;
    repaint();
}

void TimeOfDayDial::mouseDrag (const juce::MouseEvent& event)
{
    if (draggingFalloff)
        setFalloffFromX (event.position.x);

    if (!draggingDial)
        return;

    const auto k = event.mods.isShiftDown() ? 6.0f : 1.0f;
    // Right and up are positive. A pixel is worth 0.96 of a five-minute step: 50 pixels to the
    // right give 48 steps, or 4 hours, and 24 hours with Shift. Counting from the press keeps
    // rounding errors from adding up.
    const auto raw = ((event.position.x - pressPos.x) - (event.position.y - pressPos.y)) * 0.08f * k * 12.0f;
    // Whole five-minute steps, halves away from zero.
    const auto shift = pressHours + std::round (raw) / 12.0f;
    sunFollowsClock();
    writeClock (lockForShift(), shift);
    describeTime();
    repaint();
}

void TimeOfDayDial::switchLook()
{
    auto look = touchField.lookSettings;

    if (look.mode != 0)
    {
        // Kept so that the next switch returns to the same lit look.
        rememberedLitMode = look.mode;
        look.mode = 0;
    }
    else
    {
        look.mode = rememberedLitMode;
    }

    touchField.pushLightSettings (look);
}

void TimeOfDayDial::mouseUp (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();

    if (draggingFalloff)
    {
        draggingFalloff = false;

        if (!pointerOver (p))
        {
            expandTarget = 0;
            applyPeriodRule();
        }

        repaint();
        return;
    }

    if (togglePressed != 0)
    {
        // The switch acts on release, so sliding off the toggle before letting go cancels it.
        if (toggleLive (p))
        {
            switchLook();
            repaint();
        }

        togglePressed = 0;
        return;
    }

    if (!draggingDial)
        return;

    draggingDial = false;

    // A release exactly at the press position counts as a click.
    if (event.position == pressPos)
    {
        if (isLocked() || isHeld())
        {
            // Must precede the next line: the glide runs on the shift from now, which a locked
            // clock doesn't have until it is unlocked.
            unlockToShift();
            travelFromHours = shiftHours();

            // Less than 0.001 hours, or 3.6 seconds, is not worth a glide.
            if (std::abs (travelFromHours) >= 0.001f)
            {
                // The square root keeps long journeys short: 12 hours take 2 s, 48 hours 3.5 s,
                // and a whole year stops at the limit of 8 s.
                travelSeconds = juce::jlimit (0.5f, 8.0f, std::sqrt (std::abs (travelFromHours) / 12.0f) * 1.5f + 0.5f);
                travelStart = klomui::nowMs();
                travelling = true;
                startTimer (16);
                repaint();
            }
        }
        else
        {
            sunFollowsClock();
            writeClock (floorDiv (klomui::wallClockMs(), 60000), 0.0f);
            describeTime();
            repaint();
        }
    }

    if (!pointerOver (p))
    {
        expandTarget = 0;
        applyPeriodRule();
    }

    repaint();
}

void TimeOfDayDial::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (!faceLive (event.getPosition()))
        return;

    // Both clicks have been through mouseUp() by now and may have begun a glide, which would
    // overwrite the zero shift written below.
    stopGlide();
    unlockToShift();
    sunFollowsClock();
    writeClock (0, 0.0f);
    describeTime();
    repaint();
}

void TimeOfDayDial::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (!faceLive (event.getPosition()))
    {
        // Elsewhere on the dial the wheel zooms the map as it does around it.
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    // Some systems turn the wheel sideways while Shift is held, so the horizontal delta stands in
    // when there is no vertical one. Only its sign counts: each event moves 15 minutes, or 3 hours
    // with Shift.
    const auto d = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;

    if (d == 0.0f)
        return;

    stopGlide();
    const auto step = event.mods.isShiftDown() ? 3.0f : 0.25f;
    const auto shift = shiftHours() + (d > 0.0f ? step : -step);
    sunFollowsClock();
    writeClock (lockForShift(), shift);
    describeTime();
    repaint();
}

juce::String TimeOfDayDial::getTooltip()
{
    const auto p = getMouseXYRelative();
    const auto lit = touchField.lookSettings.mode != 0;

    if (falloffLive (p))
        return lit ? "Light falloff " + juce::String (touchField.lookSettings.alFalloff, 2) +
                         ": how far the light reaches. Drag to change"
                   : juce::String ("Light falloff (the lit look only)");

    if (toggleLive (p))
        return lit ? "Classic look: the plain shader on black" : "Classic look on - click for the lit look";

    return juce::SettableTooltipClient::getTooltip();
}

void TimeOfDayDial::timerCallback()
{
    auto applied = false;

    if (expansion != (float)expandTarget)
    {
        // From 0 to 1 takes ten ticks: nine reach 0.96 and the tenth is clamped to exactly 1.
        expansion = expansion < (float)expandTarget ? juce::jmin ((float)expandTarget, expansion + expansionStep)
                                                    : juce::jmax ((float)expandTarget, expansion - expansionStep);
        placeAtAnchor();
        repaint();
        applied = true;
    }

    if (travelling)
    {
        const auto f = (klomui::nowMs() - travelStart) / ((double)travelSeconds * 1000.0);
        // Eases in and out: a quarter of the way through, 84% of the shift is left, and halfway
        // 50%. From f = 1 on it is exactly 0, so a late last tick can't overshoot.
        const auto shift = f >= 1.0 ? 0.0 : (1.0 - (3.0 - 2.0 * f) * f * f) * (double)travelFromHours;
        sunFollowsClock();
        writeClock (lockedMinute(), (float)shift);
        describeTime();
        repaint();

        if (f >= 1.0)
            travelling = false;

        applied = true;
    }

    // Nothing is moving, so this is the slow tick, which keeps the tooltip and face up with the
    // passing time.
    if (!applied)
    {
        describeTime();
        repaint();
        return;
    }

    applyPeriodRule();
}

//==============================================================================
TimeOfDayWords::TimeOfDayWords (TimeOfDayDial& dialToDescribe)
    : dial (dialToDescribe)
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
    startTimer (66);
}

void TimeOfDayWords::refresh (bool force)
{
    // An expansion of exactly 0 is the closed dial. The cached texts are left alone while hidden.
    if (!dial.isVisible() || dial.expansion == 0.0f || anchor.getWidth() <= 0)
    {
        if (isVisible())
            setVisible (false);

        return;
    }

    setVisible (anchor.getHeight() >= 1);

    if (!isVisible())
        return;

    const auto now = klomui::wallClockMs();
    const auto shown = dial.shownMoment (now);
    const auto day = TimeOfDayDial::localDay (shown);

    const auto newTime = juce::Time (shown).formatted ("%H:%M");
    const auto newState =
        dial.travelling ? "BACK TO NOW" : (dial.isLocked() ? "LOCKED" : (dial.isHeld() ? "HELD" : "NOW"));
    const auto newLit = !dial.travelling && (dial.isLocked() || dial.isHeld());

    // Drops the article, so "an overcast day" becomes "overcast day".
    const auto weather =
        TimeOfDayDial::weatherWords (TimeOfDayDial::weatherKindOfDay (day)).fromFirstOccurrenceOf (" ", false, false);
    const auto distance = TimeOfDayDial::dayDistanceWords (day - TimeOfDayDial::localDay (now));
    const auto newDetail =
        distance.isEmpty() ? weather : distance + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + weather;

    // Equal texts keep their bounds, so a caller that has moved the dial or the anchor needs force
    // to have the panel placed again.
    if (!force && newTime == timeText && newState == stateText && newDetail == detailText && newLit == stateLit)
        return;

    timeText = newTime;
    stateText = newState;
    detailText = newDetail;
    stateLit = newLit;

    const auto a = (int)std::ceil (klomui::font (1, true).getStringWidthFloat (timeText));
    const auto b =
        (int)std::ceil (klomui::font (3, false).withExtraKerningFactor (0.08f).getStringWidthFloat (stateText));
    const auto c = (int)std::ceil (klomui::font (3, false).getStringWidthFloat (detailText));
    // Time and state share a row with 6 pixels between them and the detail has its own, so the
    // wider row decides. Whatever the width, the right edge lands 3 pixels past the dial's (20 -
    // 17).
    const auto width = juce::jmax (c, a + b + 6);
    setBounds (dial.getRight() - width - 17, anchor.getBottom() + 4, width + 20, 45);
    repaint();
}
