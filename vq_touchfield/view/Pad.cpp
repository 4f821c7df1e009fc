#include "vq_touchfield/view/Pad.h"

#include "ui_toolkit/TimeSource.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield
{
namespace
{
    constexpr int glowMs = 200;
    constexpr double flashMs = 450.0;

    bool isEdgeGesture (const juce::ValueTree& child)
    {
        return child.hasType (IDs::LEFT) || child.hasType (IDs::RIGHT) || child.hasType (IDs::TOP) ||
               child.hasType (IDs::BOTTOM);
    }

    bool isGesture (const juce::ValueTree& child) { return child.hasType (IDs::TOUCH) || isEdgeGesture (child); }

    std::uint8_t edgeBit (Edge edge)
    {
        switch (edge)
        {
        case Edge::top:
            return 1;
        case Edge::bottom:
            return 2;
        case Edge::left:
            return 4;
        case Edge::right:
            return 8;
        }
        return 0;
    }

    std::uint8_t bitOfGesture (const juce::ValueTree& child)
    {
        if (child.hasType (IDs::TOP))
            return 1;
        if (child.hasType (IDs::BOTTOM))
            return 2;
        if (child.hasType (IDs::LEFT))
            return 4;
        if (child.hasType (IDs::RIGHT))
            return 8;
        return 0;
    }

    // Halves away from zero, as the controller values are specified.
    int roundHalfAway (double value) { return (int)std::lround (value); }

    std::optional<int> playableNote (const juce::ValueTree& gesture)
    {
        if (!gesture.isValid() || !gesture.hasProperty (IDs::note))
            return std::nullopt;

        const auto note = (int)gesture.getProperty (IDs::note);
        return note >= 0 && note <= 127 ? std::optional<int> (note) : std::nullopt;
    }

    bool hasShake (const juce::ValueTree& gesture)
    {
        return gesture.isValid() &&
               (gesture.getChildWithName (IDs::SHAKE_X).isValid() || gesture.getChildWithName (IDs::SHAKE_Y).isValid());
    }

    float clockSeconds (double ms) { return (float)std::fmod (ms * 0.001, 1000.0); }

    juce::Colour colourOf (const juce::ValueTree& element, const juce::Identifier& name, juce::Colour fallback)
    {
        return element.hasProperty (name) ? juce::Colour::fromString (element[name].toString()) : fallback;
    }
} // namespace

int impactFxCode (const juce::var& name)
{
    const auto text = name.toString().trim();

    if (text == "squashBounce")
        return 3;

    if (text == "shakyBorders")
        return 7;

    return 0;
}

Pad::Pad (SystemicProcessor& processorToUse, juce::ValueTree elementToUse, int pluginIdToUse, int widgetIdToUse)
    : WidgetComponent (processorToUse, std::move (elementToUse), pluginIdToUse, widgetIdToUse)
{
}

Pad::~Pad() { stopTimer(); }

TouchField* Pad::findField() const { return findParentComponentOfClass<TouchField>(); }

juce::Point<float> Pad::toPadPixels (juce::Point<float> fieldPosition) const
{
    if (auto* field = findField())
        return getLocalPoint (field, fieldPosition);

    return getLocalPoint (nullptr, fieldPosition);
}

void Pad::publish()
{
    // The bridge has no renderer: nothing reads a record there.
#if !VQ_BRIDGE_BUILD
    publishRenderState();
#endif
}

int Pad::channelNibble() const { return juce::jlimit (0, 15, pluginId); }

void Pad::sendNoteOn (int note, float pressure, juce::Time time)
{
    const auto velocity = juce::jlimit (1, 127, roundHalfAway (127.0 * pressure));
    sendMidiMessage (juce::MidiMessage (0x90 + channelNibble(), note, velocity), time);
}

void Pad::sendNoteOff (int note, juce::Time time)
{
    sendMidiMessage (juce::MidiMessage (0x80 + channelNibble(), note, 0), time);
}

//==============================================================================
juce::ValueTree Pad::gestureFor (std::optional<Edge> edge) const
{
    const auto touch = element.getChildWithName (IDs::TOUCH);

    if (!edge.has_value())
        return touch;

    static const juce::Identifier* const types[] = {&IDs::LEFT, &IDs::RIGHT, &IDs::TOP, &IDs::BOTTOM};
    const auto found = element.getChildWithName (*types[(int)*edge]);
    return found.isValid() ? found : touch;
}

void Pad::claimOwnership (int touchId, juce::ValueTree gesture, float pressure, juce::Point<float> position,
                          juce::Time time)
{
    // A touch that takes over first ends the notes of the touch before it.
    releaseRingingNote (time);

    ownerTouch = touchId;
    ownedGesture = gesture;
    shakeGesture = gesture;
    shakeAxisX = {true, -1, 0};
    shakeAxisY = {true, -1, 0};

    touchPoint = toPadPixels (position);
    touchPointKnownX = touchPointKnownY = true;
    publish();
    repaint();

    sendPositionCC (gesture, time);

    if (const auto note = playableNote (gesture))
    {
        sendNoteOn (*note, pressure, time);
        soundingGestureNote = (std::uint8_t)*note;
    }

    if (gesture.hasType (IDs::TOUCH) || (bool)gesture.getProperty (IDs::exclusive, false))
        return;

    if (const auto touchNote = playableNote (element.getChildWithName (IDs::TOUCH));
        touchNote.has_value() && (!soundingGestureNote.has_value() || *soundingGestureNote != *touchNote))
    {
        sendNoteOn (*touchNote, pressure, time);
        soundingTouchNote = (std::uint8_t)*touchNote;
    }
}

void Pad::releaseRingingNote (juce::Time time)
{
    if (soundingTouchNote.has_value())
    {
        sendNoteOff (*soundingTouchNote, time);
        soundingTouchNote.reset();
    }

    if (soundingGestureNote.has_value())
    {
        sendNoteOff (*soundingGestureNote, time);
        soundingGestureNote.reset();
    }
}

void Pad::sendPositionCC (const juce::ValueTree& gesture, juce::Time time)
{
    if (!gesture.isValid())
        return;

    const auto touch = element.getChildWithName (IDs::TOUCH);
    const auto controllerOf = [&] (const juce::Identifier& axis)
    {
        if (gesture.hasProperty (axis))
            return (int)gesture.getProperty (axis);

        return touch.isValid() ? (int)touch.getProperty (axis, 0) : 0;
    };

    const auto x = controllerOf (IDs::ccx);
    const auto y = controllerOf (IDs::ccy);

    if (x > 0)
        sendMidiMessage (juce::MidiMessage::controllerEvent (
                             channelNibble() + 1, x & 0x7f,
                             juce::jlimit (0, 127, roundHalfAway (127.0 * touchPoint.x / std::max (getWidth(), 1)))),
                         time);

    if (y > 0)
        sendMidiMessage (
            juce::MidiMessage::controllerEvent (
                channelNibble() + 1, y & 0x7f,
                juce::jlimit (0, 127, 127 - roundHalfAway (127.0 * touchPoint.y / std::max (getHeight(), 1)))),
            time);
}

void Pad::pressImpact()
{
    const auto halfW = (float)getWidth() / 2.0f, halfH = (float)getHeight() / 2.0f;
    juce::Point<float> v (juce::jlimit (-1.0f, 1.0f, (halfW - touchPoint.x) / std::max (halfW, 1.0f)),
                          juce::jlimit (-1.0f, 1.0f, (halfH - touchPoint.y) / std::max (halfH, 1.0f)));
    const auto length = v.getDistanceFromOrigin();

    if (length > 1.0f)
        v /= length;

    impactDirection = v * 0.7f;
    impactStrength = 1.0f;
    impactMs = klomui::nowMs();
}

void Pad::edgeImpact (Edge edge)
{
    static const juce::Point<float> directions[] = {{1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}, {0.0f, -1.0f}};
    impactDirection = directions[(int)edge];
    impactStrength = 0.35f;
    impactMs = klomui::nowMs();
}

//==============================================================================
void Pad::handleTouchDown (int touchId, float pressure, juce::Point<float> position, juce::Time time)
{
    touches.insert (touchId);

    if (const auto touch = element.getChildWithName (IDs::TOUCH); touch.isValid())
    {
        claimOwnership (touchId, touch, pressure, position, time);
        pressImpact();
    }
    else
    {
        impactDirection = {};
    }

    impactStrength = 1.0f;
    impactMs = klomui::nowMs();
    publish();

    glowCountdown = glowMs;
    trailStartSec = klomui::nowMs() * 0.001;
    trailAnchor = touchPoint;
    publish();
}

void Pad::handleTouchEnter (int touchId, float pressure, juce::Point<float> position, std::optional<Edge> edge,
                            juce::Time time)
{
    const auto gesture = gestureFor (edge);

    if (!gesture.isValid())
        return;

    touches.insert (touchId);
    claimOwnership (touchId, gesture, pressure, position, time);

    glowCountdown = glowMs;
    trailStartSec = klomui::nowMs() * 0.001;
    trailAnchor = touchPoint;

    if (edge.has_value())
    {
        edgeImpact (*edge);
        publish();

        if (isEdgeGesture (gesture))
        {
            edgeFlash = edgeBit (*edge);
            edgeFlashMs = klomui::nowMs();
            startTimer (16);
        }
    }
    else
    {
        pressImpact();
        publish();
    }

    publish();
}

void Pad::handleTouchMove (int touchId, float, juce::Point<float> position, juce::Time time)
{
    if (ownerTouch != touchId)
        return;

    touchPoint = toPadPixels (position);
    touchPointKnownX = touchPointKnownY = true;
    publish();
    repaint();

    sendPositionCC (ownedGesture, time);

    stepShake (true, juce::jlimit (0, 127, roundHalfAway (127.0 * touchPoint.x / std::max (getWidth(), 1))));
    stepShake (false, juce::jlimit (0, 127, 127 - roundHalfAway (127.0 * touchPoint.y / std::max (getHeight(), 1))));
}

void Pad::handleTouchUp (int touchId, juce::Point<float>, juce::Time time)
{
    touches.erase (touchId);

    if (ownerTouch == touchId)
    {
        publish();
        repaint();
        startTimer (33);
        releaseRingingNote (time);
        ownerTouch.reset();
        ownedGesture = {};
        disarmShakes();
    }
    else if (glowCountdown > 0)
    {
        // A pad without an owner (no TOUCH gesture) still fades its glow once lifted.
        startTimer (33);
    }
}

//==============================================================================
void Pad::stepShake (bool xAxis, int value)
{
    const auto shake = shakeGesture.getChildWithName (xAxis ? IDs::SHAKE_X : IDs::SHAKE_Y);

    if (!shake.isValid())
        return;

    const auto threshold = (int)shake.getProperty (IDs::threshold, 0);
    auto& a = xAxis ? shakeAxisX : shakeAxisY;

    if (!a.armed)
        return;

    int triggered = 0;

    if (a.last < 0)
    {
        a.last = value;
    }
    else if (value < a.last)
    {
        if (a.direction < 0)
        {
            a.last = value;
        }
        else if (value - a.last < -threshold)
        {
            a.last = value;
            a.direction = -1;
            triggered = -1;
        }
    }
    else if (value > a.last)
    {
        if (a.direction > 0)
        {
            a.last = value;
        }
        else if (value - a.last > threshold)
        {
            a.last = value;
            a.direction = 1;
            triggered = 1;
        }
    }

    if (triggered == 0 || !shake.getChildWithName (triggered > 0 ? IDs::UP : IDs::DOWN).isValid())
        return;

    const auto now = klomui::nowMs();
    shakeFlash = xAxis ? (triggered > 0 ? 8 : 4) : (triggered > 0 ? 1 : 2);
    shakeFlashMs = now;
    publish();
    startTimer (16);

    impactDirection =
        xAxis ? juce::Point<float> ((float)triggered, 0.0f) : juce::Point<float> (0.0f, (float)-triggered);
    impactStrength = 0.2f;
    impactMs = now;
    publish();
}

juce::Point<float> Pad::shakeFollowTarget() const
{
    if (!hasShake (shakeGesture) || getWidth() <= 0 || getHeight() <= 0)
        return {};

    const auto halfW = (float)getWidth() / 2.0f, halfH = (float)getHeight() / 2.0f;
    return {shakeGesture.getChildWithName (IDs::SHAKE_X).isValid()
                ? juce::jlimit (-1.0f, 1.0f, (touchPoint.x - halfW) / halfW)
                : 0.0f,
            shakeGesture.getChildWithName (IDs::SHAKE_Y).isValid()
                ? juce::jlimit (-1.0f, 1.0f, (touchPoint.y - halfH) / halfH)
                : 0.0f};
}

void Pad::disarmShakes()
{
    if (hasShake (shakeGesture))
    {
        // The spring starts from where the finger held the pad.
        follow = shakeFollowTarget();
        followVelocity = {};
    }

    shakeGesture = {};
    shakeAxisX = {};
    shakeAxisY = {};

    if (!(follow.getDistanceFromOrigin() < 0.001f && followVelocity.getDistanceFromOrigin() < 0.01f))
    {
        followStepMs = klomui::nowMs();
        startTimer (16);
    }
}

void Pad::timerCallback()
{
    const auto now = klomui::nowMs();
    const auto flashing =
        (edgeFlash != 0 && now - edgeFlashMs < flashMs) || (shakeFlash != 0 && now - shakeFlashMs < flashMs);
    const auto target = shakeFollowTarget();
    bool moving = false;

    if (hasShake (shakeGesture))
    {
        follow = target;
        followVelocity = {};
        followStepMs = now;
    }
    else
    {
        const auto dt = (float)(juce::jlimit (0.0, 0.1, (now - followStepMs) / 1000.0) / 4.0);

        for (int i = 0; i < 4; ++i)
        {
            followVelocity += ((target - follow) * 420.0f - followVelocity * 20.5f) * dt;
            follow += followVelocity * dt;
        }

        followStepMs = now;

        if ((follow - target).getDistanceFromOrigin() < 0.001f && followVelocity.getDistanceFromOrigin() < 0.01f)
        {
            follow = target;
            followVelocity = {};
        }
        else
        {
            moving = true;
        }
    }

    if (glowCountdown > 0)
    {
        glowCountdown = std::max (0, glowCountdown - getTimerInterval());
        publish();
        repaint();
    }
    else if (moving)
    {
        publish();
        repaint();
    }
    else if (!flashing)
    {
        stopTimer();
    }
    else
    {
        repaint();

        // The shaken border reaches outside the pad.
        if (auto* parent = getParentComponent(); parent != nullptr && shakeFlash != 0 && now - shakeFlashMs < 350.0)
            parent->repaint (getBounds().expanded (getWidth(), getHeight()));
    }
}

//==============================================================================
void Pad::replayTouched()
{
    if (!touches.empty())
        return;

    const auto now = klomui::nowMs();
    replayActive = true;
    glowCountdown = glowMs;
    trailStartSec = now * 0.001;
    trailAnchor = touchPoint;
    shakeGesture = element.getChildWithName (IDs::TOUCH);
    shakeAxisX = shakeAxisY = {true, -1, 0};
    impactDirection = {};
    impactStrength = 1.0f;
    impactMs = now;
    publish();

    for (const auto& child : element)
    {
        if ((int)child.getProperty (IDs::note, -1) != replayNote)
            continue;

        shakeGesture = child;
        shakeAxisX = shakeAxisY = {true, -1, 0};

        if (isEdgeGesture (child))
        {
            edgeFlash = bitOfGesture (child);
            edgeFlashMs = now;
            startTimer (16);
            edgeImpact (child.hasType (IDs::LEFT)    ? Edge::left
                        : child.hasType (IDs::RIGHT) ? Edge::right
                        : child.hasType (IDs::TOP)   ? Edge::top
                                                     : Edge::bottom);
            publish();
        }

        break;
    }

    publish();
    repaint();
}

void Pad::replayReleased()
{
    if (!touches.empty())
        return;

    replayActive = false;
    publish();
    repaint();
    startTimer (33);
    disarmShakes();
}

void Pad::replayMoveX (int value)
{
    if (!touches.empty())
        return;

    touchPoint.x = (float)roundHalfAway ((double)(value * getWidth()) / 127.0);
    touchPointKnownX = true;
    stepShake (true, value);
    publish();
    repaint();
}

void Pad::replayMoveY (int value)
{
    if (!touches.empty())
        return;

    touchPoint.y = (float)roundHalfAway ((double)((127 - value) * getHeight()) / 127.0);
    touchPointKnownY = true;
    stepShake (false, value);
    publish();
    repaint();
}

//==============================================================================
void Pad::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (lastWidth > 0 && lastHeight > 0 && w > 0 && h > 0)
    {
        const auto sx = (float)w / (float)lastWidth, sy = (float)h / (float)lastHeight;
        touchPoint = {touchPoint.x * sx, touchPoint.y * sy};
        trailAnchor = {trailAnchor.x * sx, trailAnchor.y * sy};
    }

    if (w > 0 && h > 0)
    {
        lastWidth = w;
        lastHeight = h;
    }

    publish();
}

