// The SESSION and DIAGNOSTICS sections: the rooms switch and its text, the
// diagnostics log switch and its text, and the diagnostic report.

#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/SessionRooms.h"

namespace klom::settings_session
{
const char* const roomsOnText = "Rooms are independent sessions on one network: KLOMs and devices only play with those "
                                "in their own room. Pick this KLOM's room with ROOM, at the top.";
const char* const roomsOffText = "Every KLOM, device and VANTORQUELL app on the network plays in one session. Turn "
                                 "rooms on to run several independent sessions on one network.";
const char* const logOnText = "KLOM keeps a log on this computer. When something goes wrong, save a report and email "
                              "it to us: nothing is ever sent automatically. Turning this off deletes the log.";
const char* const logOffText = "No log is kept. A report can still be saved, with only what KLOM knows right now.";
} // namespace klom::settings_session

using namespace klom::settings_session;

// Adds the switch and an empty text below it. The words and the switch's position come from
// refreshSessionText, so they follow the processor's state and not the last click.
void SettingsRoom::buildSession()
{
    auto& body = beginSettingsSection (sessionSection, "SESSION");
    addSwitch (body, roomsSwitch, "Enable session rooms", [this] (bool on) { setSessionRooms (on); });
    klomui::place (body, roomsText).height (klomui::Size::natural());
}

void SettingsRoom::buildDiagnostics()
{
    auto& body = beginSettingsSection (diagnosticsSection, "DIAGNOSTICS");
    addSwitch (body, logSwitch, "Keep a diagnostics log",
               [this] (bool on)
               {
                   vq_networking::Diagnostics::setEnabled (on);
                   // Reads the state back from Diagnostics, so the switch and the text show what
                   // is in force after the call.
                   refreshLogText();
               });
    klomui::place (body, logText).height (klomui::Size::natural());

    reportButton.onClick = [this] { vq_networking::saveDiagnosticReport (processor, reportNotice()); };
    juce::TextButton* buttons[] = {&reportButton};
    buttonRow (body, reportRow, buttons, 1);
}

// Makes the callback that shows the report's title and message on the room. The trailing bool is
// ignored, so the wording alone has to tell success from failure.
vq_networking::DiagnosticReportDone SettingsRoom::reportNotice()
{
    // The save dialog may still be open when the editor closes.
    return [room = juce::Component::SafePointer<SettingsRoom> (this)] (const juce::String& title,
                                                                       const juce::String& message, bool)
    {
        if (auto* alive = room.getComponent())
            klomui::showModalNotice (*alive, title, message);
    };
}

void SettingsRoom::setSessionRooms (bool on)
{
    const auto file = vq_networking::SessionRooms::getFile();
    // Writing the file needs its folder, which may not exist yet the first time the switch is
    // used.
    file.getParentDirectory().createDirectory();
    // The content is a single plain character without a byte order mark. JUCE writes it to a
    // temporary file and then swaps that in, so the poll below doesn't meet a half-written flag.
    file.replaceWithText (on ? "1" : "0", false, false, nullptr);

    // The watcher's own step: it keeps the state read back and, on a change,
    // acts on it now; its next poll then sees nothing new.
    processor.sessionRoomsWatcher.poll();
    refreshSessionText();
}

// Shows the value the watcher last read. After setSessionRooms it must therefore run behind
// poll(), or the switch would jump back to the old state.
void SettingsRoom::refreshSessionText()
{
    ++sessionTextRefreshes;
    const auto on = processor.sessionRoomsWatcher.getLastValueSeen();
    showSwitch (roomsSwitch, on);
    cachedSessionRooms = on;
    roomsText.setText (on ? roomsOnText : roomsOffText, 7);

    // The two texts can wrap to different heights, so the sections below have to move. While the
    // room is hidden this waits for showPage.
    if (isVisible())
        layoutSections();
}

void SettingsRoom::refreshLogText()
{
    const auto on = vq_networking::Diagnostics::isEnabled();
    showSwitch (logSwitch, on);
    logText.setText (on ? logOnText : logOffText, 7);

    if (isVisible())
        layoutSections();
}
