/*
 * Lets the picked instrument be played with the mouse: its pads are read from its file, drawn
 * fitted into a map area, and pressed or dragged to send audition notes, macro values and shake
 * notes. loadInstrument fills the pad list; a press runs padAt, pressPad and applyAxes, and a drag
 * adds applyShakes. pressedPad, heldNotes and the two trackers carry the gesture from event to
 * event. releaseAll ends it and must run before the pad list changes, while pressedPad still leads
 * to the note that is sounding.
 */
#include "plugin/editor/library/LibraryAuditionZone.h"

#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/IDs.h"
#include "plugin/model/placement/InstrumentFile.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "vq_touchfield/IDs.h"

#include <cmath>
#include <cstdlib>

namespace
{
namespace TF = vq_touchfield::IDs;

/** The number at the start of a text after any blanks; 0 without one, and for
    one that is not finite (it would pass the macro clamp as NaN). */
double leadingNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && std::isfinite (value) ? value : 0.0;
}

// In the default rounding mode halves go to the even neighbour: 62.5 becomes 62 and 63.5 becomes
// 64.
int roundHalfEven (double value) { return (int)std::nearbyint (value); }

// Gathers NOTE elements at any depth in tree order; one without a note property counts as note 0.
void collectNotes (const juce::ValueTree& tree, std::vector<int>& notes)
{
    for (const auto& child : tree)
    {
        if (child.hasType (TF::NOTE))
            notes.push_back ((int)child[TF::note]);

        collectNotes (child, notes);
    }
}

// Searches the whole subtree for SEND elements that drive a sampler macro from the pointer, and
// reads the range out of the text of the second argument. With "3" and "scale(x, 0, 127, 0, 1)"
// the axis gets macro 3, input 0 to 127, output 0 to 1 and curve 0. An element that does not fit
// this form is passed over without a report.
void collectAxes (const juce::ValueTree& node, std::vector<LibraryAuditionZone::Axis>& axes)
{
    if (node.hasType (TF::SEND) && node[TF::message].toString() == "set-sampler-macro")
    {
        const auto on = node[TF::on].toString();
        juce::Array<juce::ValueTree> args;

        // Arguments are counted among the ARG children alone, so other children do not shift their
        // positions.
        for (const auto& child : node)
            if (child.hasType (TF::ARG))
                args.add (child);

        if ((on == "ccx" || on == "ccy") && args.size() >= 2)
        {
            const int macro = args[0][TF::value].toString().getIntValue();
            const auto expression = args[1][TF::value].toString();
            const int open = expression.indexOfChar ('(');
            const int close = expression.lastIndexOfChar (')');

            if (macro >= 1 && expression.containsIgnoreCase ("scale") && open >= 0 && close > open)
            {
                // The first part, the scaled input, is not used: the axis comes from the element's
                // own ccx or ccy. Blanks after the commas are skipped by leadingNumber.
                const auto parts = juce::StringArray::fromTokens (expression.substring (open + 1, close), ",", {});

                if (parts.size() == 5 || parts.size() == 6)
                {
                    LibraryAuditionZone::Axis axis;
                    axis.onY = on == "ccy";
                    axis.macro = macro;
                    axis.inLow = leadingNumber (parts[1]);
                    axis.inHigh = leadingNumber (parts[2]);
                    axis.outLow = leadingNumber (parts[3]);
                    axis.outHigh = leadingNumber (parts[4]);
                    axis.curve = parts.size() == 6 ? leadingNumber (parts[5]) : 0.0;
                    axes.push_back (axis);
                }
            }
        }
    }

    for (const auto& child : node)
        collectAxes (child, axes);
}
} // namespace

