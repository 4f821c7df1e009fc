/*
 * Implements a rotary knob with its value text, caption, typed entry and modulation rings. The
 * inner dial handles the mouse and either lets the slider change its value or, in amount mode,
 * leaves the value alone and reports offsets through callbacks. The knob forwards these to its
 * owner, and typed text ends in the same callbacks. A look-and-feel shared between knobs paints
 * the dial from properties set on it, while the knob paints text below or beside it and the
 * modulation arcs on top. Both rely on the same sweep angles.
 */
#include "ui_toolkit/knob/Knob.h"

#include "ui_toolkit/controls/PopupClick.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Angles run clockwise from twelve o'clock: the sweep starts at 225 degrees, lower left, and
// covers 270 degrees to the lower right. Its middle is 360 degrees, straight up.
constexpr float sweepStart = 1.25f * pi;
constexpr float sweepLength = 1.5f * pi;

juce::Font captionFont() { return klomui::font (klomui::Text::caption, false); }

std::optional<juce::Colour> colourProperty (const juce::Component& component, const juce::Identifier& name)
{
    const auto& value = component.getProperties()[name];

    if (value.isVoid() || !(value.isInt() || value.isInt64() || value.isDouble()))
        return std::nullopt;

    // An opaque ARGB value such as 0xFF2563EB exceeds a signed 32 bit integer, so it is read as 64
    // bit and then cut to the low 32 bits. A negative int gives the same bits: -1 becomes
    // 0xFFFFFFFF.
    return juce::Colour ((juce::uint32) (juce::int64)value);
}

/** The shared look: alive while any knob is. */
std::shared_ptr<Simple2KnobLookAndFeel> sharedKnobLook()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Simple2KnobLookAndFeel> shared;

    // Held across lookup and creation, so two threads cannot both find the pointer expired and
    // create a look each. The weak pointer itself keeps nothing alive; ownership lies with the
    // callers.
    const juce::SpinLock::ScopedLockType hold (lock);
    auto look = shared.lock();

    if (look == nullptr)
    {
        look = std::make_shared<Simple2KnobLookAndFeel>();
        shared = look;
    }

    return look;
}
} // namespace

//==============================================================================
void Simple2KnobLookAndFeel::strokeDialArc (juce::Graphics& g, juce::Point<float> centre, float radius, float fromAngle,
                                            float toAngle, float stroke)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.strokePath (arc, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Simple2KnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    using klomui::tone;
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    const auto centre = bounds.getCentre();
    // Maps a proportion of the range to an angle; with the knob's sweep, 0.5 gives 225 + 135 = 360
    // degrees.
    const auto angleOf = [&] (float position)
    { return rotaryStartAngle + position * (rotaryEndAngle - rotaryStartAngle); };
    const auto angle = angleOf (sliderPos);
    const auto active = slider.isMouseOverOrDragging();
    const auto& properties = slider.getProperties();
    const auto highlight = colourProperty (slider, Knob::highlightProperty);

    // The presence of the size property selects the style: without it the dial is a fixed 24 unit
    // disc with a pointer, with it an open arc sized by the properties.
    if (!properties.contains (Knob::dialSizeProperty))
    {
        const auto dial = juce::Rectangle<float> (24.0f, 24.0f).withCentre (centre);
        g.setColour (tone (4));
        g.fillEllipse (dial);

        g.setColour (highlight.value_or (active ? tone (6) : tone (5)));
        g.drawEllipse (dial.reduced (1.0f), 2.0f);

        // Unit vector for a clockwise angle from the top; the cosine is negated because y grows
        // downwards.
        const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));
        g.setColour (active ? tone (6) : tone (7));
        g.drawLine ({centre + direction * 3.0f, centre + direction * 9.0f}, 2.0f);
        return;
    }

    const auto size = (float)properties[Knob::dialSizeProperty];
    const auto stroke =
        properties.contains (Knob::dialStrokeProperty) ? (float)properties[Knob::dialStrokeProperty] : 4.0f;
    const auto tint =
        highlight.has_value() ? *highlight : colourProperty (slider, Knob::dialTintProperty).value_or (tone (6));
    // The inset of 3 leaves room for the stroke: size 40 gives radius 17, and a stroke of 4
    // reaches out to 19.
    const auto radius = size / 2.0f - 3.0f;

    g.setColour (tint.withAlpha ((juce::uint8)0x66));
    strokeDialArc (g, centre, radius, angleOf (0.0f), angleOf (1.0f), stroke);

    // The filled arc grows from the zero value when the range spans it. A range of -1 to 1 with
    // linear mapping starts at 0.5, the top; a range of 0 to 10 starts at its lower end.
    auto origin = 0.0f;
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        origin = (float)slider.valueToProportionOfLength (0.0);

    const auto amountMode = (bool)properties.getWithDefault (Knob::amountModeProperty, false);

    // In amount mode the dial's own value arc is left out. Differences under 0.002 are skipped,
    // since round caps would turn even a tiny arc into a visible dot.
    if (!amountMode && std::abs (sliderPos - origin) >= 0.002f)
    {
        g.setColour (tint);
        strokeDialArc (g, centre, radius, angleOf (std::min (origin, sliderPos)),
                       angleOf (std::max (origin, sliderPos)), stroke);
    }

    const auto direction = juce::Point<float> (std::sin (angle), -std::cos (angle));
    g.setColour (tone (6));
    g.drawLine ({centre, centre + direction * (radius - 5.0f)}, 2.0f);
}