Pad::Look Pad::computeLook() const
{
    Look look;
    auto* field = findField();

    if (auto* parent = getParentComponent())
        look.scale =
            (float)parent->getWidth() / std::max (field != nullptr ? field->getVisibleRect().getWidth() : 1.0f, 0.01f);

    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto border = (double)element.getProperty (IDs::border, 0.005);
    look.outlineWidth = std::max ((float)border * look.scale, 1.0f);
    look.corner = field != nullptr && field->squarePads
                      ? 0.0f
                      : std::max ((float)(double)element.getProperty (IDs::corner, 0.0) * look.scale, 2.0f);
    look.cappedOutline = std::min (std::min (w, h) * 0.3f, look.outlineWidth);

    const auto b = look.cappedOutline;
    const auto hasCrosshair = element.hasProperty (IDs::crosshair);
    const auto crosshairScaled = (float)(double)element.getProperty (IDs::crosshair, 0.0) * look.scale;
    look.fullCrosshair = hasCrosshair ? std::max (crosshairScaled, 1.0f) : b;

    look.inner = {b / 2.0f, b / 2.0f, std::max (w - b, 0.0f), std::max (h - b, 0.0f)};
    look.radius = std::min (std::min (look.inner.getWidth(), look.inner.getHeight()) / 2.0f, look.corner);

    look.glow = !touches.empty() || replayActive ? 1.0f
                : glowCountdown > 0              ? (float)glowCountdown / (float)glowMs
                                                 : 0.0f;

    const auto base = hasCrosshair ? crosshairScaled : std::min (std::min (w, h) * 0.3f, look.scale * (float)border);
    look.thinCrosshair = juce::jlimit (1.0f, std::max (look.fullCrosshair, 1.0f), 0.35f * base);
    look.crosshairWidth =
        look.thinCrosshair + juce::jlimit (0.0f, 1.0f, look.glow) * (look.fullCrosshair - look.thinCrosshair);

    look.crosshairPoint = {
        juce::jlimit (look.radius, std::max (w - look.radius, look.radius), touchPointKnownX ? touchPoint.x : w / 2.0f),
        juce::jlimit (look.radius, std::max (h - look.radius, look.radius),
                      touchPointKnownY ? touchPoint.y : h / 2.0f)};

    auto colour = colourOf (element, IDs::colour, juce::Colours::white);
    auto activeColour = colourOf (element, IDs::activeColour, colour);
    auto bgColour = colourOf (element, IDs::bgColour, juce::Colour (0x00000000));
    auto activeBgColour = colourOf (element, IDs::activeBgColour, activeColour.withAlpha ((juce::uint8)0x4c));

    if ((bool)element.getProperty (IDs::silent, false))
        for (auto* c : {&colour, &activeColour, &bgColour, &activeBgColour})
            *c = c->withMultipliedSaturation (0.2f).withMultipliedBrightness (0.3f);

    if (glowCountdown > 0)
    {
        const auto t = 1.0f - (float)glowCountdown / (float)glowMs;
        look.fill = activeBgColour.interpolatedWith (bgColour, t);
        look.outline = activeColour.interpolatedWith (colour, t);
    }
    else
    {
        look.fill = bgColour;
        look.outline = colour;
    }

    return look;
}

