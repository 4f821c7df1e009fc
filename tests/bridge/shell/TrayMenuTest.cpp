/*
 * Checks the tray menu as text and by id: build() turns a State into a menu, which describe()
 * flattens to lines, and handleResult() maps a chosen id to one of the Actions. No menu is shown,
 * so the ids are passed in by hand.
 */
#include "bridge/shell/TrayMenu.h"

#include "MenuText.h"

#include <gtest/gtest.h>

namespace
{
using vq_test::describe;

TrayMenu::State inRoom3 (bool roomsOn)
{
    TrayMenu::State state;
    state.mainComponentFound = true;
    state.sessionRoomsEnabled = roomsOn;
    state.currentRoom = 3;
    state.describeRoom = [] (int room) { return juce::String (room) + (room == 3 ? " - here" : " - empty"); };
    state.diagnosticsLogOn = true;
    return state;
}
} // namespace

TEST (TrayMenu, WithRoomsOnShowsTheRoomSubmenuFirst)
{
    const auto lines = describe (TrayMenu::build (inRoom3 (true)));

    juce::StringArray expected{"> Room 3"};

    // A room's id is 100 plus its number, so room 3 is listed as 103 and the last of the 16 as
    // 116.
    for (int room = 1; room <= 16; ++room)
        expected.add ("  " + juce::String (100 + room) + " " + juce::String (room) +
                      (room == 3 ? " - here [ticked]" : " - empty"));

    expected.addArray ({"---", "2 Keep a diagnostics log [ticked]", "3 Save diagnostic report...", "---", "1 Quit"});
    EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST (TrayMenu, WithRoomsOffOrNoMainComponentHasNoRooms)
{
    auto state = inRoom3 (false);
    state.diagnosticsLogOn = false;
    EXPECT_EQ (describe (TrayMenu::build (state)).joinIntoString ("\n"),
               "2 Keep a diagnostics log\n3 Save diagnostic report...\n---\n1 Quit");

    // Rooms are on here, so it is the missing main component that removes them; it also disables
    // the report item.
    state = inRoom3 (true);
    state.mainComponentFound = false;
    EXPECT_EQ (describe (TrayMenu::build (state)).joinIntoString ("\n"),
               "2 Keep a diagnostics log [ticked]\n3 Save diagnostic report... [disabled]\n---\n1 Quit");
}

TEST (TrayMenu, EachIdRunsItsChoice)
{
    juce::StringArray calls;
    TrayMenu::Actions actions;
    actions.quit = [&] { calls.add ("quit"); };
    actions.toggleDiagnosticsLog = [&] { calls.add ("log"); };
    actions.saveDiagnosticReport = [&] { calls.add ("report"); };
    actions.setRoom = [&] (int room) { calls.add ("room " + juce::String (room)); };

    // 0, 4, 99, 100, 117 and -1 must run nothing; 100 and 117 sit just outside the room ids, 101
    // to 116.
    for (int id : {0, 1, 2, 3, 4, 99, 100, 101, 107, 116, 117, -1})
        TrayMenu::handleResult (id, actions);

    EXPECT_EQ (calls.joinIntoString (", "), "quit, log, report, room 1, room 7, room 16");

    // Without a main component the report and room choices have nothing to run.
    TrayMenu::Actions bare;
    bare.quit = actions.quit;
    calls.clear();

    // Ids 3 and 105 meet unset actions and must be passed over without a call.
    for (int id : {3, 105, 1})
        TrayMenu::handleResult (id, bare);

    EXPECT_EQ (calls.joinIntoString (", "), "quit");
}