//==============================================================================
LibraryAuditionZone::Grip::Grip()
{
    setTooltip ("Drag it onto the map");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The icon's tone depends on hovering and dragging, so each of these events has to repaint it.
void LibraryAuditionZone::Grip::mouseEnter (const juce::MouseEvent&) { repaint(); }
void LibraryAuditionZone::Grip::mouseExit (const juce::MouseEvent&) { repaint(); }
void LibraryAuditionZone::Grip::mouseUp (const juce::MouseEvent&) { repaint(); }

void LibraryAuditionZone::Grip::mouseDrag (const juce::MouseEvent& event)
{
    // Movement of up to 6 px still counts as a click. Past that, the callback runs for each
    // further drag event, not just the first.
    if (onDrag && juce::roundToInt (event.getDistanceFromDragStart()) > 6)
        onDrag (event);
}

void LibraryAuditionZone::Grip::paint (juce::Graphics& g)
{
    g.setColour (klomui::tone (isMouseOverOrDragging() ? 6 : 7));
    drawIcon (g, "grip", getLocalBounds().toFloat().reduced (2.0f));
}

//==============================================================================
LibraryAuditionZone::LibraryAuditionZone (LibraryPanel& ownerPanel)
    : owner (ownerPanel)
{
    colour = klomui::tone (8);

    // Both start hidden; loadInstrument shows the grip once a file has yielded a pad.
    addChildComponent (grip);
    addChildComponent (deleteOverlay);

    for (auto* button : {&previousButton, &nextButton})
    {
        button->getProperties().set (klomui::detail::id::role, 4);
        addAndMakeVisible (*button);
    }

    previousButton.getProperties().set (klomui::detail::id::chevron, -1);
    nextButton.getProperties().set (klomui::detail::id::chevron, 1);
    previousButton.setTooltip ("The previous instrument");
    nextButton.setTooltip ("The next instrument");
    previousButton.onClick = [this] { owner.stepPick (-1); };
    nextButton.onClick = [this] { owner.stepPick (1); };

    grip.onDrag = [this] (const juce::MouseEvent& event)
    {
        const auto* entry = owner.shownEntryOf (owner.picked);

        if (entry == nullptr)
            return;

        // The path is copied out first, so nothing after this relies on the entry pointer staying
        // valid while notes are released and the drag starts.
        const juce::File file (entry->file);
        releaseAll();
        owner.startInstrumentDrag (file, event);
    };
}

//==============================================================================
LibraryAuditionZone::Shake LibraryAuditionZone::shakeOf (const juce::ValueTree& pad, const juce::Identifier& shakeType)
{
    Shake shake;
    const auto node = pad.getChildWithName (TF::TOUCH).getChildWithName (shakeType);

    if (!node.isValid())
        return shake;

    shake.enabled = true;
    shake.threshold = node[TF::threshold].toString().getIntValue();
    collectNotes (node.getChildWithName (TF::UP), shake.upNotes);
    collectNotes (node.getChildWithName (TF::DOWN), shake.downNotes);
    return shake;
}

std::vector<LibraryAuditionZone::Axis> LibraryAuditionZone::axesOf (const juce::ValueTree& touch)
{
    std::vector<Axis> axes;

    if (touch.isValid())
        collectAxes (touch, axes);

    return axes;
}

// Scales the pointer value to a position t from 0 to 1, bends it by the curve and spreads it over
// the output range. With input 0 to 100, output 0 to 1 and pointer 50, curve 0 gives 0.5 (exponent
// 1) and curve 1 gives 0.0625 (exponent 4). Curves past -1 or 1 act like those limits. Either
// range may run backwards.
double LibraryAuditionZone::axisValue (const Axis& axis, int pointerValue)
{
    // An input range of no width would divide by zero below.
    if (axis.inHigh == axis.inLow)
        return axis.outLow;

    const double t = juce::jlimit (0.0, 1.0, ((double)pointerValue - axis.inLow) / (axis.inHigh - axis.inLow));
    const double exponent = axis.curve < -1.0 ? 0.25 : std::pow (2.0, 2.0 * std::min (1.0, axis.curve));
    return axis.outLow + (axis.outHigh - axis.outLow) * std::pow (t, exponent);
}

// A NOTE child with a note wins over the note on TOUCH itself. The result -1 marks a silent pad,
// which pressPad will not hold as pressed.
int LibraryAuditionZone::noteOf (const juce::ValueTree& pad)
{
    const auto touch = pad.getChildWithName (TF::TOUCH);

    if (!touch.isValid())
        return -1;

    const auto note = touch.getChildWithName (TF::NOTE);

    if (note.isValid() && note.hasProperty (TF::note))
        return (int)note[TF::note];

    return touch.hasProperty (TF::note) ? (int)touch[TF::note] : -1;
}

void LibraryAuditionZone::loadInstrument (const juce::File& file)
{
    releaseAll();
    pads.clear();
    bounds = {};

    const auto* entry = owner.entryOf (file);
    colour = entry != nullptr ? klom::library::instrumentDisplayColour (entry->colour) : klomui::tone (8);

    // A default File stands for no instrument: nothing is read.
    const auto contents = file != juce::File() ? klom::instrument_file::read (file) : klom::instrument_file::Contents();

    if (contents.ok)
    {
        for (const auto& node : contents.group)
        {
            if (!node.hasType (TF::PAD))
                continue;

            AuditionPad pad;
            pad.bounds = klom::library::padRectOf (node);
            pad.note = noteOf (node);
            pad.glyph = klom::library::padGlyphOf (node);
            pad.shakeX = shakeOf (node, TF::SHAKE_X);
            pad.shakeY = shakeOf (node, TF::SHAKE_Y);
            pad.axes = axesOf (node.getChildWithName (TF::TOUCH));
            // -1 stands for a pad that sets no grid; it is handed on as it is when the note
            // starts.
            pad.quantizeGrid = node.hasProperty (klom::IDs::quantizeGrid) ? (int)node[klom::IDs::quantizeGrid] : -1;
            klom::library::uniteWithPad (bounds, pad.bounds);
            pads.push_back (std::move (pad));
        }
    }

    grip.setVisible (!pads.empty());
    repaint();
}

//==============================================================================
void LibraryAuditionZone::startNote (int note, int grid) { owner.processor.startAudition (note, grid); }

void LibraryAuditionZone::stopNote (int note)
{
    // Skips numbers outside the MIDI range, such as the -1 of a silent pad.
    if (note >= 0 && note <= 127)
        owner.processor.auditionQueue.enqueue (juce::MidiMessage::noteOff (1, note, (juce::uint8)0));
}

// Stops the shake notes and the pressed pad's own note, which are kept separately. Calling it with
// nothing pressed or held does nothing, so callers need not check first.
void LibraryAuditionZone::releaseAll()
{
    for (const int note : heldNotes)
        stopNote (note);

    heldNotes.clear();

    if (pressedPad >= 0)
    {
        if (pressedPad < (int)pads.size())
            stopNote (pads[(size_t)pressedPad].note);

        pressedPad = -1;
        repaint();
    }
}

// Pixels per map unit, taken from the tighter direction so the pads keep their proportions. The
// result 0 means there is nothing to fit, and screenRectOf then returns an empty rectangle.
float LibraryAuditionZone::fitScale() const
{
    if (!(bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f))
        return 0.0f;

    return std::min (mapArea.getWidth() / bounds.getWidth(), mapArea.getHeight() / bounds.getHeight());
}

// Moves the pad from map units to pixels, with the whole instrument centred in the map area.
// Bounds of 0.4 x 0.1 in an area of 200 x 100 give a scale of 500 and a picture of 200 x 50,
// starting 25 px down; a pad 0.1 right of the bounds' left edge starts 50 px in.
juce::Rectangle<float> LibraryAuditionZone::screenRectOf (int padIndex) const
{
    const float s = fitScale();

    if (s <= 0.0f || padIndex < 0 || padIndex >= (int)pads.size())
        return {};

    const auto fitted =
        juce::Rectangle<float> (bounds.getWidth() * s, bounds.getHeight() * s).withCentre (mapArea.getCentre());
    const auto pad = pads[(size_t)padIndex].bounds;
    return {(pad.getX() - bounds.getX()) * s + fitted.getX(), (pad.getY() - bounds.getY()) * s + fitted.getY(),
            pad.getWidth() * s, pad.getHeight() * s};
}

// Where pads overlap, the earliest in the list is taken; -1 means the point lies on none.
int LibraryAuditionZone::padAt (juce::Point<int> position) const
{
    for (int i = 0; i < (int)pads.size(); ++i)
        if (screenRectOf (i).contains (position.toFloat()))
            return i;

    return -1;
}

void LibraryAuditionZone::pressPad (int padIndex)
{
    // Dragging inside one pad comes here for every event, and without this return it would restart
    // the note each time.
    if (padIndex == pressedPad)
        return;

    releaseAll();
    // Movement made on the previous pad must not count towards a shake on this one.
    xTracker = {};
    yTracker = {};

    if (padIndex >= 0 && padIndex < (int)pads.size() && pads[(size_t)padIndex].note >= 0)
    {
        pressedPad = padIndex;
        startNote (pads[(size_t)padIndex].note, pads[(size_t)padIndex].quantizeGrid);
        repaint();
    }
}

// Gives the position within the pressed pad as 0 to 127, with x growing to the right and y
// upwards; points outside the pad are held at the ends. For a pad 50 px tall starting at y = 100,
// a pointer at 100 gives 127, at 150 gives 0 and at 125 gives 63.5, rounded to 64.
juce::Point<int> LibraryAuditionZone::pointerValues (juce::Point<int> position) const
{
    const auto r = screenRectOf (pressedPad);

    if (!(r.getWidth() > 0.0f && r.getHeight() > 0.0f))
        return {};

    const int xv = juce::jlimit (0, 127, roundHalfEven (((double)position.x - r.getX()) * 127.0 / r.getWidth()));
    const int yv =
        juce::jlimit (0, 127, roundHalfEven (127.0 - ((double)position.y - r.getY()) * 127.0 / r.getHeight()));
    return {xv, yv};
}

void LibraryAuditionZone::applyAxes (juce::Point<int> position)
{
    // A pressedPad of 0 or more points into the current list, because loadInstrument and pressPad
    // go through releaseAll before changing either, so the list is indexed below without another
    // check.
    if (pressedPad < 0)
        return;

    const auto values = pointerValues (position);

    for (const auto& axis : pads[(size_t)pressedPad].axes)
        if (auto* engine = owner.processor.auditionEngine.get())
            engine->setMacro (axis.macro, (float)axisValue (axis, axis.onY ? values.y : values.x));
}

// Swaps the sounding shake notes for new ones. They have no end of their own: they sound until the
// next shake or releaseAll stops them, and an empty list just silences the earlier ones.
void LibraryAuditionZone::fire (const std::vector<int>& notes, int grid)
{
    for (const int note : heldNotes)
        stopNote (note);

    heldNotes = notes;

    for (const int note : heldNotes)
        startNote (note, grid);
}

// Fires when the pointer has moved by more than the threshold against its last direction. With
// threshold 10 and the values 60, 65, 71, 80, 72, 69, the first only sets the start, 71 fires the
// up notes (11 from 60), 80 moves the turning point, 72 is too close and 69 fires the down notes
// (11 below 80).
void LibraryAuditionZone::track (Tracker& tracker, const Shake& shake, int value, int grid)
{
    if (tracker.last == -1)
    {
        tracker.last = value;
        return;
    }

    const int d = value - tracker.last;

    if (d > 0)
    {
        // While the direction holds, last follows the pointer, so a reversal is measured from the
        // farthest point reached.
        if (tracker.direction == 1)
            tracker.last = value;
        else if (d > shake.threshold)
        {
            tracker.last = value;
            tracker.direction = 1;
            fire (shake.upNotes, grid);
        }
    }
    else if (d < 0)
    {
        if (tracker.direction == -1)
            tracker.last = value;
        else if (d < -shake.threshold)
        {
            tracker.last = value;
            tracker.direction = -1;
            fire (shake.downNotes, grid);
        }
    }
}

// Runs for drags and not for the press itself. Each axis has its own tracker, but both share
// heldNotes, so a shake on one axis ends the notes of the other.
void LibraryAuditionZone::applyShakes (juce::Point<int> position)
{
    if (pressedPad < 0)
        return;

    const auto values = pointerValues (position);
    const auto pad = pads[(size_t)pressedPad];

    if (pad.shakeX.enabled)
        track (xTracker, pad.shakeX, values.x, pad.quantizeGrid);

    if (pad.shakeY.enabled)
        track (yTracker, pad.shakeY, values.y, pad.quantizeGrid);
}

//==============================================================================
void LibraryAuditionZone::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    // pressPad comes first because applyAxes works on the pad it has just made the pressed one.
    pressPad (padAt (position));
    applyAxes (position);
}

void LibraryAuditionZone::mouseDrag (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();

    // The component goes on receiving drag events after the pointer has left it, so the notes are
    // stopped here; coming back onto a pad presses it anew.
    if (position.x < 0 || position.y < 0 || position.x >= getWidth() || position.y >= getHeight())
    {
        releaseAll();
        return;
    }

    pressPad (padAt (position));
    applyAxes (position);
    applyShakes (position);
}

void LibraryAuditionZone::mouseUp (const juce::MouseEvent&) { releaseAll(); }

//==============================================================================
juce::String LibraryAuditionZone::titleText() const
{
    const auto* entry = owner.shownEntryOf (owner.picked);
    return entry != nullptr ? owner.displayNameFor (*entry) : juce::String ("Pick an instrument to hear it");
}

juce::TextLayout LibraryAuditionZone::titleLayout (juce::Rectangle<int> area) const
{
    return klomui::wholeTextLayout (titleText(), {klomui::font (2, true), klomui::font (3, true)}, klomui::tone (8),
                                    area.toFloat(), juce::Justification::centred);
}

// Line breaks and tabs become blanks, one for one, because the type is painted on a single line.
juce::String LibraryAuditionZone::typeText() const
{
    const auto* entry = owner.shownEntryOf (owner.picked);
    return entry != nullptr ? entry->type.replaceCharacters ("\r\n\t", "   ").trim().toUpperCase() : juce::String();
}

juce::String LibraryAuditionZone::mapText() const
{
    if (!pads.empty())
        return {};

    return owner.shownEntryOf (owner.picked) != nullptr ? "Touch a pad to hear it" : "Pick one below";
}

void LibraryAuditionZone::paint (juce::Graphics& g)
{
    const auto h = (float)getHeight();
    g.setGradientFill (juce::ColourGradient (klomui::tone (2).interpolatedWith (colour, 0.16f), 0.0f, 0.0f,
                                             klomui::tone (2), 0.0f, h, false));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    g.setColour (klomui::tone (0));
    g.fillRoundedRectangle (mapBackground, 6.0f);

    const bool hasPick = owner.shownEntryOf (owner.picked) != nullptr;
    // A copy, since the type line cuts up to 13 px off its bottom and the title gets what is left.
    auto nameArea = headerArea;
    const auto type = typeText();

    if (type.isNotEmpty())
    {
        const auto typeArea = nameArea.removeFromBottom (juce::jmin (13, nameArea.getHeight()));
        auto font = klomui::font (3, false);
        font.setExtraKerningFactor (0.06f);
        g.setFont (font);
        g.setColour (klomui::tone (8));
        g.drawText (type, typeArea, juce::Justification::centred, true);
    }

    if (hasPick)
    {
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (2, true));
        g.drawText (titleText(), nameArea, juce::Justification::centred, true);
    }
    else
    {
        // The prompt is a sentence: it shows whole, on two smaller lines
        // when one line of the title's own size is too narrow.
        titleLayout (nameArea).draw (g, nameArea.toFloat());
    }

    const float s = fitScale();

    for (int i = 0; i < (int)pads.size(); ++i)
    {
        const auto screen = screenRectOf (i);
        // Drawn 1 px smaller on every side than the area that reacts to the mouse, so touching
        // pads have separate outlines.
        const auto r = juce::Rectangle<float> (screen.getX() + 1.0f, screen.getY() + 1.0f,
                                               std::max (0.0f, screen.getWidth() - 2.0f),
                                               std::max (0.0f, screen.getHeight() - 2.0f));
        const bool pressed = i == pressedPad;
        g.setColour (colour.withAlpha ((juce::uint8) (pressed ? 0x80 : 0x38)));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (colour.withAlpha ((juce::uint8) (pressed ? 255 : 230)));
        g.drawRoundedRectangle (r, 2.0f, pressed ? 2.0f : 1.0f);

        if (r.getWidth() > 0.0f)
            klom::library::drawPadGlyph (g, colour, pads[(size_t)i].glyph, r, s);
    }

    if (pads.empty())
    {
        g.setColour (klomui::tone (8));
        g.setFont (klomui::font (2, false));
        g.drawText (mapText(), mapArea.toNearestInt(), juce::Justification::centred, true);
    }
}