bool Pad::showsCrosshair (const juce::Identifier& axis) const
{
    const auto& shakeType = axis == IDs::ccx ? IDs::SHAKE_X : IDs::SHAKE_Y;
    const auto& nodeType = axis == IDs::ccx ? IDs::CCX : IDs::CCY;

    for (const auto& gesture : element)
    {
        if (!isGesture (gesture) || !gesture.hasProperty (axis))
            continue;

        if (!gesture.getChildWithName (shakeType).isValid())
            return true;

        for (const auto& node : gesture)
        {
            if (node.hasType (nodeType))
                return true;

            if (node.hasType (IDs::ACTION))
                for (const auto& send : node)
                    if (send.hasType (IDs::SEND) && send.getProperty (IDs::on).toString() == axis.toString())
                        return true;
        }
    }

    return false;
}

int Pad::paintExtension() const
{
    if (element.getChildWithName (IDs::TOUCH).isValid())
        return 0;

    int count = 0, extension = 0;

    for (const auto& child : element)
    {
        if (!isEdgeGesture (child))
            continue;

        ++count;
        extension = child.hasType (IDs::LEFT) ? 1 : child.hasType (IDs::RIGHT) ? 2 : child.hasType (IDs::TOP) ? 3 : 4;
    }

    return count == 1 ? extension : 0;
}

