/*
 * Draws and drives the small controls of the sound editor: trim numbers, section tabs, the filter
 * switch and the filter type selector. Each control holds a reference to its editor and reads the
 * current state from it when it paints, keeping only gesture state such as the press value or the
 * hovered segment. Edits go into the sound's properties through the editor's undo manager, between
 * two beginNewTransaction calls: the first names the step, the second keeps later edits out of it.
 * Popup clicks on the filter controls go to onParamMenu and change no value.
 */
#include "plugin/editor/sound_editing/SoundEditor.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace params = klom::sampler_params;
using klomui::tone;

namespace
{
juce::Font captionFont (bool bold) { return klomui::font (klomui::Text::caption, bold); }

juce::Font headFont() { return captionFont (false).withExtraKerningFactor (0.08f); }

int textWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up, since a box even a fraction narrower than the text would cut its end off.
    return (int)std::ceil (font.getStringWidthFloat (text));
}

const params::ParamDef& recordOf (const juce::String& key)
{
    // An unknown key gives a default-made record that lives as long as the program, so callers can
    // keep the reference and need no null check.
    static const params::ParamDef missing;
    const auto* found = params::findParam (key);
    return found != nullptr ? *found : missing;
}

// The position here is the number stored in "filterType", so a new order would relabel existing
// sounds.
constexpr const char* typeTexts[] = {"LP", "HP", "BP"};
const juce::String enableFilterText{"Enable filter"};
} // namespace

//==============================================================================
SoundEditor::TrimField::TrimField (SoundEditor& owner)
    : editor (owner)
{
}

const params::ParamDef& SoundEditor::TrimField::record() const { return recordOf (key); }

juce::String SoundEditor::TrimField::undoName() const { return label == "GAIN" ? "Sample gain" : "Sample pitch"; }

// A sound without the property reads as the record's default; nothing is written until the first
// edit.
float SoundEditor::TrimField::value() const
{
    const auto& sound = editor.sound;
    return sound.hasProperty (key) ? (float)(double)sound.getProperty (key) : record().defaultValue;
}

// Opens no undo transaction of its own: the mouse handlers do that, so that a whole drag or wheel
// visit stays one step.
void SoundEditor::TrimField::setValue (float v)
{
    const auto& r = record();
    // Whole-step fields keep two decimals and the others one: 1.234 becomes 1.23 in the first
    // case, 1.26 becomes 1.3 in the second. The limits come after the rounding, so rounding cannot
    // carry a value past them.
    const auto perUnit = wholeSteps ? 100.0 : 10.0;
    const auto rounded = std::round ((double)v * perUnit) / perUnit;
    const auto limited = juce::jlimit ((double)r.minValue, (double)r.maxValue, rounded);

    if (editor.sound.isValid())
        editor.sound.setProperty (key, limited, &editor.undo());

    repaint();
}

int SoundEditor::TrimField::naturalWidth() const
{
    // Measured with a wide sample text instead of the current value, so the name row does not
    // shift while the value changes. The 12 is the 6 px margin that paint leaves on each side.
    const auto sample = wholeSteps ? "-12.00 ST" : "-24.0 DB";
    return textWidth (captionFont (false), label + " ") + textWidth (captionFont (true), sample) + 12;
}

juce::String SoundEditor::TrimField::valueText() const
{
    const auto v = (double)value();

    if (!wholeSteps)
        return juce::String (v, 1) + " DB";

    const auto sign = v > 0.0 ? "+" : "";

    // Values within 0.001 of a whole number drop their decimals: 3 shows as "+3 ST", 2.5 as "+2.50
    // ST". The comparison with zero turns a negative zero into a plain one, which would otherwise
    // print as "-0".
    if (std::abs (v - std::round (v)) <= 0.001)
        return sign + juce::String::formatted ("%g", v == 0.0 ? 0.0 : v) + " ST";

    return sign + juce::String (v, 2) + " ST";
}

