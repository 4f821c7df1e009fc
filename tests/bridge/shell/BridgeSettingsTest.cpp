/*
 * Checks where the bridge keeps its settings and how the room number survives in them. Each test
 * points XDG_DATA_HOME at a temporary folder before its first call, which keeps the user's own
 * settings out of it. The room is stored through BridgeSettings, then read both by a separate XML
 * parse and by readRoom.
 */
#include "bridge/shell/BridgeSettings.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vq_test;

TEST (BridgeSettings, LivesInTheMakerFolderWithDiagnosticsBeside)
{
    TemporaryFolder data;
    ScopedEnvironment dataHome ("XDG_DATA_HOME", data.folder.getFullPathName().toRawUTF8());

    EXPECT_EQ (BridgeSettings::getSettingsFile(), data.folder.getChildFile ("VANTORQUELL/VANTORQUELL.settings"));
    EXPECT_EQ (BridgeSettings::getDiagnosticsFolder(), data.folder.getChildFile ("VANTORQUELL/Diagnostics"));

    const auto options = BridgeSettings::getPreferencesOptions();
    EXPECT_EQ (options.applicationName, "VANTORQUELL");
    EXPECT_EQ (options.filenameSuffix, "settings");
    EXPECT_EQ (options.folderName, "VANTORQUELL");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.commonToAllUsers);
}

TEST (BridgeSettings, StoresTheRoomAsXmlAndReadsItBackAsItIs)
{
    TemporaryFolder data;
    ScopedEnvironment dataHome ("XDG_DATA_HOME", data.folder.getFullPathName().toRawUTF8());

    // Nothing is stored yet, so this is the default room.
    EXPECT_EQ (BridgeSettings::readRoom(), 1);

    BridgeSettings::storeRoom (7);
    // Parsed with no wait after storeRoom: the value must be on disk when that call returns, not
    // after the 3000 ms saving delay.
    const auto xml = juce::XmlDocument::parse (BridgeSettings::getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    const auto* value = xml->getChildByName ("VALUE");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getStringAttribute ("name"), "room");
    EXPECT_EQ (value->getStringAttribute ("val"), "7");
    EXPECT_EQ (BridgeSettings::readRoom(), 7);

    // Out-of-range rooms are the peer's to clamp; the file keeps what was stored.
    for (int room : {0, 40})
    {
        BridgeSettings::storeRoom (room);
        EXPECT_EQ (BridgeSettings::readRoom(), room);
    }

    BridgeSettings::getSettingsFile().replaceWithText ("not xml");
    // An unreadable file gives the default 1, not the 40 stored last.
    EXPECT_EQ (BridgeSettings::readRoom(), 1);
}
