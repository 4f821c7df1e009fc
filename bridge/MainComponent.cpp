#include "MainComponent.h"

MainComponent::MainComponent (const juce::String& versionText)
    : BridgeIdentity{{daemonPeerName, vq_networking::VersionNumber::fromString (versionText), false}}
{
    setSize (360, 200);
}

MainComponent::~MainComponent() { disconnect(); }

vq_networking::PeerDefinition MainComponent::getPeerDefinition() const { return definition; }

vq_networking::PeerContext MainComponent::getPeerContext() const
{
    vq_networking::PeerContext context;
    context.computerName = juce::SystemStats::getComputerName();
    return context;
}

void MainComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }
