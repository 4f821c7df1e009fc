// The sound editor's envelope graph: the open section's envelope drawn with
// the sampler's own stage shapes, corner and curve drags written to the SOUND,
// and the playing voices' positions.

#include "plugin/editor/sound_editing/SoundEditor.h"

#include "plugin/engine/voice/KlomSamplerVoice.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace params = klom::sampler_params;
using Graph = SoundEditor::EnvGraph;
using klomui::tone;

namespace
{
// The position in this list is the envelope's index for isEnvelopeTriggered and for the voices'
// envelope arrays, so the order has to match both.
const char* const envelopeNames[] = {"gain", "pitch", "filter"};
// The index is the stage number used for corners, stage starts and drags. The name is joined to
// the envelope prefix to form property keys such as gainAttack.
const char* const stageNames[] = {"Attack", "Decay", "Hold", "Release"};
constexpr double timeScale = 0.973236;
// Tied to the index 12 in handleAt and paint: of the points 0 to 24, number 12 is phase 0.5, where
// the curve handle sits.
constexpr int pointsPerCurve = 25;

/** The level reached at phase f of a stage of curve c, as the sampler shapes
    it: f^(2^(-2c)) in the attack, f^(2^(2c)) in the decay and release. */
double shaped (double f, double c, bool attack)
{
    if (c == 0.0)
        return f;

    // A positive c bulges each curve upwards. At f = 0.5 and c = 0.5 the attack reaches 0.5^0.5 =
    // 0.71, while a decay reaches 0.5^2 = 0.25, a quarter of its way down.
    return std::pow (f, std::pow (2.0, attack ? -2.0 * c : 2.0 * c));
}

// Measures to the segment itself, not to the endless line through it, so a point past an end is
// measured to that end.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    juce::Point<float> nearest;
    return juce::Line<float> (a, b).getDistanceFromPoint (p, nearest);
}

// Halves go away from zero on both sides: 0.125 gives 0.13 and -0.125 gives -0.13.
double roundToHundredths (double v) { return (v < 0.0 ? -1.0 : 1.0) * std::floor (std::abs (v) * 100.0 + 0.5) / 100.0; }
} // namespace

Graph::EnvGraph (SoundEditor& owner)
    : editor (owner)
{
    startTimer (33);
}

Graph::~EnvGraph() { stopTimer(); }

// Maps ms to x in a 320 x 200 reference space whose plot runs from 14 to 306. The law t / (220 +
// t) spreads short times and squeezes long ones: 0 ms lies at 14, 220 ms at about 164 and 8000 ms
// at about 306. Longer sums pass 306 but stay below 315, still inside the reference width.
double Graph::xOfTime (double ms)
{
    const auto t = std::max (0.0, ms);
    return 14.0 + 292.0 * (t / (220.0 + t)) / timeScale;
}

// Inverse of xOfTime within the plot. Clamping u holds v at or below 0.973236, so 1 - v cannot
// reach 0 and the longest time returned is about 8000 ms.
double Graph::timeAtX (double x)
{
    const auto u = juce::jlimit (0.0, 1.0, (x - 14.0) / 292.0);
    const auto v = timeScale * u;
    return 220.0 * v / (1.0 - v);
}

juce::ValueTree Graph::soundNode() const { return editor.sound; }

// Gives -1 for a prefix not in the list; shape then treats the envelope as not triggered, and
// pollVoices clamps the index to 0.
int Graph::envelopeIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (envelopePrefix == envelopeNames[i])
            return i;

    return -1;
}

// Gives the value to draw: the stored property with the editor's modulation offset for the same
// key applied. The fallback argument matters only for a key without a parameter record.
double Graph::displayed (const juce::String& name, double fallback) const
{
    const auto key = envelopePrefix + name;
    const auto* record = params::findParam (key);

    // Absent values read as the parameter's default, as the sampler plays them.
    if (record != nullptr)
        fallback = record->defaultValue;

    const auto sound = soundNode();
    const auto value = sound.isValid() ? (double)sound.getProperty (juce::Identifier (key), fallback) : fallback;
    const auto offset = editor.modulationOffsets.find (key);

    if (record != nullptr && offset != editor.modulationOffsets.end() && offset->second != 0.0f)
        return params::modulate (*record, (float)value, offset->second);

    return value;
}

// Counterpart of displayed for writing: takes the offset back out of a dragged value, in
// normalised positions. Position 0.7 with an offset of 0.2 is stored as 0.5; position 0.1 would
// fall below 0 and is stored as the parameter's minimum.
double Graph::storedFor (const juce::String& key, double v) const
{
    const auto* record = params::findParam (key);
    const auto offset = editor.modulationOffsets.find (key);

    if (record == nullptr || offset == editor.modulationOffsets.end() || offset->second == 0.0f)
        return v;

    const auto p = juce::jlimit (0.0, 1.0, (double)params::positionOf (*record, (float)v) - offset->second);
    return p == 0.0 ? record->minValue : params::valueAt (*record, (float)p);
}

// Works out, in reference coordinates, what drawing, hit tests and drags share: corner n is where
// stage n ends. It is built from the current properties on each call, so a copy goes stale after a
// write.
Graph::Shape Graph::shape() const
{
    Shape s;
    const auto index = envelopeIndex();
    s.triggered = index >= 0 && editor.isEnvelopeTriggered (index);

    // Lengths are added up to end times, with negatives taken as 0 so that corners cannot run
    // backwards. Attack 1, decay 100, hold 0 and release 100 ms end at 1, 101, 101 and 201 ms.
    const auto a = std::max (displayed ("Attack", 1.0), 0.0);
    const auto b = a + std::max (displayed ("Decay", 100.0), 0.0);
    const auto hold = s.triggered ? std::max (displayed ("Hold", 0.0), 0.0) : 0.0;
    const auto h = b + hold;
    const auto r = h + std::max (displayed ("Release", 100.0), 0.0);

    // Sustain is kept as a position in its parameter range, not as the raw value, so it serves
    // directly as a level: 0.5 is drawn at y = 164 - 76 = 88.
    if (const auto* sustain = params::findParam (envelopePrefix + "Sustain"); sustain != nullptr)
        s.sustain = params::positionOf (*sustain, (float)displayed ("Sustain", sustain->defaultValue));

    // Without a hold there is no slope to draw, and the release has to start from the sustain
    // level.
    s.tilt = hold > 0.0 ? displayed ("HoldTilt", 0.0) : 0.0;
    s.holdEnd = juce::jlimit (0.0, 1.0, s.sustain + s.tilt);
    const auto holdY = s.sustain + s.tilt < 0.0 ? 164.0 : 164.0 - 152.0 * std::min (1.0, s.sustain + s.tilt);

    s.corner[0] = {xOfTime (a), 12.0};
    s.corner[1] = {xOfTime (b), 164.0 - 152.0 * s.sustain};
    s.corner[2] = {xOfTime (h), holdY};
    s.corner[3] = {xOfTime (r), 164.0};
    s.stageStart[0] = 0.0;
    s.stageStart[1] = a;
    s.stageStart[2] = b;
    s.stageStart[3] = h;

    const auto sound = soundNode();

    // Three curves for four stages: the hold is a straight line, so index 2 stands for Release,
    // which is stage 3.
    for (int k = 0; k < 3; ++k)
    {
        const auto key = envelopePrefix + stageNames[k == 2 ? 3 : k] + "Curve";
        s.curve[k] = juce::jlimit (-1.0, 1.0, (double)sound.getProperty (juce::Identifier (key), 0.0));
    }

    return s;
}

juce::Point<float> Graph::toPixels (juce::Point<double> reference) const
{
    return {(float)(reference.x / 320.0 * getWidth()), (float)(reference.y / 200.0 * getHeight())};
}

// Returns the attack, decay and release curves in pixels, rebuilt when the shape or the size has
// changed. The reference is to a member that a later call can rewrite.
const std::array<std::vector<juce::Point<float>>, 3>& Graph::polylines()
{
    const auto s = shape();
    // Each value the points depend on has to be in this key; one left out would keep old curves on
    // screen after it changes.
    const std::array<double, 13> key{s.corner[0].x,
                                     s.corner[1].x,
                                     s.corner[2].x,
                                     s.corner[3].x,
                                     s.sustain,
                                     s.holdEnd,
                                     s.curve[0],
                                     s.curve[1],
                                     s.curve[2],
                                     s.tilt,
                                     (double)getWidth(),
                                     (double)getHeight(),
                                     s.triggered ? 1.0 : 0.0};

    if (linesValid && key == linesKey)
        return lines;

    // The release starts at corner 2, not corner 1, which leaves out the hold; paint bridges that
    // gap with a straight line.
    const double starts[] = {14.0, s.corner[0].x, s.corner[2].x};
    const double ends[] = {s.corner[0].x, s.corner[1].x, s.corner[3].x};

    for (int k = 0; k < 3; ++k)
    {
        auto& line = lines[(size_t)k];
        line.clear();

        for (int i = 0; i < pointsPerCurve; ++i)
        {
            const auto f = i / (double)(pointsPerCurve - 1);
            const auto g = shaped (f, s.curve[k], k == 0);
            // The attack climbs from 0 to 1, the decay falls from 1 to sustain, the release from
            // the hold's end to 0. Halfway through a straight decay to 0.6 the level is 1 - 0.5 *
            // 0.4 = 0.8, at y = 42.4.
            const auto level = k == 0 ? g : k == 1 ? 1.0 - g * (1.0 - s.sustain) : (1.0 - g) * s.holdEnd;
            line.push_back (toPixels ({starts[k] + f * (ends[k] - starts[k]), 164.0 - 152.0 * level}));
        }
    }

    linesKey = key;
    linesValid = true;
    return lines;
}

//==============================================================================
int Graph::pointAt (juce::Point<float> p) const
{
    const auto s = shape();
    int best = -1;
    auto nearest = 12.0f;

    for (int n = 0; n < 4; ++n)
    {
        // When not triggered, corner 2 lies exactly on corner 1 and would win the tie below,
        // taking over the decay corner's drags.
        if (n == 2 && !s.triggered)
            continue;

        // Ties go to the later corner, so a triggered hold of length 0, which shares its spot with
        // the decay corner, can still be pulled open.
        if (const auto d = p.getDistanceFrom (toPixels (s.corner[n])); d <= nearest)
        {
            nearest = d;
            best = n;
        }
    }

    return best;
}

// Returns a stage number (0, 1 or 3), or -1 when no curve is closer than 7 px. The cast is needed
// because polylines may refresh its cache.
int Graph::curveAt (juce::Point<float> p) const
{
    auto& self = const_cast<Graph&> (*this);
    const auto& all = self.polylines();
    const int stages[] = {0, 1, 3};
    int best = -1;
    auto nearest = 7.0f;

    for (int k = 0; k < 3; ++k)
    {
        const auto& line = all[(size_t)k];

        for (size_t i = 1; i < line.size(); ++i)
        {
            if (const auto d = distanceToSegment (p, line[i - 1], line[i]); d < nearest)
            {
                nearest = d;
                best = stages[k];
            }
        }
    }

    return best;
}

// Returns the stage of the nearest mid-curve handle within 9 px, else -1. Equal distances go to
// the release first, then to the decay.
int Graph::handleAt (juce::Point<float> p) const
{
    auto& self = const_cast<Graph&> (*this);
    const auto& all = self.polylines();
    const auto d0 = p.getDistanceFrom (all[0][12]);
    const auto d1 = p.getDistanceFrom (all[1][12]);
    const auto d3 = p.getDistanceFrom (all[2][12]);
    const auto m = std::min (d0, 9.0f);

    if (d3 <= std::min (m, d1))
        return 3;

    if (d1 <= m)
        return 1;

    return d0 <= 9.0f ? 0 : -1;
}

//==============================================================================
void Graph::write (const juce::String& key, double value)
{
    auto sound = soundNode();

    if (params::findParam (key) == nullptr || !sound.isValid())
        return;

    // Joins the undo transaction opened in mouseDown, so a whole drag is undone in one step.
    sound.setProperty (juce::Identifier (key), value, &editor.undo());
    editor.refreshParameter (key);
}

void Graph::writeSmall (const juce::String& name, double value, double limited)
{
    auto sound = soundNode();

    if (!sound.isValid())
        return;

    // Values close to 0 are taken as 0: the property goes, and the stage is straight again.
    const juce::Identifier key (envelopePrefix + name);
    const auto rounded = roundToHundredths (limited);

    // The raw value decides on removal, while the limited and rounded one is stored: 0.029 removes
    // the property, 0.034 is kept as 0.03.
    if (std::abs (value) < 0.03 || rounded == 0.0)
        sound.removeProperty (key, &editor.undo());
    else
        sound.setProperty (key, rounded, &editor.undo());

    editor.refreshParameter (key.toString());
    repaint();
}

void Graph::setCurve (int stage, double c)
{
    writeSmall (juce::String (stageNames[stage]) + "Curve", c, juce::jlimit (-1.0, 1.0, c));
}

void Graph::setHoldTilt (double t)
{
    const auto s = shape().sustain;
    // Keeps sustain plus tilt within 0 to 1: with sustain at 0.7 the tilt may run from -0.7 to
    // 0.3.
    const auto limited = juce::jlimit (-s, 1.0 - s, t);
    writeSmall ("HoldTilt", limited, limited);
}

// Inverse of the y mapping in shape, clamped to 0 to 1: in a graph 200 px high, y = 88 gives (164
// - 88) / 152 = 0.5. The height must not be 0, which mouseDrag checks first.
double Graph::levelAtMouse (float y) const
{
    return juce::jlimit (0.0, 1.0, ((double)y / getHeight() * -200.0 + 164.0) / 152.0);
}

//==============================================================================
void Graph::mouseMove (const juce::MouseEvent& event)
{
    const auto p = event.position;
    const auto curve = curveAt (p);

    if (curve != hoveredCurve)
    {
        hoveredCurve = curve;
        repaint();
    }

    const auto previous = hoveredPoint;

    // Follows the choice in mouseDown: Shift near a curve, or a handle with no corner in reach,
    // means a vertical curve drag, so no corner is highlighted.
    if ((hoveredCurve >= 0 && event.mods.isShiftDown()) || (pointAt (p) < 0 && handleAt (p) >= 0))
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        hoveredPoint = -1;
    }
    else
    {
        hoveredPoint = pointAt (p);
        // Corners 1 and 2 set a level as well as a time; corners 0 and 3 move in time alone.
        setMouseCursor (hoveredPoint == 1 || hoveredPoint == 2 ? juce::MouseCursor::UpDownLeftRightResizeCursor
                        : hoveredPoint >= 0                    ? juce::MouseCursor::LeftRightResizeCursor
                                                               : juce::MouseCursor::NormalCursor);
    }

    if (hoveredPoint != previous)
        repaint();
}

void Graph::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPoint >= 0 || hoveredCurve >= 0)
    {
        hoveredPoint = hoveredCurve = -1;
        repaint();
    }
}

void Graph::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.position;
    draggedCurve = -1;

    // Shift grabs a curve anywhere along its length, even near a corner. Without a curve grabbed
    // that way, corners win over handles.
    if (event.mods.isShiftDown())
    {
        draggedCurve = curveAt (p);
        curveGrabbedByHandle = false;
    }

    if (draggedCurve < 0 && pointAt (p) < 0)
    {
        draggedCurve = handleAt (p);
        curveGrabbedByHandle = draggedCurve >= 0;
    }

    if (draggedCurve >= 0)
    {
        const juce::Identifier key (envelopePrefix + stageNames[draggedCurve] + "Curve");
        // The Shift drag adds the mouse movement to this value; a handle drag works from the mouse
        // position instead and does not read it.
        curveAtDragStart = (float)soundNode().getProperty (key, 0.0);
        editor.undo().beginNewTransaction ("Envelope curve");
        draggedPoint = -1;
        return;
    }

    draggedPoint = pointAt (p);

    if (draggedPoint >= 0)
        editor.undo().beginNewTransaction ("Sound envelope");
}

void Graph::mouseDrag (const juce::MouseEvent& event)
{
    if (!soundNode().isValid() || getHeight() <= 0 || getWidth() <= 0)
        return;

    const auto s = shape();

    if (draggedCurve >= 0)
    {
        double c;

        if (curveGrabbedByHandle)
        {
            // Solves for the bend that puts the curve's middle point at the mouse's height. w is
            // what shaped has to return at f = 0.5, found by turning round the level formulas in
            // polylines.
            const auto v = levelAtMouse (event.position.y);
            double w;

            if (draggedCurve == 0)
            {
                w = v;
            }
            else if (draggedCurve == 1)
            {
                const auto span = (s.corner[1].y - 12.0) / 152.0;

                // A decay to almost full sustain is flat: no bend would move its middle, and the
                // division would grow without bound. The release has the same test for a hold that
                // ends near 0.
                if (span < 0.02)
                    return;

                w = (1.0 - v) / span;
            }
            else
            {
                const auto end = 1.0 - (s.corner[2].y - 12.0) / 152.0;

                if (end < 0.02)
                    return;

                w = 1.0 - v / end;
            }

            // The limits keep both logarithms finite. From w = 0.5^(4^c) follows c = log4(-log2
            // w): w = 0.5 gives 0 and w = 0.25 gives log4(2) = 0.5. The attack has the opposite
            // sign in its exponent, hence the negation below.
            w = juce::jlimit (0.02, 0.98, w);
            c = std::log (-std::log2 (w)) / std::log (4.0);

            if (draggedCurve == 0)
                c = -c;
        }
        else
        {
            // Moving up by 35% of the height adds 1: in a graph 200 px high, 35 px up from 0.2
            // gives 0.7.
            c = std::round (event.position.y - event.mouseDownPosition.y) / (getHeight() * -0.35) + curveAtDragStart;
        }

        setCurve (draggedCurve, c);
        return;
    }

    if (draggedPoint < 0)
        return;

    const auto n = draggedPoint;
    const auto key = envelopePrefix + stageNames[n];

    if (const auto* record = params::findParam (key); record != nullptr)
    {
        // The mouse gives a time from the envelope's start, so the stage's own start is taken off:
        // a decay corner at 150 ms after a 50 ms attack means a decay of 100 ms. Later corners
        // move along, since their times are sums.
        const auto t = juce::jlimit ((double)record->minValue, (double)record->maxValue,
                                     timeAtX (event.position.x / getWidth() * 320.0) - s.stageStart[n]);
        write (key, juce::jlimit ((double)record->minValue, (double)record->maxValue, storedFor (key, t)));
    }

    // The height of corner 1 sets the sustain, that of corner 2 the tilt relative to the sustain.
    if (n == 1 || n == 2)
    {
        if (const auto* sustain = params::findParam (envelopePrefix + "Sustain"); sustain != nullptr)
        {
            const auto v = levelAtMouse (event.position.y);

            if (n == 1 || !s.triggered)
                write (sustain->key, storedFor (sustain->key, params::valueAt (*sustain, (float)v)));
            else
                setHoldTilt (v - s.sustain);
        }
    }

    repaint();
}

void Graph::mouseUp (const juce::MouseEvent&)
{
    // Closes the drag's undo step, so that later edits do not merge into it.
    if (draggedPoint >= 0 || draggedCurve >= 0)
        editor.undo().beginNewTransaction ("");

    draggedPoint = draggedCurve = -1;
    repaint();
}