namespace
{
    juce::Rectangle<float> extend (juce::Rectangle<float> r, int extension)
    {
        switch (extension)
        {
        case 1:
            return r.withWidth (r.getWidth() * 2.0f);
        case 2:
            return r.withX (r.getX() - r.getWidth()).withWidth (r.getWidth() * 2.0f);
        case 3:
            return r.withHeight (r.getHeight() * 2.0f);
        case 4:
            return r.withY (r.getY() - r.getHeight()).withHeight (r.getHeight() * 2.0f);
        default:
            return r;
        }
    }
} // namespace

void Pad::paint (juce::Graphics& g)
{
    auto* field = findField();
    bool drawCrosshair = true;

#if !VQ_BRIDGE_BUILD
    // The renderer draws pads from their records.
    if (field != nullptr && field->getRenderer() != nullptr)
        return;

    if (field != nullptr && field->lookSettings.showGesturePictos == 0)
        drawCrosshair = false;
#endif

    const auto look = computeLook();
    const auto extension = paintExtension();
    const auto crossX = showsCrosshair (IDs::ccx), crossY = showsCrosshair (IDs::ccy);
    const auto w = (float)getWidth(), h = (float)getHeight();

    if (field != nullptr && field->squarePads)
    {
        const auto n =
            juce::jlimit (1, std::max (std::min (getWidth(), getHeight()) / 3, 1), roundHalfAway (look.outlineWidth));
        const auto drawn = extend ({0.0f, 0.0f, w, h}, extension);
        g.setColour (look.fill);
        g.fillRect (drawn);
        g.setColour (look.outline);
        g.drawRect (drawn, (float)n);

        if (!drawCrosshair)
            return;

        const auto full = element.hasProperty (IDs::crosshair)
                              ? std::max ((float)(double)element.getProperty (IDs::crosshair) * look.scale, 1.0f)
                              : (float)n;
        const auto thin = juce::jlimit (1.0f, std::max (full, 1.0f), look.thinCrosshair);
        const auto bar =
            (float)std::max (1, roundHalfAway (thin + juce::jlimit (0.0f, 1.0f, look.glow) * (full - thin)));
        const auto cx = juce::jlimit (0.0f, w, touchPointKnownX ? touchPoint.x : w / 2.0f);
        const auto cy = juce::jlimit (0.0f, h, touchPointKnownY ? touchPoint.y : h / 2.0f);

        if (crossX)
            g.fillRect (juce::Rectangle<float> (cx - bar / 2.0f, drawn.getY(), bar, drawn.getHeight()));

        if (crossY)
            g.fillRect (juce::Rectangle<float> (drawn.getX(), cy - bar / 2.0f, drawn.getWidth(), bar));

        return;
    }

    const auto drawn = extend (look.inner, extension);
    const auto radius = std::min (std::min (drawn.getWidth(), drawn.getHeight()) / 2.0f, look.corner);
    g.setColour (look.fill);
    g.fillRoundedRectangle (drawn, radius);
    g.setColour (look.outline);
    g.drawRoundedRectangle (drawn, radius, look.cappedOutline);

    if (!drawCrosshair || (!crossX && !crossY))
        return;

    const auto cx = juce::jlimit (radius, std::max (w - radius, radius), touchPointKnownX ? touchPoint.x : w / 2.0f);
    const auto cy = juce::jlimit (radius, std::max (h - radius, radius), touchPointKnownY ? touchPoint.y : h / 2.0f);

    if (crossX)
        g.drawLine (cx, drawn.getY(), cx, drawn.getHeight(), look.crosshairWidth);

    if (crossY)
        g.drawLine (drawn.getX(), cy, drawn.getWidth(), cy, look.crosshairWidth);
}

