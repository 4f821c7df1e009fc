#pragma once

#include "TestSupport.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/WidgetComponent.h"

#include <juce_events/juce_events.h>

#include <mutex>

// A session processor for the touch-field view's tests: real sockets on the
// private network, timers of the network stopped, tables set by hand, and a
// direct MIDI output that records.

namespace vq_test
{
struct ViewDefinition
{
    vq_networking::PeerDefinition definition;
};

class ViewSession final : private ViewDefinition, public vq_touchfield::SystemicProcessor
{
public:
    explicit ViewSession (vq_networking::PeerDefinition definitionToUse = {"KLOM", {1, 0, 1}, true})
        : ViewDefinition{std::move (definitionToUse)}
    {
        stopMaintenanceTimers();
        getAloneTimer().stopTimer();
    }

    ~ViewSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    /** This session hears the other's announce; both then connect over TCP. */
    void hear (const ViewSession& other)
    {
        handleAnnounce (other.getUuid(), "127.0.0.1", other.getUdpPort(), other.getTcpPort(), getRoom(), false,
                        juce::Time::currentTimeMillis());
    }

    /** Runs what the session has queued so far, such as the reload that a new
        daemon asks for, which sets the tables afresh. */
    bool settle()
    {
        auto done = std::make_shared<bool> (false);
        callOnTimer ([done] { *done = true; });
        return pumpUntil ([done] { return *done; });
    }

    bool knows (const ViewSession& other) const
    {
        const auto& all = getPeerDefinitions();
        const auto found = all.find (other.getUuid());
        return found != all.end() && found->second.name == other.definition.name;
    }

    void setConnection (int mode) { connectionMode = mode; }
    void setPluginPeer (int plugin, const juce::Uuid& peer) { pluginPeers[plugin] = peer; }

    bool sendDirectMidi (const juce::MidiMessage& message) override
    {
        if (!recordsDirect)
            return SystemicProcessor::sendDirectMidi (message);

        directMessages.push_back (message);
        return true;
    }

    /** Adds a TOUCHFIELD with one PLUGIN of this peer holding `children`, in one edit. */
    juce::ValueTree addOwnPlugin (int pluginId, const std::vector<juce::ValueTree>& children)
    {
        const ScopedSessionEdit edit (*this);
        auto touchField = getSessionMap().getOrCreateChildWithName (vq_touchfield::IDs::TOUCHFIELD, nullptr);
        juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);
        plugin.setProperty (vq_touchfield::IDs::pluginId, pluginId, nullptr);
        plugin.setProperty (vq_touchfield::IDs::peerUuid, getUuid().toDashedString(), nullptr);

        for (const auto& child : children)
            plugin.appendChild (child, nullptr);

        touchField.appendChild (plugin, nullptr);
        return plugin;
    }

    bool recordsDirect = false;
    std::vector<juce::MidiMessage> directMessages;

private:
    using ViewDefinition::definition;
};

/** Meets two sessions on the private network and waits until both know each other. */
inline bool meet (ViewSession& a, ViewSession& b)
{
    // Without the maintenance timers nothing repeats an announce: the test does,
    // both ways, until the two have met.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        a.hear (b);
        b.hear (a);

        if (pumpUntil ([&] { return a.knows (b) && b.knows (a); }, 2000))
            return a.settle() && b.settle();
    }

    return false;
}

/** A widget element of the map. */
inline juce::ValueTree widgetElement (const juce::Identifier& type, int widgetId, juce::Rectangle<float> r)
{
    juce::ValueTree element (type);
    element.setProperty (vq_touchfield::IDs::widgetId, widgetId, nullptr);
    element.setProperty (vq_touchfield::IDs::x, r.getX(), nullptr);
    element.setProperty (vq_touchfield::IDs::y, r.getY(), nullptr);
    element.setProperty (vq_touchfield::IDs::width, r.getWidth(), nullptr);
    element.setProperty (vq_touchfield::IDs::height, r.getHeight(), nullptr);
    return element;
}

/** A widget that writes down every call it gets, in one log shared by a test. */
class RecordingWidget : public vq_touchfield::WidgetComponent
{
public:
    RecordingWidget (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin, int widget,
                     std::shared_ptr<juce::StringArray> logToUse)
        : WidgetComponent (p, e, plugin, widget)
        , log (std::move (logToUse))
    {
    }

    juce::String name() const { return juce::String (widgetId); }
    static juce::String at (juce::Point<float> p)
    {
        return juce::String (juce::roundToInt (p.x)) + "," + juce::String (juce::roundToInt (p.y));
    }

    void handleTouchDown (int id, float, juce::Point<float> p, juce::Time) override
    {
        log->add (name() + " down " + juce::String (id) + " " + at (p));
    }

    void handleTouchEnter (int id, float, juce::Point<float> p, std::optional<vq_touchfield::Edge> edge,
                           juce::Time) override
    {
        static const char* names[] = {"left", "right", "top", "bottom"};
        log->add (name() + " enter " + juce::String (id) + " " + at (p) + " " +
                  (edge.has_value() ? names[(int)*edge] : "none"));
    }

    void handleTouchMove (int id, float, juce::Point<float> p, juce::Time) override
    {
        log->add (name() + " move " + juce::String (id) + " " + at (p));
    }

    void handleTouchUp (int id, juce::Point<float> p, juce::Time) override
    {
        log->add (name() + " up " + juce::String (id) + " " + at (p));
    }

    void replayTouched() override { log->add (name() + " touched " + juce::String (replayNote)); }
    void replayReleased() override { log->add (name() + " released"); }
    void replayMoveX (int v) override { log->add (name() + " x " + juce::String (v)); }
    void replayMoveY (int v) override { log->add (name() + " y " + juce::String (v)); }

    std::shared_ptr<juce::StringArray> log;
};
} // namespace vq_test