//==============================================================================
Knob::Dial::Dial()
    : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox)
{
    setRotaryParameters (sweepStart, sweepStart + sweepLength, true);
}

void Knob::Dial::mouseDown (const juce::MouseEvent& event)
{
    // Such a press is taken over only if a handler is set; otherwise it continues as an ordinary
    // press. The flag keeps the following drag and release from reaching a slider that saw no
    // press.
    if (klomui::isPopupClick (event) && onPopupClick)
    {
        popupClickTaken = true;
        onPopupClick();
        return;
    }

    // The mode is latched for the whole gesture, so drag and release follow the path chosen at the
    // press even if amountMode changes meanwhile.
    amountDragging = amountMode;

    if (!amountMode)
    {
        pressValue = getValue();
        juce::Slider::mouseDown (event);
        return;
    }

    // Lets the drag continue past the screen edge; mouseUp switches it off again.
    event.source.enableUnboundedMouseMovement (true);

    if (onAmountDragStart)
        onAmountDragStart();
}

void Knob::Dial::mouseDrag (const juce::MouseEvent& event)
{
    if (amountDragging)
    {
        if (onAmountDrag)
        {
            const auto fine = event.mods.isCtrlDown() || event.mods.isCommandDown();
            const auto distance = (float)event.getDistanceFromDragStartY();
            // The distance is measured from the press and grows downwards, so the minus makes
            // dragging up positive. The callback thus receives the total offset since the press,
            // not the step since the last event.
            onAmountDrag (-distance / (fine ? fineAmountPixelsPerUnit : amountPixelsPerUnit));
        }
        return;
    }

    if (popupClickTaken)
        return;

    const auto distance = event.getDistanceFromDragStartY();

    if (stepped && event.mods.isShiftDown())
    {
        // The first event with shift held becomes the reference, so the value does not jump when
        // shift is pressed in the middle of a drag.
        if (!fineDragging)
        {
            fineDragging = true;
            fineStartDistance = distance;
            fineStartValue = getValue();
        }

        // One pixel is 0.01. If fine dragging began at distance -40, reaching -65 adds 25 * 0.01 =
        // 0.25. Rounding to two decimals clears floating point residue.
        const auto value = fineStartValue + (fineStartDistance - distance) * 0.01;
        setValue (std::round (value * 100.0) / 100.0, juce::sendNotificationAsync);
        return;
    }

    if (fineDragging)
    {
        // Shift let go: whole steps again, counted from where the fine drag ended.
        fineDragging = false;
        pressValue = getValue();
        juce::Slider::mouseDown (event);
        return;
    }

    juce::Slider::mouseDrag (event);

    // The slider has set a continuous value, which is now moved to whole steps from the press
    // value. Starting at 2.25, a slider value of 4.6 differs by 2.35, rounds to 2 and gives 4.25,
    // so the starting fraction survives.
    if (stepped)
        setValue (pressValue + std::round (getValue() - pressValue), juce::sendNotificationAsync);
}

