/*
 * Fills the tray menu's state and actions from a main component of whatever type is given.
 * Optional calls are looked for at compile time, so a type without one still builds, and that menu
 * field keeps its default. With a null main component the actions are only quitting and the log
 * switch.
 */
#pragma once

#include "bridge/shell/TrayMenu.h"
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <type_traits>

/** The tray menu of a running bridge: its state and its choices read from
    and sent to the main component, or a null one around shutdown. */
namespace BridgeMenu
{

template <typename Main>
TrayMenu::State stateFor (Main* main)
{
    TrayMenu::State state;
    state.diagnosticsLogOn = vq_networking::Diagnostics::isEnabled();
    state.mainComponentFound = main != nullptr;

    if (main == nullptr)
        return state;

    state.currentRoom = main->getRoom();

    if constexpr (requires { main->areSessionRoomsEnabled(); })
        state.sessionRoomsEnabled = main->areSessionRoomsEnabled();

    // The 1 only gives the check an argument; nothing is called by it. The lambda keeps a bare
    // pointer, so the state must not be used once the main component is gone.
    if constexpr (requires { main->describeRoomForMenu (1); })
        state.describeRoom = [main] (int room) { return main->describeRoomForMenu (room); };

    return state;
}

template <typename Main>
TrayMenu::Actions actionsFor (Main* main, std::function<void()> quit)
{
    TrayMenu::Actions actions;
    actions.quit = std::move (quit);
    // Reads the setting when the item is chosen, not when the menu was built, so it flips the
    // present state.
    actions.toggleDiagnosticsLog = []
    { vq_networking::Diagnostics::setEnabled (!vq_networking::Diagnostics::isEnabled()); };

    if (main == nullptr)
        return actions;

    if constexpr (std::is_base_of_v<vq_networking::Peer, Main>)
        actions.saveDiagnosticReport = [main] { vq_networking::saveDiagnosticReport (*main, {}); };

    if constexpr (requires { main->setRoomFromUser (1); })
        actions.setRoom = [main] (int room) { main->setRoomFromUser (room); };

    return actions;
}

} // namespace BridgeMenu
