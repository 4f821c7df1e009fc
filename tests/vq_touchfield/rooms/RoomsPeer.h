#pragma once

#include "TestSupport.h"

#include "vq_networking/peer/Peer.h"
#include "vq_touchfield/IDs.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A plain peer for the room picker's tests: a name, a computer, and a preview
// content the test sets; the rooms of other peers it is told of by hand or
// hears on the private network.

namespace vq_test
{
class RoomsPeer final : public vq_networking::Peer
{
public:
    using Peer::handleAnnounce;

    explicit RoomsPeer (juce::String nameToUse = "KLOM", bool sessionHolder = true)
        : name (std::move (nameToUse))
        , isSessionHolder (sessionHolder)
    {
    }

    ~RoomsPeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {name, {1, 0, 1}, isSessionHolder}; }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = "studio";
        return context;
    }

    juce::ValueTree makeRoomPreviewContent() const override { return content; }

    /** As if another peer had just announced itself in that room. */
    void hearSomeoneIn (int room)
    {
        handleAnnounce (juce::Uuid(), "198.18.0.2", 20000, 20001, room, false, juce::Time::currentTimeMillis());
    }

    juce::String name;
    bool isSessionHolder;
    juce::ValueTree content;
};

/** Preview content with one pad per rectangle, as makeContent would build it. */
inline juce::ValueTree padsContent (std::initializer_list<juce::Rectangle<float>> rectangles)
{
    namespace IDs = vq_touchfield::IDs;
    juce::ValueTree pads (IDs::PADS);

    for (const auto& r : rectangles)
    {
        juce::ValueTree pad (IDs::PAD);
        pad.setProperty (IDs::x, r.getX(), nullptr);
        pad.setProperty (IDs::y, r.getY(), nullptr);
        pad.setProperty (IDs::width, r.getWidth(), nullptr);
        pad.setProperty (IDs::height, r.getHeight(), nullptr);
        pads.appendChild (pad, nullptr);
    }

    return pads;
}
} // namespace vq_test
