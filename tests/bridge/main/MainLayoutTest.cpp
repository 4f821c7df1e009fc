/*
 * Checks the main window's layout and the daemon's text report by exact values. Both are worked
 * out from plain arguments, so no window is opened and no file is written.
 */
#include "bridge/main/MainLayout.h"
#include "bridge/main/DaemonReport.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

TEST (MainLayout, WithRoomTilesAt600By400)
{
    MainLayout::Input input{600, 400, true, 8, 4, 0.7f, 300};
    const auto layout = MainLayout::compute (input);

    // The margin of 8 is taken off on both sides: 600 - 16 = 584.
    EXPECT_EQ (layout.headerArea, R (8, 8, 584, 44));
    EXPECT_EQ (layout.headerText, R (14, 8, 572, 44));
    // Panels are 8 apart: the header ends at 52, so this one starts at 60. It ends at 206, which
    // puts the next at 214.
    EXPECT_EQ (layout.roomsPanel, R (8, 60, 584, 146));
    EXPECT_EQ (layout.sessionRoomsSwitch, R (16, 68, 300, 24));
    EXPECT_EQ (MainLayout::switchHeight (input), 24);
    EXPECT_EQ (layout.roomTiles, R (14, 94, 572, 106));
    EXPECT_EQ (layout.diagnosticsPanel, R (8, 214, 584, 178));
    // The content sits 6 inside its panel on each side: 584 - 12 = 572 and 178 - 12 = 166.
    EXPECT_EQ (layout.diagnostics, R (14, 220, 572, 166));
}

TEST (MainLayout, WithoutRoomTilesAt600By400)
{
    const auto layout = MainLayout::compute ({600, 400, false, 8, 4, 0.7f, 900});

    // Without tiles the panel shrinks to the switch and its padding, 8 + 24 + 8 = 40, and the
    // diagnostics take over the freed height: 392 - 108 = 284.
    EXPECT_EQ (layout.roomsPanel, R (8, 60, 584, 40));
    // A switch wider than the window is cut to it.
    EXPECT_EQ (layout.sessionRoomsSwitch, R (16, 68, 568, 24));
    EXPECT_FALSE (layout.roomTiles.has_value());
    EXPECT_EQ (layout.diagnosticsPanel, R (8, 108, 584, 284));
    EXPECT_EQ (layout.diagnostics, R (14, 114, 572, 272));
}

TEST (MainLayout, ATinyWindowGivesNoNegativeSizes)
{
    // Two margins of 8 already exceed the width of 10, so plain subtraction would give -6; sizes
    // have to stop at 0.
    const auto layout = MainLayout::compute ({10, 30, true, 8, 4, 0.7f, 50});

    for (const auto& r : {layout.headerArea, layout.headerText, layout.roomsPanel, layout.sessionRoomsSwitch,
                          layout.diagnosticsPanel, layout.diagnostics})
    {
        EXPECT_GE (r.getWidth(), 0);
        EXPECT_GE (r.getHeight(), 0);
    }
}

TEST (DaemonReport, FourLines)
{
    EXPECT_EQ (DaemonReport::text ("0.8.3", "VANTORQUELL", "open", true, true), "VANTORQUELL v0.8.3\n"
                                                                                "MIDI port \"VANTORQUELL\": open\n"
                                                                                "Forwarding MIDI: yes\n"
                                                                                "Session rooms: enabled\n");
    // The port state is put into the text as given, so a failure reads as a sentence, while the
    // two flags turn into words.
    EXPECT_EQ (DaemonReport::text ("0.8.3", "VANTORQUELL", "couldn't be created", false, false),
               "VANTORQUELL v0.8.3\n"
               "MIDI port \"VANTORQUELL\": couldn't be created\n"
               "Forwarding MIDI: no\n"
               "Session rooms: disabled\n");
    EXPECT_STREQ (DaemonReport::path, "daemon/daemon.txt");
}
