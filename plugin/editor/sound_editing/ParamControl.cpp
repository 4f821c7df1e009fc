/*
 * Carries values between one parameter's widget and the property that stores it. They come in
 * through setSound, which updates the widget silently, and go out through write, which converts
 * them to the stored type, records them for undo and then calls onWritten. The owner may answer
 * onWritten with another setSound, and the round ends there. A knob closes its undo step when the
 * gesture ends, while a switch or list opens a named step just before writing.
 */
#include "plugin/editor/sound_editing/ParamControl.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace params = klom::sampler_params;

namespace
{
/** The middle of a skewed knob: the geometric mean of a logarithmic range, one
    eighth of a time range; nothing for a linear one. */
std::optional<double> knobCentre (const params::ParamDef& d)
{
    if (d.scale == params::linear || !(d.minValue < d.maxValue))
        return std::nullopt;

    const auto lo = (double)d.minValue;
    const auto hi = (double)d.maxValue;
    // A logarithmic range of 20 to 20000 gives about 632, a time range of 0 to 800 gives 100. A
    // logarithmic range needs both bounds above zero, or the root does not fall inside it.
    return d.scale == params::logarithmic ? std::sqrt (lo * hi) : lo + (hi - lo) / 8.0;
}

/** Whole numbers stored as the int the model keeps; the choke group's range
    reaches 2^31, one past the largest int, so the value is limited first. */
int wholeValue (float value)
{
    // Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2. The limit works
    // in double because a float cannot hold 2147483647 exactly.
    const auto rounded = std::nearbyint ((double)value);
    return (int)juce::jlimit (-2147483648.0, 2147483647.0, rounded);
}
} // namespace

// The knob's callbacks test the hooks when they fire, so the owner can connect them after
// construction. A toggle gets no child: this component paints it and takes its clicks.
ParamControl::ParamControl (PluginProcessor& owner, const params::ParamDef& definition)
    : processor (owner)
    , record (definition)
{
    if (isKnob())
    {
        const auto unit = record.unit;
        knob.configure (
            record.label, [unit] (float v) { return params::formatParamValue (unit, v); }, record.minValue,
            record.maxValue, record.defaultValue, record.kind == params::integer ? 1.0 : 0.0);
        knob.dial.stepped = unit == params::semitones;
        knob.parseText = [unit] (const juce::String& text) { return params::parseParamValue (unit, text); };

        if (const auto centre = knobCentre (record))
            knob.dial.setSkewFactorFromMidPoint (*centre);

        if (record.scale == params::time)
            knob.amountToPosition = [this] (float amount)
            {
                if (!(record.minValue < record.maxValue))
                    return 0.0f;

                const auto moved = params::modulate (record, (float)knob.dial.getValue(), amount);
                return params::positionOf (record, moved);
            };

        knob.onValueChange = [this] (float v) { write (v); };
        knob.onChangeEnd = [this]
        {
            // Ends the undo step, so the writes of one drag are undone together and the next
            // change starts a step of its own.
            undo().beginNewTransaction();

            if (onGestureEnded)
                onGestureEnded();
        };
        knob.onPopupClick = [this]
        {
            if (onMenu)
                onMenu();
        };
        knob.onAmountDragStart = [this]
        {
            if (onAmountDragStarted)
                onAmountDragStarted();
        };
        knob.onAmountDrag = [this] (float amount)
        {
            if (onAmountDragged)
                onAmountDragged (amount);
        };
        knob.onAmountReset = [this]
        {
            if (onAmountReset)
                onAmountReset();
        };
        addAndMakeVisible (knob);
    }
    else if (record.kind == params::choice)
    {
        // ComboBox keeps id 0 for no selection, so the entry at index n gets id n + 1: the third
        // entry has id 3 and is stored as 2.
        auto id = 1;
        for (const auto& text : juce::StringArray::fromTokens (record.choices, "|", {}))
            choiceList.addItem (text, id++);

        choiceList.onChange = [this]
        {
            undo().beginNewTransaction ("Set " + record.label);
            write ((float)(choiceList.getSelectedId() - 1));
        };
        addAndMakeVisible (choiceList);
    }
}

bool ParamControl::isKnob() const noexcept
{
    return record.kind == params::knob || record.kind == params::integer || record.kind == params::trim;
}

juce::UndoManager& ParamControl::undo() { return processor.undoManager; }

