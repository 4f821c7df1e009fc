#pragma once

#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_test
{
/** The least session an engine registers its action handlers with: a peer of
    its own in room 1, as a plug-in instance would be. */
class EngineSession final : public vq_touchfield::SystemicProcessor
{
public:
    // Tests register engines as the plug-in does.
    using SystemicProcessor::endpoints;
    using SystemicProcessor::endpointsLock;

    ~EngineSession() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"KLOM", {1, 0, 1}, true}; }
    vq_networking::PeerContext getPeerContext() const override { return {}; }
};
} // namespace vq_test
