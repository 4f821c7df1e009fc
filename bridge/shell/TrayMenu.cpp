/*
 * Builds the tray menu from a snapshot of the bridge's state and turns a chosen item's id back
 * into a call. Both halves rely on the ids in `ItemId`, so a change to the numbering must suit
 * `build` and `handleResult` alike.
 */
#include "bridge/shell/TrayMenu.h"

namespace TrayMenu
{

juce::PopupMenu build (const State& state)
{
    juce::PopupMenu menu;

    if (state.mainComponentFound && state.sessionRoomsEnabled)
    {
        juce::PopupMenu rooms;

        // Room 3 gets id 103, which `handleResult` turns back into `setRoom (3)`. Without
        // `describeRoom` the item shows just the number.
        for (int room = 1; room <= numRooms; ++room)
            rooms.addItem (firstRoom + room, state.describeRoom ? state.describeRoom (room) : juce::String (room), true,
                           room == state.currentRoom);

        menu.addSubMenu ("Room " + juce::String (state.currentRoom), rooms, true);
        menu.addSeparator();
    }

    menu.addItem (keepDiagnosticsLog, "Keep a diagnostics log", true, state.diagnosticsLogOn);
    menu.addItem (saveDiagnosticReport, "Save diagnostic report...", state.mainComponentFound, false);
    menu.addSeparator();
    menu.addItem (quit, "Quit", true, false);
    return menu;
}

void handleResult (int result, const Actions& actions)
{
    auto run = [] (const std::function<void()>& action)
    {
        if (action)
            action();
    };

    if (result == quit)
        run (actions.quit);
    else if (result == keepDiagnosticsLog)
        run (actions.toggleDiagnosticsLog);
    else if (result == saveDiagnosticReport)
        run (actions.saveDiagnosticReport);
    else if (result > firstRoom && result <= firstRoom + numRooms && actions.setRoom)
        actions.setRoom (result - firstRoom);
}

} // namespace TrayMenu
