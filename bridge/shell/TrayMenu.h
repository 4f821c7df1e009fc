#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The bridge's menu, from its tray icon: rooms (while session rooms are on),
    the diagnostics log, the report and quit. */
namespace TrayMenu
{

enum ItemId
{
    dismissed = 0,
    quit = 1,
    keepDiagnosticsLog = 2,
    saveDiagnosticReport = 3,
    /** Room N is firstRoom + N, for N = 1 to 16. */
    firstRoom = 100
};

inline constexpr int numRooms = 16;

/** What the menu shows, as the bridge is when it opens. */
struct State
{
    /** False around shutdown, when the window or its content is gone. */
    bool mainComponentFound = false;
    bool sessionRoomsEnabled = false;
    int currentRoom = 1;
    std::function<juce::String (int room)> describeRoom;
    bool diagnosticsLogOn = true;
};

/** Built anew each time the menu opens. */
juce::PopupMenu build (const State& state);

/** What the choices do; a choice whose action is not set does nothing. */
struct Actions
{
    std::function<void()> quit;
    std::function<void()> toggleDiagnosticsLog;
    /** Set only while the main component is found. */
    std::function<void()> saveDiagnosticReport;
    std::function<void (int room)> setRoom;
};

/** Runs the choice with this id; 0 and unknown ids do nothing. */
void handleResult (int result, const Actions& actions);

} // namespace TrayMenu
