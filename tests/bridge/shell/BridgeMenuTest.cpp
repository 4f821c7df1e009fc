/*
 * Checks the tray menu in both directions without opening it. State read from a main component is
 * built into a menu and turned into text by describe; item ids are fed to handleResult, which runs
 * the matching action. FakeMain can take the main component's place because stateFor and
 * actionsFor accept its type. The diagnostics switch is shared by the whole process, so the tests
 * read its state and don't assume it.
 */
#include "bridge/shell/BridgeMenu.h"

#include "MenuText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using vq_test::describe;

/** What the menu reads of the main component, and where its room choice goes. */
struct FakeMain
{
    bool roomsOn = true;
    int room = 3;
    juce::StringArray choices;

    bool areSessionRoomsEnabled() const { return roomsOn; }
    int getRoom() const { return room; }
    juce::String describeRoomForMenu (int r) const { return juce::String (r) + (r == room ? " - here" : " - empty"); }
    // Records each call as well as the new room, so a choice delivered twice would show up.
    void setRoomFromUser (int r)
    {
        choices.add (juce::String (r));
        room = r;
    }
};

juce::String menuOf (FakeMain* main)
{
    // Builds the menu anew at each call, so the text shows the state of that moment.
    return describe (TrayMenu::build (BridgeMenu::stateFor (main))).joinIntoString ("\n");
}
} // namespace

TEST (BridgeMenu, RoomsOnListSixteenRoomsWithTheCurrentOneTicked)
{
    const bool logWasOn = vq_networking::Diagnostics::isEnabled();
    FakeMain main;

    juce::StringArray expected{"> Room 3"};

    // Room items have the id 100 plus the room: room 3 reads "103 3 - here [ticked]", indented by
    // two spaces as part of the submenu.
    for (int room = 1; room <= 16; ++room)
        expected.add ("  " + juce::String (100 + room) + " " + juce::String (room) +
                      (room == 3 ? " - here [ticked]" : " - empty"));

    expected.addArray ({"---", juce::String ("2 Keep a diagnostics log") + (logWasOn ? " [ticked]" : ""),
                        "3 Save diagnostic report...", "---", "1 Quit"});
    EXPECT_EQ (menuOf (&main), expected.joinIntoString ("\n"));

    // A room chosen in the menu goes to the main component, and the menu follows.
    int quits = 0;
    // 0 is JUCE's result for a menu dismissed without a choice, and 99 and 117 lie just outside
    // the room ids 101 to 116. Only 107 and 1 may act, which leaves one room choice and one quit.
    for (int id : {0, 107, 99, 117, 1})
        TrayMenu::handleResult (id, BridgeMenu::actionsFor (&main, [&] { ++quits; }));

    EXPECT_EQ (main.choices.joinIntoString (","), "7");
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (menuOf (&main).startsWith ("> Room 7\n"));
    EXPECT_TRUE (menuOf (&main).contains ("  107 7 - here [ticked]\n"));
}

TEST (BridgeMenu, RoomsOffOrNoMainComponentLeaveTheRoomsOut)
{
    FakeMain main;
    main.roomsOn = false;
    EXPECT_TRUE (menuOf (&main).startsWith ("2 Keep a diagnostics log"));
    EXPECT_FALSE (menuOf (&main).contains ("Room"));

    EXPECT_TRUE (menuOf (nullptr).startsWith ("2 Keep a diagnostics log"));
    EXPECT_TRUE (menuOf (nullptr).contains ("3 Save diagnostic report... [disabled]"));

    // Without a main component the room choices have nowhere to go.
    TrayMenu::handleResult (105, BridgeMenu::actionsFor<FakeMain> (nullptr, {}));
    EXPECT_TRUE (main.choices.isEmpty());
}

TEST (BridgeMenu, KeepADiagnosticsLogTurnsTheLogOffAndOnAgainWithItsTick)
{
    vq_test::TemporaryFolder logs;
    vq_networking::Diagnostics::initialise ("VANTORQUELL", logs.folder);
    // Read after initialise, so the rounds start from whatever state that leaves.
    const bool before = vq_networking::Diagnostics::isEnabled();

    // Two rounds show both directions whatever the starting state, and leave the switch as it was
    // for later tests.
    for (int round = 1; round <= 2; ++round)
    {
        // The type is spelled out because a null pointer gives the template nothing to deduce it
        // from.
        TrayMenu::handleResult (TrayMenu::keepDiagnosticsLog, BridgeMenu::actionsFor<FakeMain> (nullptr, {}));
        const bool now = vq_networking::Diagnostics::isEnabled();
        EXPECT_EQ (now, round == 1 ? !before : before);
        EXPECT_EQ (menuOf (nullptr).startsWith ("2 Keep a diagnostics log [ticked]"), now);
    }
}
