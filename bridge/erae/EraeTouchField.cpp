/*
 * Turns one surface's finger messages into touches on a session field and sends pictures of that
 * field back to it. Nothing is drawn until the surface reports its zone: setZone stores it and
 * starts the timer, and the first timerCallback makes the field. From then on each frame looks up
 * the viewport the session map holds for this surface, applies it if it changed, and sends a
 * snapshot. Fingers and zones arrive on the MIDI input thread and are posted to the message
 * thread, where the field is used.
 */
#include "bridge/erae/EraeTouchField.h"

#include "vq_touchfield/IDs.h"

#include <cmath>

namespace EraeConnect
{

juce::Uuid surfaceId (const juce::String& computerName, const juce::String& portIdentifier)
{
    // The id rests on nothing but these two strings, so a surface that shows up under another port
    // identifier counts as a different one.
    const auto key = computerName + "/erae/" + portIdentifier;
    // Bytes 0..7 and 8..15: two hashes of the key, each little-endian.
    const juce::uint64 halves[] = {(juce::uint64)key.hashCode64(), (juce::uint64) ("VANTORQUELL:" + key).hashCode64()};

    juce::uint8 bytes[16];

    // With half 1 and i 2, byte 10 receives bits 16 to 23 of the second hash.
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 8; ++i)
            bytes[half * 8 + i] = (juce::uint8) (halves[half] >> (8 * i));

    return juce::Uuid (bytes);
}

EraeTouchField::EraeTouchField (const juce::Uuid& idToUse, const juce::String& nameToUse,
                                const juce::String& identifierToUse, const Erae::Model& modelToUse, int index,
                                SurfaceSession& sessionToUse)
    : id (idToUse)
    , name (nameToUse)
    , identifier (identifierToUse)
    , model (modelToUse.portName)
    , header (modelToUse.header)
    , replyPrefix ({0x01, (juce::uint8)index})
    , session (sessionToUse)
{
    // The field is its own first listener, so replies that EraeTouchFields passes to the list
    // reach the receive methods below.
    listeners.add (this);
}

EraeTouchField::~EraeTouchField()
{
    stopTimer();

    // Hand the surface back blank and in its own mode; the port may already be
    // gone with the surface, and then these go nowhere.
    send (Erae::clearZone (header));
    send (Erae::leaveApiMode (header));

    touchField.reset();
    output.reset();
    listeners.remove (this);
}

bool EraeTouchField::openOutput (MidiPorts& ports)
{
    output = ports.openOutput (identifier);
    return output != nullptr;
}

void EraeTouchField::enterApiMode()
{
    // The prefix has to be set before the zone is asked for, since EraeTouchFields recognises an
    // answer only by that prefix.
    send (Erae::enterApiMode (header, replyPrefix));
    send (Erae::askZoneBoundary (header));
}

void EraeTouchField::send (const juce::MidiMessage& message)
{
    if (output != nullptr)
        output->sendMessageNow (message);
}

std::optional<Erae::ZoneBoundary> EraeTouchField::getZone() const
{
    // The copy lets callers work with the zone without holding the lock, which setZone takes to
    // write it.
    const std::lock_guard<std::mutex> guard (zoneLock);
    return zone;
}

