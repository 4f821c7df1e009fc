#pragma once

#include "bridge/erae/Erae.h"
#include "bridge/erae/SurfaceSession.h"
#include "bridge/midi/MidiPorts.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace EraeConnect
{

/** One connected surface: it plays the surface's fingers into its own touch
    field of the session and draws that field back on the surface every 33 ms.

    Threads: the MIDI input thread reaches only the listener calls, which read
    `zone` under its lock and post everything else to the message thread with
    a weak reference; all the rest is the message thread's. */
class EraeTouchField : public Erae::Listener, public std::enable_shared_from_this<EraeTouchField>, private juce::Timer
{
public:
    static constexpr int frameIntervalMs = 33;

    /** Finger events waiting for the message thread at most; a surface that
        floods its port cannot grow the message queue without end. */
    static constexpr int maxPostedFingers = 1024;

    EraeTouchField (const juce::Uuid& id, const juce::String& name, const juce::String& identifier,
                    const Erae::Model& model, int index, SurfaceSession& session);
    ~EraeTouchField() override;

    /** Opens the surface's output; false when it does not open. */
    bool openOutput (MidiPorts& ports);

    /** Switches the surface into its API mode, its replies led by our prefix,
        and asks for its zone. */
    void enterApiMode();

    void receiveFingerstream (Erae::Fingerstream&) override;
    void receiveZoneBoundary (Erae::ZoneBoundary&) override;

    /** The zone as the surface last reported it; any thread. */
    std::optional<Erae::ZoneBoundary> getZone() const;

    /** The field, once the first frame after the zone made it; message thread. */
    SurfaceField* getField() const { return touchField.get(); }

    /** Runs the frame now, as the timer does. */
    void drawFrame() { timerCallback(); }

    std::function<void()> onChange;

    const juce::Uuid id;
    const juce::String name, identifier, model;
    const juce::Array<juce::uint8> header;
    const juce::Array<juce::uint8> replyPrefix;
    juce::ListenerList<Erae::Listener> listeners;

private:
    struct AppliedView
    {
        std::optional<juce::Rectangle<float>> area;
    };

    void timerCallback() override;
    void send (const juce::MidiMessage& message);
    void setZone (Erae::ZoneBoundary zone);
    std::optional<juce::Rectangle<float>> findViewport() const;

    std::unique_ptr<MidiOutputPort> output;
    mutable std::mutex zoneLock;
    std::optional<Erae::ZoneBoundary> zone;
    SurfaceSession& session;
    std::unique_ptr<SurfaceField> touchField;
    std::optional<AppliedView> appliedView;
    std::shared_ptr<std::atomic<int>> postedFingers = std::make_shared<std::atomic<int>> (0);
};

/** The surface's identity in the room: the same surface on the same computer
    keeps it from run to run. */
juce::Uuid surfaceId (const juce::String& computerName, const juce::String& portIdentifier);

} // namespace EraeConnect
