#pragma once

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_bench
{
/** A plug-in session, quiet on the network, whose own element holds an 8 by 8
    grid of pads: the field the touch-field benchmarks lay out and paint. */
class PadGridSession final : public vq_touchfield::SystemicProcessor
{
public:
    PadGridSession() { stopMaintenanceTimers(); }
    ~PadGridSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }

    /** The 64 pads; with looks they also carry a corner and their colours. */
    void addGrid (bool withLooks)
    {
        namespace IDs = vq_touchfield::IDs;
        const ScopedSessionEdit edit (*this);
        auto touchField = getSessionMap().getOrCreateChildWithName (IDs::TOUCHFIELD, nullptr);
        juce::ValueTree plugin (IDs::PLUGIN);
        plugin.setProperty (IDs::pluginId, 0, nullptr);
        plugin.setProperty (IDs::peerUuid, getUuid().toDashedString(), nullptr);

        for (int i = 0; i < 64; ++i)
        {
            juce::ValueTree pad (IDs::PAD);
            pad.setProperty (IDs::widgetId, i + 1, nullptr);
            pad.setProperty (IDs::x, (i % 8) / 8.0, nullptr);
            pad.setProperty (IDs::y, (i / 8) / 8.0, nullptr);
            pad.setProperty (IDs::width, 0.12, nullptr);
            pad.setProperty (IDs::height, 0.12, nullptr);

            if (withLooks)
            {
                pad.setProperty (IDs::corner, 0.01, nullptr);
                pad.setProperty (IDs::colour, "ffe0e0e0", nullptr);
                pad.setProperty (IDs::bgColour, "ff303038", nullptr);
            }

            plugin.appendChild (pad, nullptr);
        }

        touchField.appendChild (plugin, nullptr);
    }
};
} // namespace vq_bench