void Knob::Dial::mouseUp (const juce::MouseEvent& event)
{
    if (amountDragging)
    {
        event.source.enableUnboundedMouseMovement (false);

        if (onAmountDragEnd)
            onAmountDragEnd();
    }
    else if (!popupClickTaken)
    {
        juce::Slider::mouseUp (event);
    }

    // Cleared on each of the paths above, so the next press starts without leftovers from this
    // gesture.
    popupClickTaken = false;
    amountDragging = false;
    fineDragging = false;
}

void Knob::Dial::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (amountMode)
    {
        // In amount mode a double click resets the amount through the owner and leaves the dial's
        // value as it is.
        if (onAmountReset && !klomui::isPopupClick (event))
            onAmountReset();
        return;
    }

    if (isEnabled())
        juce::Slider::mouseDoubleClick (event);
}

void Knob::Dial::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The wheel would change the dial's value, which amount mode must leave alone.
    if (amountMode)
        return;

    juce::Slider::mouseWheelMove (event, wheel);
}

//==============================================================================
Knob::Knob()
    : lookAndFeel (sharedKnobLook())
{
    // The dial keeps a plain pointer; the knob's shared pointer is what keeps the look alive.
    dial.setLookAndFeel (lookAndFeel.get());

    // The forwarding lambdas look up the knob's own callbacks at the time of the call, so an owner
    // can set or replace them after construction.
    dial.onPopupClick = [this]
    {
        if (onPopupClick)
            onPopupClick();
    };
    dial.onAmountDragStart = [this]
    {
        if (onAmountDragStart)
            onAmountDragStart();
    };
    // Amount drags end in onChangeEnd just as value drags do, giving the owner one signal for a
    // finished change.
    dial.onAmountDragEnd = [this]
    {
        if (onChangeEnd)
            onChangeEnd();
    };
    dial.onAmountReset = [this]
    {
        if (onAmountReset)
            onAmountReset();
    };
    dial.onAmountDrag = [this] (float offset)
    {
        if (onAmountDrag)
            onAmountDrag (offset);
    };
    dial.onValueChange = [this]
    {
        if (onValueChange)
            onValueChange ((float)dial.getValue());
        // The dial repaints itself, but the value text and the modulation arcs belong to the knob.
        repaint();
    };
    dial.onDragEnd = [this]
    {
        if (onChangeEnd)
            onChangeEnd();
    };

    addAndMakeVisible (dial);
}

Knob::~Knob()
{
    // The dial must forget the shared look before this knob may release it.
    dial.setLookAndFeel (nullptr);
}

void Knob::configure (juce::String newLabel, std::function<juce::String (float)> newValueToText, float min, float max,
                      float defaultValue, double interval)
{
    dial.setRange (min, max, interval);
    // The default is what a double click returns to; it is not set as the current value here.
    dial.setDoubleClickReturnValue (true, defaultValue);
    label = std::move (newLabel);
    valueToText = std::move (newValueToText);
    repaint();
}

void Knob::setDialStyle (juce::Colour tint, float size, float stroke)
{
    dialSize = size;
    // The shared look holds no state per knob, so the style travels as properties of the dial.
    // Changing a property triggers no painting, hence the explicit repaints.
    auto& properties = dial.getProperties();
    properties.set (dialSizeProperty, size);
    properties.set (dialStrokeProperty, stroke);
    properties.set (dialTintProperty, (juce::int64)tint.getARGB());
    repaint();
    dial.repaint();
}