// Shares out the space inside an 8 px margin, each part taking at most what is left, so small
// sizes give empty areas and not negative ones. At 200 x 150 the header is 132 x 30 at (34, 8),
// the map background 184 x 96 at (8, 46) and the pads' area 168 x 80 at (16, 54).
void LibraryAuditionZone::resized()
{
    const int w = getWidth(), h = getHeight();
    const int W = juce::jmax (0, w - 16), H = juce::jmax (0, h - 16);
    const int a = juce::jmin (30, H);
    const int r = H - a;
    const int g = juce::jmin (8, r);
    const int c = juce::jmin (22, W);
    const int c2 = juce::jmin (22, W - c);

    // The buttons keep their 22 px size; when there is less room than that, they are centred on
    // the narrower slot and reach past it.
    previousButton.setBounds (8 - (22 - c) / 2, 8 + (a - 22) / 2, 22, 22);
    nextButton.setBounds (8 + W - c2 - (22 - c2) / 2, 8 + (a - 22) / 2, 22, 22);
    headerArea = {c + 12, 8, juce::jmax (0, W - c - c2 - 8), a};
    mapBackground = juce::Rectangle<int> (8, 8 + a + g, W, r - g).toFloat();
    mapArea = juce::Rectangle<int> (16, 16 + a + g, juce::jmax (0, W - 16), juce::jmax (0, r - g - 16)).toFloat();
    // Puts the grip in the top right corner of the map background, 2 px in from both edges.
    grip.setBounds (W - 14, a + g + 10, 20, 20);
    deleteOverlay.setBounds (0, 0, w, h);
}