void Pad::publishRenderState()
{
    auto* field = findField();

    if (getParentComponent() == nullptr || field == nullptr)
        return;

    const auto look = computeLook();

    RenderRecord record;
    record.visible = isVisible();
    record.bounds = field->getLocalArea (this, look.inner);
    record.fillColour = look.fill.getARGB();
    record.strokeColour = look.outline.getARGB();
    record.cornerRadius = look.radius;
    record.borderWidth = look.cappedOutline;
    record.crosshairX = showsCrosshair (IDs::ccx);
    record.crosshairY = showsCrosshair (IDs::ccy);
    const auto crosshair = field->getLocalPoint (this, look.crosshairPoint);
    record.crosshairPoint = {crosshair.x, crosshair.y};
    record.crosshairWidth = look.crosshairWidth;

    for (const auto& child : element)
    {
        record.edges |= bitOfGesture (child);

        for (const auto& node : child)
        {
            if (node.hasType (IDs::SHAKE_Y))
                record.shakes |= (node.getChildWithName (IDs::UP).isValid() ? 1 : 0) |
                                 (node.getChildWithName (IDs::DOWN).isValid() ? 2 : 0);
            else if (node.hasType (IDs::SHAKE_X))
                record.shakes |= (node.getChildWithName (IDs::DOWN).isValid() ? 4 : 0) |
                                 (node.getChildWithName (IDs::UP).isValid() ? 8 : 0);
        }
    }

    record.edgeFlash = edgeFlash;
    record.edgeFlashTime = edgeFlash != 0 ? clockSeconds (edgeFlashMs) : -1000.0f;
    record.impactDirection = {impactDirection.x, impactDirection.y};
    record.impactStrength = impactStrength;
    record.impactTime = impactMs < 0.0 ? -1000.0f : clockSeconds (impactMs);
    record.levelCell = levelCell;
    record.noteLevelCells = noteLevelCells;
    record.shapeBounds = {};
    record.shakeFlash = shakeFlash;
    record.shakeFlashTime = shakeFlash != 0 ? clockSeconds (shakeFlashMs) : -1000.0f;
    const auto shown = hasShake (shakeGesture) ? shakeFollowTarget() : follow;
    record.follow = {shown.x, shown.y};
    record.glow = look.glow;
    record.impactFx = element.hasProperty (IDs::impactFx) ? impactFxCode (element.getProperty (IDs::impactFx)) : 3;
    record.impactFx2 = element.hasProperty (IDs::impactFx2) ? impactFxCode (element.getProperty (IDs::impactFx2)) : 7;
    record.trailTime = trailStartSec < 0.0 ? -1000.0f : (float)std::fmod (trailStartSec, 1000.0);
    const auto centre = look.inner.getCentre();
    record.touchOffset = {touchPoint.x - centre.x, touchPoint.y - centre.y};
    record.trailOffset = {trailAnchor.x - centre.x, trailAnchor.y - centre.y};

    setRenderRecord (record);
}
} // namespace vq_touchfield