// The text band sits at the bottom, but not above 26, which leaves the plain 24 unit dial one unit
// of room on either side.
int Knob::bandTop() const { return std::max (26, getHeight() - textHeight); }

juce::Rectangle<int> Knob::valueLineBounds()
{
    if (layout == 1)
    {
        const auto x = dial.getRight() + 2;
        return {x, 0, std::max (0, getWidth() - x), getHeight()};
    }

    // This area is 13 high while the text is painted 11 high, so it overlaps the label's area by
    // three rows. The mouse handlers test the label first, and the label wins there.
    return {0, bandTop(), getWidth(), 13};
}

juce::Rectangle<int> Knob::labelBounds()
{
    const auto text = dialSize > 0.0f ? label.toUpperCase() : label;
    // Measured with the same upper-casing as in painting, so the clickable area matches the pill.
    // A text 30.2 wide gives 31 + 12 = 43, and in a knob 60 wide the pill starts at 8.
    const auto width = std::min (getWidth(), (int)std::ceil (captionFont().getStringWidthFloat (text)) + 12);
    const auto y = bandTop() - 1 + (valueToText ? 11 : 0);
    return {(getWidth() - width) / 2, y, width, 13};
}

void Knob::resized()
{
    if (layout == 1)
        dial.setBounds (0, 0, std::min (getWidth(), getHeight()), getHeight());
    else
        dial.setBounds (0, 0, getWidth(), std::min (getHeight(), bandTop()));
}

void Knob::mouseMove (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const auto overLabel = onLabelClick != nullptr && labelBounds().contains (position);

    // Repaints on a change of hover state only, not on each mouse move.
    if (overLabel != labelHovered)
    {
        labelHovered = overLabel;
        repaint();
    }

    if (overLabel)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (valueToText && valueLineBounds().contains (position))
        setMouseCursor (juce::MouseCursor::IBeamCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    labelHovered = false;
    repaint();
}

void Knob::mouseDown (const juce::MouseEvent& event)
{
    if (klomui::isPopupClick (event))
        return;

    const auto position = event.getPosition();

    if (onLabelClick && labelBounds().contains (position))
    {
        onLabelClick (event);
        return;
    }

    if (valueToText && valueLineBounds().contains (position))
        startTyping();
}

void Knob::startTyping()
{
    // Done at each opening, so font, alignment and tones are current. A call while the editor is
    // open skips this but still resets its text and selection.
    if (!editor.isVisible())
    {
        using klomui::tone;
        editor.setFont (captionFont());
        editor.setJustification (layout == 1 ? juce::Justification::centredLeft : juce::Justification::centred);
        editor.setIndents (1, 0);
        editor.setColour (juce::TextEditor::backgroundColourId, tone (0));
        editor.setColour (juce::TextEditor::outlineColourId, tone (9));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, tone (9));
        editor.setColour (juce::TextEditor::textColourId, tone (6));
        editor.onReturnKey = [this] { commitTyping(); };
        editor.onFocusLost = [this] { commitTyping(); };
        editor.onEscapeKey = [this] { cancelTyping(); };
        addChildComponent (editor);
    }

    if (layout == 1)
    {
        const auto x = dial.getRight() + 2;
        editor.setBounds (x, (getHeight() - 16) / 2, std::max (0, getWidth() - x), 16);
    }
    else
    {
        const auto band = bandTop();
        editor.setBounds (juce::Rectangle<int> (0, band - 2, getWidth(), 17).getIntersection (getLocalBounds()));
    }

    editor.setText (valueText(), juce::dontSendNotification);
    // The editor has to be visible before it asks for focus, because a hidden component cannot
    // take it.
    editor.setVisible (true);
    editor.grabKeyboardFocus();
    editor.selectAll();
    repaint();
}

float Knob::focusedAmount() const
{
    auto sum = 0.0f;
    for (const auto& modulation : modulations)
        if (modulation.focused)
            sum += modulation.amount;
    return sum;
}

juce::String Knob::valueText()
{
    if (!dial.amountMode)
        return valueToText ? valueToText ((float)dial.getValue()) : juce::String();

    // Amounts show as signed whole percent: 0.254 gives "+25 %", -0.3 gives "-30 %" and zero
    // carries no sign.
    const auto percent = (int)std::lround (focusedAmount() * 100.0f);
    return (percent > 0 ? "+" : "") + juce::String (percent) + " %";
}

void Knob::commitTyping()
{
    // Hiding the editor takes its focus away, which calls this method again through onFocusLost.
    // This test ends that second call, so an entry is committed once.
    if (!editor.isVisible())
        return;

    // Read before hiding the editor, so the typed entry is in hand before any focus callback runs.
    const auto text = editor.getText();
    editor.setVisible (false);
    repaint();

    if (!dial.amountMode)
    {
        std::optional<double> value;

        if (parseText)
        {
            // A parser that returns no value rejects the text, and the dial keeps what it had.
            if (const auto parsed = parseText (text); parsed.has_value())
                value = *parsed;
        }
        else if (text.trim().isNotEmpty())
        {
            value = text.trim().getDoubleValue();
        }

        // Text such as "nan" or "inf" names no value the dial could hold.
        if (!value.has_value() || !std::isfinite (*value))
            return;

        dial.setValue (juce::jlimit (dial.getMinimum(), dial.getMaximum(), *value), juce::sendNotificationAsync);

        if (onChangeEnd)
            onChangeEnd();
        return;
    }

    // Accepts the format valueText() shows: "+25 %" becomes "+25". Without a digit the text is
    // dropped here, as it would otherwise be read as zero.
    const auto rest = text.removeCharacters ("% ").trim();

    if (rest.isEmpty() || !rest.containsAnyOf ("0123456789"))
        return;

    const auto number = rest.getDoubleValue();

    if (!std::isfinite (number))
        return;

    // Percent back to a fraction, held to the full range: 150 becomes 1.
    const auto amount = juce::jlimit (-1.0f, 1.0f, (float)(number / 100.0));

    // Typing replays a complete drag as start, offset and end. The offset is relative, so the
    // current sum is subtracted: with 0.25 focused, typing 40 sends 0.15.
    if (onAmountDragStart)
        onAmountDragStart();

    if (onAmountDrag)
        onAmountDrag (amount - focusedAmount());

    if (onChangeEnd)
        onChangeEnd();
}

void Knob::cancelTyping()
{
    // Hidden first, so the commit caused by the loss of focus finds the editor closed and discards
    // the text.
    editor.setVisible (false);
    repaint();
}

void Knob::paint (juce::Graphics& g)
{
    using klomui::tone;
    const auto font = captionFont();
    g.setFont (font);

    if (layout == 1)
    {
        if (valueToText && !editor.isVisible())
        {
            g.setColour (tone (6));
            g.drawFittedText (valueText(), valueLineBounds(), juce::Justification::centredLeft, 1, 0.6f);
        }
        return;
    }

    const auto band = bandTop();
    auto captionLine = (float)band;

    if (valueToText && !editor.isVisible())
    {
        g.setColour (tone (6));
        g.drawText (valueText(), juce::Rectangle<int> (0, band, getWidth(), 11), juce::Justification::centred, true);
    }

    // Depends on the formatter and not on the editor, so the caption keeps its place while a value
    // is typed.
    if (valueToText)
        captionLine += 11.0f;

    if (label.isEmpty())
        return;

    const auto caption = dialSize > 0.0f ? label.toUpperCase() : label;

    if (onLabelClick)
    {
        const auto pill = labelBounds().toFloat();
        const auto radius = pill.getHeight() / 2.0f;

        if (labelFilled)
        {
            g.setColour (labelFill);
            g.fillRoundedRectangle (pill, radius);
            g.setColour (tone (0));
        }
        else
        {
            g.setColour (labelFill);
            // The half unit inset centres the one unit outline on whole pixels and keeps it inside
            // the pill.
            g.drawRoundedRectangle (pill.getX() + 0.5f, pill.getY() + 0.5f, std::max (0.0f, pill.getWidth() - 1.0f),
                                    std::max (0.0f, pill.getHeight() - 1.0f), radius - 0.5f, 1.0f);
            g.setColour (labelHovered ? tone (6) : tone (8));
        }

        g.drawText (caption, pill, juce::Justification::centred, true);
        return;
    }

    g.setColour (labelColour.value_or (tone (8)));
    g.drawText (caption, juce::Rectangle<int> (0, juce::roundToInt (captionLine), getWidth(), 12),
                juce::Justification::centred, true);
}

