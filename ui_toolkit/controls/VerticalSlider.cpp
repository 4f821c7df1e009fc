/*
 * Maps pointer positions to values and back for a vertical fader. Presses, drags, wheel moves and
 * double-clicks all change the value through one setter, which repaints and reports only when it
 * differs; a separate callback marks the end of a gesture. A press records the value's offset from
 * whole numbers, and coarse dragging adds it back after snapping.
 */
#include "ui_toolkit/controls/VerticalSlider.h"

#include "ui_toolkit/look/Tones.h"

#include <cmath>

namespace klom::ux
{
namespace
{
    constexpr float fineStep = 0.01f;
    constexpr float inset = 6.0f; // room for the thumb at both ends of the track

    // The result lies between -0.5 and 0.5: 3.25 gives 0.25, while 3.75 gives -0.25.
    float offWholeNumber (float v) { return v - std::round (v); }
} // namespace

// The inner jmax keeps the limits in order; if maximum is below minimum, the result is minimum.
float VerticalSlider::clamped (float v) const { return juce::jlimit (minimum, juce::jmax (minimum, maximum), v); }

float VerticalSlider::onGrid (float v, float gridStep) const
{
    // Steps count from minimum, not from zero: with minimum 1 and step 2, 3.8 snaps to 3. The step
    // must not be zero.
    return minimum + std::round ((v - minimum) / gridStep) * gridStep;
}

float VerticalSlider::valueAt (float y) const
{
    // Inverted because the top of the track is the maximum. At height 112 the travel is 100, so y
    // 31 gives 0.75; on a range of 0 to 10 with step 1 and offset 0.25, that is 7.5, snapped to 8,
    // then 8.25.
    const auto t = juce::jlimit (0.0f, 1.0f, 1.0f - (y - inset) / juce::jmax (1.0f, (float)getHeight() - 2.0f * inset));
    auto v = minimum + (maximum - minimum) * t;

    if (step > 0.0f)
        v = onGrid (v, step) + offGrid;

    return clamped (v);
}

float VerticalSlider::yOf (float v) const
{
    const auto travel = (float)getHeight() - 2.0f * inset;
    // Without a range to divide by, the thumb rests at the bottom.
    if (!(maximum > minimum))
        return (float)getHeight() - inset;

    return inset + travel * (1.0f - (v - minimum) / (maximum - minimum));
}

void VerticalSlider::setValue (float newValue)
{
    if (newValue == value)
        return;

    value = newValue;
    repaint();

    if (onChange)
        onChange (value);
}

void VerticalSlider::mouseEnter (const juce::MouseEvent&) { repaint(); }

void VerticalSlider::mouseExit (const juce::MouseEvent&) { repaint(); }

void VerticalSlider::mouseDown (const juce::MouseEvent& event)
{
    dragging = true;
    // Taken before the press moves the value, as the jump to the pointer already uses it.
    offGrid = offWholeNumber (value);

    if (event.mods.isShiftDown())
    {
        fineDrag = true;
        fineStartY = event.getPosition().y;
        fineStartValue = value;
        return;
    }

    setValue (valueAt (event.position.y));
}

void VerticalSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isShiftDown())
    {
        // Shift pressed in mid-drag anchors the fine drag at the current pointer and value, so the
        // thumb doesn't jump.
        if (!fineDrag)
        {
            fineDrag = true;
            fineStartY = event.getPosition().y;
            fineStartValue = value;
        }

        const auto v = fineStartValue + (float)(fineStartY - event.getPosition().y) * fineStep;
        setValue (clamped (onGrid (v, fineStep)));
        return;
    }

    if (fineDrag)
    {
        fineDrag = false;
        // The fine drag may have changed the fraction; reading it again lets coarse dragging carry
        // on with the new one.
        offGrid = offWholeNumber (value);
    }

    setValue (valueAt (event.position.y));
}

void VerticalSlider::mouseUp (const juce::MouseEvent&)
{
    fineDrag = false;
    dragging = false;
    repaint();

    if (onChangeEnd)
        onChangeEnd();
}

void VerticalSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    setValue (clamped (step > 0.0f ? onGrid (defaultValue, step) : defaultValue));

    if (onChangeEnd)
        onChangeEnd();
}

void VerticalSlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    // Only the sign of the wheel movement counts, so each event moves by one step whatever its
    // size.
    const auto direction = wheel.deltaY > 0.0f ? 1.0f : -1.0f;

    if (event.mods.isShiftDown())
        setValue (clamped (onGrid (value + direction * fineStep, fineStep)));
    else if (step > 0.0f)
        setValue (clamped (onGrid (value + direction * step, step)));

    if (onChangeEnd)
        onChangeEnd();
}

void VerticalSlider::paint (juce::Graphics& g)
{
    using klomui::tone;
    const auto width = (float)getWidth();
    const auto height = (float)getHeight();
    const auto trackX = width / 2.0f - 2.0f;

    g.setColour (tone (0));
    g.fillRoundedRectangle (trackX, inset, 4.0f, juce::jmax (0.0f, height - 2.0f * inset), 2.0f);

    // The fill starts at the default, so a fader whose default is mid-range fills from the middle.
    const auto from = yOf (defaultValue);
    const auto to = yOf (value);
    g.setColour (fillColour ? fillColour() : tone (7));
    // Taking the smaller y and the absolute distance lets the fill run either way from the
    // default.
    g.fillRoundedRectangle (trackX, juce::jmin (from, to), 4.0f, std::abs (to - from), 2.0f);

    g.setColour (isMouseOver() || dragging ? tone (6) : tone (7));
    g.fillRoundedRectangle (width / 2.0f - 9.0f, to - 3.0f, 18.0f, 6.0f, 3.0f);
}
} // namespace klom::ux