void Graph::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (pointAt (event.position) >= 0 || !soundNode().isValid())
        return;

    const auto k = curveAt (event.position);

    if (k < 0)
        return;

    const juce::Identifier key (envelopePrefix + stageNames[k] + "Curve");

    // A curve that is already straight leaves here, before an undo transaction is opened for
    // nothing.
    if ((double)soundNode().getProperty (key, 0.0) == 0.0)
        return;

    editor.undo().beginNewTransaction ("Straighten envelope");
    setCurve (k, 0.0);
    editor.undo().beginNewTransaction ("");
}

//==============================================================================
void Graph::timerCallback()
{
    if (isShowing())
        pollVoices();
}

void Graph::pollVoices()
{
    std::vector<VoiceMarker> found;
    const auto index = juce::jlimit (0, 2, envelopeIndex());

    if (playingNote >= 0 && soundSourceId.isNotEmpty())
    {
        auto& processor = editor.processor;
        // Held through the voice loop as well as the lookup, because the engine found in the map
        // is still used there.
        const std::scoped_lock hold (processor.enginesLock);

        if (const auto engine = processor.engines.find (soundSourceId);
            engine != processor.engines.end() && engine->second != nullptr)
        {
            // The voice list is read under the synthesiser lock; each voice's
            // published envelope state is atomic and read without it.
            for (const auto& glance : engine->second->glanceAtVoices())
            {
                if (glance.voice == nullptr || !glance.active || glance.playingNote != playingNote)
                    continue;

                const auto stage = glance.voice->envelopeStage[index].load (std::memory_order_relaxed);

                if (stage >= 0)
                    found.push_back ({stage, glance.voice->envelopeProgress[index].load (std::memory_order_relaxed),
                                      glance.voice->envelopeLevel[index].load (std::memory_order_relaxed)});
            }
        }
    }

    // Compares with the markers last accepted, not with the last poll, so changes below 0.002 add
    // up until they cause a repaint. The sizes come first because std::equal reads as many
    // voiceMarkers as found has.
    const auto same = found.size() == voiceMarkers.size() &&
                      std::equal (found.begin(), found.end(), voiceMarkers.begin(),
                                  [] (const VoiceMarker& a, const VoiceMarker& b) {
                                      return a.stage == b.stage && std::abs (a.phase - b.phase) < 0.002f &&
                                             std::abs (a.level - b.level) < 0.002f;
                                  });

    if (same)
        return;

    voiceMarkers = std::move (found);
    repaint();
}