float ParamControl::storedValue() const
{
    if (!sound.isValid() || !sound.hasProperty (record.key))
        return record.defaultValue;

    // Going through double accepts the int, bool and double that write stores; a stored true
    // arrives as 1.0, which is why setSound compares a switch with 0.5.
    return (float)(double)sound.getProperty (record.key);
}

void ParamControl::setSound (juce::ValueTree newSound)
{
    sound = std::move (newSound);
    const auto value = storedValue();

    if (record.kind == params::toggle)
        switchOn = value > 0.5f;
    else if (record.kind == params::choice)
        choiceList.setSelectedId (wholeValue (value) + 1, juce::dontSendNotification);
    else
        knob.dial.setValue (value, juce::dontSendNotification);

    knob.repaint();
    repaint();
}

void ParamControl::write (float value)
{
    if (!sound.isValid())
        return;

    juce::var stored;

    if (record.kind == params::choice || record.kind == params::integer)
        stored = wholeValue (value);
    else if (record.kind == params::toggle)
        stored = value > 0.5f;
    else
        stored = (double)value;

    sound.setProperty (record.key, stored, &undo());

    if (onWritten)
        onWritten();
}

juce::String ParamControl::choiceText (int index) const
{
    const auto texts = juce::StringArray::fromTokens (record.choices, "|", {});
    return juce::isPositiveAndBelow (index, texts.size()) ? texts[index] : juce::String();
}

juce::String ParamControl::shownText()
{
    // The texts run opposite to the stored number: on is stored as true but shows text 0, off is
    // stored as false and shows text 1.
    if (record.kind == params::toggle)
        return choiceText (switchOn ? 0 : 1);

    if (record.kind == params::choice)
        return choiceList.getText();

    return knob.valueText();
}

void ParamControl::mouseDown (const juce::MouseEvent&)
{
    if (record.kind != params::toggle || !sound.isValid())
        return;

    switchOn = !switchOn;
    // The step is opened before the write; otherwise the flip would join whatever was changed
    // last.
    undo().beginNewTransaction ("Toggle " + record.label);
    write (switchOn ? 1.0f : 0.0f);
    repaint();
}

juce::Rectangle<int> ParamControl::captionBand() const
{
    // At a height of 60 the band covers 36 to 60. At 40 it still starts at 24 but shrinks to 16
    // px, and at 24 or less it is empty.
    const auto m = std::max (getHeight(), 48);
    return {0, m - 24, getWidth(), std::max (0, std::min (getHeight(), 48) - 24)};
}

void ParamControl::paint (juce::Graphics& g)
{
    using klomui::tone;

    if (record.kind == params::choice)
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (klomui::Text::caption, false));
        g.drawText (record.label, captionBand(), juce::Justification::centred, false);
        return;
    }

    if (record.kind != params::toggle)
        return;

    const auto m = std::max (getHeight(), 48);
    const juce::Rectangle<float> pill ((float)(getWidth() / 2 - 17), (float)(m - 44), 34.0f, 18.0f);
    g.setColour (switchOn ? tone (9) : tone (4));
    g.fillRoundedRectangle (pill, 9.0f);

    if (!switchOn)
    {
        g.setColour (tone (9));
        g.drawRoundedRectangle (pill.reduced (0.75f), 8.25f, 1.5f);
    }

    // The centre sits one corner radius from the pill's end: at a width of 100 the pill spans 33
    // to 67, giving 58 when on and 42 when off.
    const auto knobCentreX = switchOn ? pill.getRight() - 9.0f : pill.getX() + 9.0f;
    g.setColour (tone (6));
    g.fillEllipse (knobCentreX - 7.0f, pill.getY() + 9.0f - 7.0f, 14.0f, 14.0f);

    g.setColour (tone (8));
    g.setFont (klomui::font (klomui::Text::caption, false));
    g.drawText (choiceText (switchOn ? 0 : 1), captionBand(), juce::Justification::centred, false);
}

void ParamControl::resized()
{
    if (isKnob())
    {
        knob.setBounds (getLocalBounds());
    }
    else if (record.kind == params::choice)
    {
        // Shares the 48 px block of captionBand: at a height of 60 the list covers 12 to 34 and
        // the caption begins at 36. Below 49 px the list starts at the top.
        const auto y = getHeight() >= 49 ? getHeight() - 48 : 0;
        choiceList.setBounds (2, y, std::max (0, getWidth() - 4), std::min (getHeight() - y, 22));
    }
}