float Knob::positionFor (float amountOrSum, float valuePosition) const
{
    // A custom mapping yields the final position and ignores the value's own. Otherwise the amount
    // is added: position 0.4 with amount 0.25 ends at 0.65.
    return amountToPosition ? amountToPosition (amountOrSum) : valuePosition + amountOrSum;
}

void Knob::paintOverChildren (juce::Graphics& g)
{
    using klomui::tone;
    const auto centre = dial.getBounds().toFloat().getCentre();
    const auto v = (float)dial.valueToProportionOfLength (dial.getValue());
    // Starts the rings just outside the dial: size 40 gives radius 22.
    const auto baseRadius = dialSize > 0.0f ? dialSize / 2.0f + 2.0f : 16.5f;

    if (showLinkRings)
    {
        g.setColour (tone (6).withAlpha ((juce::uint8)0x12));
        for (const auto k : {0.0f, 3.0f, 6.0f, 9.0f})
        {
            const auto r = baseRadius + 1.75f + k;
            g.drawEllipse (centre.x - r, centre.y - r, r * 2.0f, r * 2.0f, 1.0f);
        }
    }

    const auto arc = [&] (float radius, float target, float stroke)
    {
        // The arc runs from the value to the target, backwards for a negative amount; a target
        // this close would show nothing useful.
        if (std::abs (target - v) <= 0.002f)
            return;

        juce::Path path;
        path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, sweepStart + v * sweepLength,
                            sweepStart + target * sweepLength, true);
        g.strokePath (path, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    };

    auto radius = baseRadius;
    auto sum = 0.0f;
    auto drawn = false;

    for (const auto& modulation : modulations)
    {
        // A zero amount is skipped before the radius grows, so it leaves no gap between the rings.
        if (modulation.amount == 0.0f)
            continue;

        g.setColour (modulation.colour.withMultipliedAlpha (0.75f));
        // The fainter arc shows the full amount, the stronger one what the macro value lets
        // through. At position 0.2 without a custom mapping, amount 0.5 and macro value 0.4 reach
        // 0.7 and 0.4.
        arc (radius, positionFor (modulation.amount, v), 2.5f);
        g.setColour (modulation.colour);
        arc (radius, positionFor (modulation.amount * modulation.macroValue, v), 3.5f);

        radius += 3.0f;
        sum += modulation.amount * modulation.macroValue;
        drawn = true;
    }

    if (!drawn)
        return;

    const auto p = positionFor (sum, v);
    // The dot marks the combined result and is held to the sweep: a position of 1.3 stops at the
    // end, a negative one at the start.
    const auto angle = p < 0.0f ? sweepStart : sweepStart + std::min (p, 1.0f) * sweepLength;
    // Puts the dot on the dial's own line: the arc radius of a sized dial, or the ring of the
    // plain one, whose 24 units reduced by 1 give radius 11.
    const auto distance = dialSize > 0.0f ? dialSize / 2.0f - 3.0f : 11.0f;
    const auto dot = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * distance;
    g.setColour (tone (6));
    g.fillEllipse (dot.x - 2.0f, dot.y - 2.0f, 4.0f, 4.0f);
}
