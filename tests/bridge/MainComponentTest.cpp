#include "bridge/MainComponent.h"

#include <gtest/gtest.h>

TEST (BridgeMainComponent, IsTheRoomsDaemonWithoutASessionOfItsOwn)
{
    MainComponent bridge ("0.8.3");
    const auto definition = bridge.getPeerDefinition();

    EXPECT_EQ (definition.name, "VANTORQUELL");
    EXPECT_FALSE (definition.isSessionHolder);
    EXPECT_EQ (definition.version, vq_networking::VersionNumber::fromString ("0.8.3"));
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_EQ (bridge.getDaemons(), std::vector<juce::Uuid>{bridge.getUuid()});
}