void SoundEditor::TrimField::mouseDown (const juce::MouseEvent&)
{
    editor.undo().beginNewTransaction (undoName());
    // mouseDrag works from this value and the whole distance since the press, so rounding in
    // setValue does not add up over a drag.
    pressValue = value();
}

void SoundEditor::TrimField::mouseDrag (const juce::MouseEvent& e)
{
    const auto& r = record();
    // Screen y grows downwards, so the sign is turned to make an upward drag raise the value.
    const auto d = (float)-e.getDistanceFromDragStartY();
    const auto fine = e.mods.isShiftDown();
    // The full range takes 150 px, or 600 px with Shift. With a range of 24, a drag of 75 px
    // changes the value by 12, or by 3 with Shift.
    auto delta = (r.maxValue - r.minValue) * d / (fine ? 600.0f : 150.0f);

    // Only the change is rounded, so a fraction set earlier survives: 1.25 dragged up by one step
    // gives 2.25.
    if (!fine && wholeSteps)
        delta = std::round (delta);

    setValue (pressValue + delta);
}

// Closes the drag's step, so the next edit cannot join it.
void SoundEditor::TrimField::mouseUp (const juce::MouseEvent&) { editor.undo().beginNewTransaction(); }

void SoundEditor::TrimField::mouseDoubleClick (const juce::MouseEvent&)
{
    editor.undo().beginNewTransaction (undoName());
    setValue (record().defaultValue);
    editor.undo().beginNewTransaction();
}

void SoundEditor::TrimField::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A purely sideways scroll has no vertical part and must not count as a downward notch.
    if (wheel.deltaY == 0.0f)
        return;

    // The notches of one visit of the pointer undo as one step.
    if (!wheelOpen)
    {
        editor.undo().beginNewTransaction (undoName());
        wheelOpen = true;
    }

    const auto& r = record();
    const auto fine = e.mods.isShiftDown();
    // Only the direction of the wheel counts, not its speed. Whole-step fields move by 1, or 0.01
    // with Shift; the others by 3% or 0.5% of the range. With a range of 48 that is 1.44, so a
    // field at 0 goes to 1.4 after setValue's rounding.
    const auto step = wholeSteps ? (fine ? 0.01f : 1.0f) : (r.maxValue - r.minValue) * (fine ? 0.005f : 0.03f);
    setValue (value() + (wheel.deltaY > 0.0f ? step : -step));
}

void SoundEditor::TrimField::mouseEnter (const juce::MouseEvent&) { repaint(); }

void SoundEditor::TrimField::mouseExit (const juce::MouseEvent&)
{
    // Leaving the field ends the wheel step that the first notch opened.
    if (wheelOpen)
    {
        wheelOpen = false;
        editor.undo().beginNewTransaction();
    }

    repaint();
}

void SoundEditor::TrimField::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (isMouseOver() ? tone (3) : tone (1));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (tone (5));
    // The half-pixel inset keeps the 1 px outline inside the bounds, where it is not clipped.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                            std::max (0.0f, bounds.getHeight() - 1.0f), 3.5f, 1.0f);

    const auto inner = std::max (0, getWidth() - 12);
    const auto labelFont = captionFont (false);
    const auto labelText = label + " ";
    // The label takes its room first and the value gets what is left, so in a narrow field the
    // value is squeezed before the label.
    const auto lw = std::min (inner, textWidth (labelFont, labelText));
    g.setColour (tone (6));
    g.setFont (labelFont);
    g.drawText (labelText, 6, 0, lw, getHeight(), juce::Justification::centredLeft, false);
    g.setFont (captionFont (true));
    g.drawText (valueText(), lw + 6, 0, inner - lw, getHeight(), juce::Justification::centredRight, false);
}

//==============================================================================
SoundEditor::TabHead::TabHead (SoundEditor& owner, int sectionIndex)
    : index (sectionIndex)
    , editor (owner)
{
}

void SoundEditor::TabHead::mouseDown (const juce::MouseEvent& e)
{
    if (klomui::isPopupClick (e))
    {
        // Only the filter tab has a parameter of its own for the menu. On the other tabs a popup
        // click does nothing, and on no tab does it switch sections.
        if (index == 2 && editor.onParamMenu)
            editor.onParamMenu (recordOf ("filterEnabled"), *this);
        return;
    }

    if (index != editor.openSection)
        editor.openSectionAt (index);
}

void SoundEditor::TabHead::mouseEnter (const juce::MouseEvent&) { repaint(); }

void SoundEditor::TabHead::mouseExit (const juce::MouseEvent&) { repaint(); }

void SoundEditor::TabHead::paint (juce::Graphics& g)
{
    static const juce::String titles[] = {"AMP", "PITCH", "FILTER"};
    const auto font = headFont();
    const auto text = klomui::paintSegment (g, index == editor.openSection, isMouseOver(), getLocalBounds().toFloat());
    g.setFont (font);
    g.setColour (text);

    if (index != 2)
    {
        g.drawText (titles[index], getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    // The dot is 7 px wide with a gap of 6 px, and dot and title are centred together. In a tab
    // 100 px wide with a 37 px title, the dot starts at 25 and the title at 38.
    const auto tw = textWidth (font, titles[2]);
    const auto x0 = (float)(getWidth() - (tw + 13)) / 2.0f;
    const auto dotY = (float)(getHeight() - 7) / 2.0f;

    if (editor.filterEnabled())
    {
        g.setColour (editor.tint);
        g.fillEllipse (x0, dotY, 7.0f, 7.0f);
    }
    else
    {
        // The ring is inset by half its stroke, so its outer edge covers the same 7 px as the
        // filled dot.
        g.setColour (text.withAlpha (std::min (1.0f, text.getFloatAlpha() * 0.6f)));
        g.drawEllipse (x0 + 0.5f, dotY + 0.5f, 6.0f, 6.0f, 1.0f);
    }

    g.setColour (text);
    g.drawText (titles[2], juce::Rectangle<float> (x0 + 13.0f, 0.0f, (float)tw, (float)getHeight()),
                juce::Justification::centredLeft, false);
}

//==============================================================================
SoundEditor::FilterSwitch::FilterSwitch (SoundEditor& owner)
    : editor (owner)
{
}

// The part that reacts to the mouse: the text, an 8 px gap and the 28 px pill, all at the right
// end. The rest of the component's width takes no clicks.
juce::Rectangle<int> SoundEditor::FilterSwitch::activeArea() const
{
    const auto width = std::min (getWidth(), textWidth (captionFont (false), enableFilterText) + 36);
    return {getWidth() - width, 0, width, getHeight()};
}

void SoundEditor::FilterSwitch::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (activeArea().contains (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                            : juce::MouseCursor::NormalCursor);
}

void SoundEditor::FilterSwitch::mouseEnter (const juce::MouseEvent&) { repaint(); }

void SoundEditor::FilterSwitch::mouseExit (const juce::MouseEvent&) { repaint(); }

void SoundEditor::FilterSwitch::mouseDown (const juce::MouseEvent& e)
{
    if (!activeArea().contains (e.getPosition()))
        return;

    if (klomui::isPopupClick (e))
    {
        if (editor.onParamMenu)
            editor.onParamMenu (recordOf ("filterEnabled"), *this);
        return;
    }

    if (!editor.sound.isValid())
        return;

    const auto on = editor.filterEnabled();
    auto& undo = editor.undo();
    undo.beginNewTransaction (on ? "Filter off" : "Filter on");
    editor.sound.setProperty ("filterEnabled", !on, &undo);
    undo.beginNewTransaction();

    // Switching on also opens the filter section, while switching off leaves the open section
    // alone. The section is plain editor state, so undo brings back the switch but not the
    // section.
    if (!on)
        editor.openSection = 2;

    editor.afterSectionChange();
}

void SoundEditor::FilterSwitch::paint (juce::Graphics& g)
{
    const auto on = editor.filterEnabled();
    const juce::Rectangle<float> pill ((float)(getWidth() - 28), (float)(getHeight() - 15) / 2.0f, 28.0f, 15.0f);
    g.setColour (on ? editor.tint : tone (0));
    g.fillRoundedRectangle (pill, 7.5f);
    g.setColour (editor.tint);
    g.drawRoundedRectangle (pill.reduced (0.75f), 6.75f, 1.5f);
    g.setColour (on ? tone (0) : tone (6));
    // The knob keeps 2 px from either end of the pill: 2 when off, and 28 - 11 - 2 = 15 when on.
    g.fillEllipse (pill.getX() + (on ? 15.0f : 2.0f), pill.getY() + 2.0f, 11.0f, 11.0f);

    g.setFont (captionFont (false));
    g.setColour (on || isMouseOver() ? tone (6) : tone (7));
    g.drawText (enableFilterText, 0, 0, std::max (0, getWidth() - 36), getHeight(), juce::Justification::centredRight,
                false);
}

//==============================================================================
SoundEditor::TypeSeg::TypeSeg (SoundEditor& owner)
    : editor (owner)
{
}

juce::Rectangle<int> SoundEditor::TypeSeg::segment (int i) const
{
    constexpr int n = 3;
    const auto inner = std::max (0, getWidth() - 4);
    // Three cells with 2 px between them inside a 2 px border; the last one takes the rounding
    // remainder. At a width of 204 the cells start at 2, 69 and 136 and are 65, 65 and 66 wide.
    const auto s = (inner - 2 * n + 2) / n;
    const auto x = 2 + i * (s + 2);
    const auto width = i == n - 1 ? inner - i * (s + 2) : s;
    return {x, 2, std::max (0, width), std::max (0, getHeight() - 4)};
}

// Uses the rectangles that paint draws, so clicks match what is seen. The border and the gaps give
// -1.
int SoundEditor::TypeSeg::segmentAt (juce::Point<int> p) const
{
    for (int i = 0; i < 3; ++i)
        if (segment (i).contains (p))
            return i;

    return -1;
}

void SoundEditor::TypeSeg::mouseMove (const juce::MouseEvent& e)
{
    const auto under = segmentAt (e.getPosition());
    setMouseCursor (under >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    // Repaints only when the pointer changes cells, not on every move.
    if (under != hovered)
    {
        hovered = under;
        repaint();
    }
}

void SoundEditor::TypeSeg::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void SoundEditor::TypeSeg::mouseDown (const juce::MouseEvent& e)
{
    if (klomui::isPopupClick (e))
    {
        if (editor.onParamMenu)
            editor.onParamMenu (recordOf ("filterType"), *this);
        return;
    }

    const auto chosen = segmentAt (e.getPosition());

    // Clicks between cells and on the current type leave here, so they add no undo step.
    if (chosen < 0 || chosen == editor.filterType())
        return;

    auto& undo = editor.undo();
    undo.beginNewTransaction ("Filter type");

    if (editor.sound.isValid())
        editor.sound.setProperty ("filterType", chosen, &undo);

    undo.beginNewTransaction();
    repaint();
}

void SoundEditor::TypeSeg::paint (juce::Graphics& g)
{
    g.setColour (tone (0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setFont (headFont());
    const auto current = editor.filterType();

    for (int i = 0; i < 3; ++i)
    {
        const auto cell = segment (i);
        // paintSegment draws the cell's background and returns the colour for the text on it, so
        // it has to run before drawText.
        g.setColour (klomui::paintSegment (g, i == current, i == hovered, cell.toFloat()));
        g.drawText (typeTexts[i], cell, juce::Justification::centred, false);
    }
}