//==============================================================================
void Graph::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto accent = editor.tint;

    g.setColour (tone (0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // These fractions are the reference plot's edges: 0.04375 * 320 = 14, 0.95625 * 320 = 306,
    // 0.06 * 200 = 12 and 0.82 * 200 = 164. The four grid lines fall on levels 1, 0.75, 0.5 and
    // 0.25.
    const auto left = 0.04375f * w, right = 0.95625f * w;
    g.setColour (tone (5));

    for (auto level : {0.06f, 0.25f, 0.44f, 0.63f})
        g.fillRect (left, std::round (h * level), right - left, 1.0f);

    const auto baseline = tone (5).brighter (0.25f);
    g.setColour (baseline);
    g.fillRect (left, std::round (0.82f * h), right - left, 1.0f);

    const auto s = shape();
    const auto& curves = polylines();

    for (int n = 0; n < 3; ++n)
    {
        const auto x = toPixels (s.corner[n]).x;

        if (0.82f * h - 0.06f * h >= 0.1f)
        {
            const float dashes[] = {3.0f, 4.0f};
            g.drawDashedLine ({x, 0.06f * h, x, 0.82f * h}, dashes, 2, 1.0f);
        }
    }

    juce::Path path;
    path.startNewSubPath (left, 0.82f * h);

    for (const auto& point : curves[0])
        path.lineTo (point);

    for (const auto& point : curves[1])
        path.lineTo (point);

    // Draws the hold stage; with no hold this is the point where the decay ended and adds no
    // length.
    path.lineTo (toPixels (s.corner[2]));

    for (const auto& point : curves[2])
        path.lineTo (point);

    // The fill uses a closed copy, so the stroke of the open path draws no line along the bottom.
    auto filled = path;
    filled.closeSubPath();
    g.setColour (accent.withAlpha ((juce::uint8)0x1F));
    g.fillPath (filled);
    g.setColour (accent);
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto disc = [&g] (juce::Point<float> centre, float diameter, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    };

    for (int n = 0; n < 4; ++n)
    {
        const auto centre = toPixels (s.corner[n]);

        if (n == hoveredPoint || n == draggedPoint)
            disc (centre, 24.0f, juce::Colours::white.withAlpha ((juce::uint8)0x1A));

        disc (centre, 9.0f, tone (0));
        disc (centre, 6.0f, accent);
    }

    const int stages[] = {0, 1, 3};

    for (int k = 0; k < 3; ++k)
    {
        const auto centre = curves[(size_t)k][12];
        auto factor = 1.0f;

        // During a drag the hover state is ignored, so the dragged handle stays bright when the
        // pointer is off its curve.
        if (draggedCurve >= 0)
            factor = draggedCurve == stages[k] ? 1.0f : 0.4f;
        else
            factor = hoveredCurve == stages[k] ? 1.0f : 0.4f;

        if (draggedCurve == stages[k])
            disc (centre, 24.0f, juce::Colours::white.withAlpha ((juce::uint8)0x1A));

        juce::Path square;
        square.addPolygon (centre, 4, 6.5f, 0.0f);
        g.setColour (tone (0));
        g.fillPath (square);
        g.setColour (accent.withMultipliedAlpha (factor));
        g.strokePath (square, juce::PathStrokeType (1.5f));
    }

    const double bounds[] = {14.0, s.corner[0].x, s.corner[1].x, s.corner[2].x, s.corner[3].x};

    for (const auto& marker : voiceMarkers)
    {
        const auto stage = juce::jlimit (0, 3, marker.stage);
        // The phase is spread evenly over the stage's width, as polylines spreads its points, so a
        // marker at phase 0.5 has the same x as the stage's curve handle.
        const auto x = bounds[stage] + marker.phase * (bounds[stage + 1] - bounds[stage]);
        const auto y = marker.level > 1.0f   ? 0.06f * h
                       : marker.level < 0.0f ? 0.82f * h
                                             : (164.0f - 152.0f * marker.level) / 200.0f * h;
        const juce::Point<float> centre ((float)(x / 320.0 * w), y);
        disc (centre, 18.0f, juce::Colours::white.withAlpha ((juce::uint8)0x40));
        disc (centre, 8.0f, juce::Colours::white);
    }

    g.setColour (tone (6));
    g.setFont (klomui::font (3, false));
    const char* const letters[] = {"A", "D", "H", "R"};

    for (int k = 0; k < 4; ++k)
    {
        // Narrow stages get no letter. The limit is in reference units: 12 is 24 px in a graph 640
        // px wide.
        if (bounds[k + 1] - bounds[k] <= 12.0)
            continue;

        const auto middle = (bounds[k] + bounds[k + 1]) / 2.0 / 320.0 * w;
        g.drawText (letters[k], juce::Rectangle<float> ((float)middle - 10.0f, h - 13.0f, 20.0f, 12.0f),
                    juce::Justification::centred, false);
    }

    if (draggedCurve >= 0)
    {
        // Reads the stored property, so the text shows the limited and rounded value, and 0.00
        // once the property has been removed.
        const auto value = (double)soundNode().getProperty (
            juce::Identifier (envelopePrefix + stageNames[draggedCurve] + "Curve"), 0.0);
        const auto text =
            juce::String (stageNames[draggedCurve]) + " curve " + (value > 0.0 ? "+" : "") + juce::String (value, 2);
        g.drawText (
            text,
            juce::Rectangle<int> (6, 6, std::max (getWidth() - 12, 0), std::min (std::max (getHeight() - 12, 0), 14)),
            juce::Justification::centredRight, false);
    }
}