void EraeTouchField::receiveFingerstream (Erae::Fingerstream& finger)
{
    const auto currentZone = getZone();

    // Without the zone's height the position cannot be turned over below, so fingers that come
    // before the zone are dropped.
    if (!currentZone.has_value())
        return;

    // A position the surface cannot mean would travel on as a touch at no place.
    if (!std::isfinite (finger.x) || !std::isfinite (finger.y) || !std::isfinite (finger.z))
        return;

    // fetch_add returns the count before this event: the 1024th waiting event sees 1023 and is
    // posted, the next sees 1024, takes its own count back and is dropped.
    if (postedFingers->fetch_add (1) >= maxPostedFingers)
    {
        postedFingers->fetch_sub (1);
        return;
    }

    const auto action = finger.action;
    const auto touchId = (int)finger.fingerId;
    // The surface measures y from its lower edge and the component from its top: in a zone 24
    // high, y 20 becomes 4.
    const juce::Point<float> position (finger.x, (float)currentZone->height - finger.y);
    const auto pressure = finger.z;

    // The values are copied because the finger reference is only good during this call. The
    // counter is shared, not reached through the field, so it can still be lowered once the field
    // is gone.
    juce::MessageManager::callAsync (
        [weak = weak_from_this(), counter = postedFingers, action, touchId, position, pressure]
        {
            // Lowered before the early return, so every event that runs gives its place back, also
            // when there is no field to play it into.
            counter->fetch_sub (1);
            const auto field = weak.lock();

            if (field == nullptr || field->touchField == nullptr)
                return;

            const auto now = juce::Time::getCurrentTime();

            if (action == 0)
                field->touchField->touchDown (touchId, position, pressure, now);
            else if (action == 1)
                field->touchField->touchMove (touchId, position, pressure, now);
            else if (action == 2)
                field->touchField->touchUp (touchId, position, now);
        });
}

void EraeTouchField::receiveZoneBoundary (Erae::ZoneBoundary& boundary)
{
    juce::MessageManager::callAsync (
        [weak = weak_from_this(), boundary]
        {
            if (const auto field = weak.lock())
                field->setZone (boundary);
        });
}

void EraeTouchField::setZone (Erae::ZoneBoundary boundary)
{
    {
        const std::lock_guard<std::mutex> guard (zoneLock);
        zone = boundary;
    }

    // The lock is released by now, and has to be before onChange: a handler may ask getZone, as
    // getConnected does, and this mutex cannot be locked twice by one thread.
    if (touchField != nullptr)
    {
        // One component unit stands for one zone unit, which is why finger positions are passed on
        // without scaling.
        auto& component = touchField->getComponent();
        component.setSize (boundary.width, boundary.height);
    }

    startTimer (frameIntervalMs);

    if (onChange)
        onChange();
}

std::optional<juce::Rectangle<float>> EraeTouchField::findViewport() const
{
    const auto viewports = session.getSessionMap().getChildWithName (vq_touchfield::IDs::VIEWPORTS);

    for (const auto& viewport : viewports)
    {
        if (!viewport.hasType (vq_touchfield::IDs::VIEWPORT))
            continue;

        if (juce::Uuid (viewport.getProperty (vq_touchfield::IDs::peerUuid).toString()) != id)
            continue;

        return juce::Rectangle<float> ((float)viewport.getProperty ("x", 0.0), (float)viewport.getProperty ("y", 0.0),
                                       (float)viewport.getProperty ("width", 1.0),
                                       (float)viewport.getProperty ("height", 1.0));
    }

    // No viewport for this surface is an ordinary result; showMapArea then gets no area and shows
    // the whole map.
    return std::nullopt;
}

void EraeTouchField::timerCallback()
{
    const auto currentZone = getZone();

    if (!currentZone.has_value())
        return;

    if (touchField == nullptr)
    {
        // Made here and not in the constructor, as its size comes from the zone. When the session
        // gives no field, the next frame asks again.
        touchField = session.makeField();

        if (touchField == nullptr)
            return;

        auto& component = touchField->getComponent();
        component.setVisible (true);
        component.setBounds (0, 0, currentZone->width, currentZone->height);
    }

    const auto viewport = findViewport();

    // Two levels of optional: an empty appliedView means no view was set yet, an empty area inside
    // it means the whole map was. So the first frame applies even an absent viewport, and later
    // ones skip the costly map load until the viewport differs.
    if (!appliedView.has_value() || appliedView->area != viewport)
    {
        touchField->showMapArea (viewport);
        appliedView = AppliedView{viewport};
    }

    auto& component = touchField->getComponent();
    const auto area = component.getLocalBounds();

    // A zone of no size has nothing to draw, and an empty snapshot is no picture.
    if (area.isEmpty())
        return;

    // A scale of 1 gives a picture of exactly the component's size, and RGB is the format
    // drawImage expects.
    const auto picture = component.createComponentSnapshot (area, true, 1.0f).convertedToFormat (juce::Image::RGB);
    send (Erae::drawImage (header, currentZone->zone, picture));
}

} // namespace EraeConnect
