#pragma once

#include "vq_touchfield/session/SystemicProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Who the bridge is on the network. A base of its own, built before the
    session base goes online, because the network threads may ask for it
    from then on. */
struct BridgeIdentity
{
    vq_networking::PeerDefinition definition;
};

/** The bridge's window content and its session: the bridge is a daemon of its
    room, a peer named "VANTORQUELL" that holds no session of its own. For now
    it only takes part in its room as that daemon. */
class MainComponent final : private BridgeIdentity, public vq_touchfield::SystemicProcessor, public juce::Component
{
public:
    /** The version is the program's, as "major.minor.patch". */
    explicit MainComponent (const juce::String& versionText);
    ~MainComponent() override;

    vq_networking::PeerDefinition getPeerDefinition() const override;
    vq_networking::PeerContext getPeerContext() const override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
