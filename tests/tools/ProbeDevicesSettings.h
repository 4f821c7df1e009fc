/*
 * Turns the state of the devices panel, the settings room and the clipboard into one answer each,
 * chosen by the first command word. Panel and room answers separate their fields with tabs and the
 * values inside a field with spaces, sharing one helper for rectangles and one for flags. The code
 * only reads the components and changes none of them.
 */
#pragma once

// The editor probe's view of the DEVICES screen, the settings room and the
// system clipboard.

#include "plugin/editor/library/DevicesPanel.h"
#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
inline juce::String boundsInEditor (PluginEditor& editor, juce::Component& c)
{
    const auto r = editor.getLocalArea (&c, c.getLocalBounds());
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " +
           juce::String (r.getHeight());
}

inline juce::String flag (bool b) { return b ? "1" : "0"; }

inline juce::String devicesLine (PluginEditor& editor)
{
    auto& panel = editor.mainLayer.devicesPanel;
    // Remains -1 when no row is selected; if several are, the last wins, so rows 1 and 3 give 3.
    int picked = -1;

    for (int i = 0; i < panel.rows.size(); ++i)
        if (panel.rows[i]->selected)
            picked = i;

    // These flags need every parent visible too, so they read 0 while the panel is hidden, though
    // its rows are still listed.
    auto line = "VQ_DEVICES " + juce::String (picked) + " " + flag (panel.connectButton.isShowing()) + " " +
                flag (panel.install->isShowing()) + " " + flag (panel.hint.isShowing()) + " " +
                flag (panel.dawRecBlock.isShowing());
    // The dash keeps this field filled, so the rows start at the third tab field either way.
    line << "\t" << (panel.dawRecBlock.isShowing() ? panel.dawRecText() : juce::String ("-"));

    for (auto* row : panel.rows)
        line << "\t" << boundsInEditor (editor, *row) << " " << flag (row->info.connected) << " "
             << flag (row->forgetButton.isShowing()) << " " << row->info.name;

    return line;
}

inline juce::String settingsLine (PluginEditor& editor)
{
    auto& room = editor.settingsRoom;
    const auto logo = room.logoScene.logo.getInputs();
    // Tests only the room's own visible flag, not whether its parents are shown.
    auto line = "VQ_SETTINGS " + flag (room.isVisible()) + " " + (room.helpShown ? "help" : "settings") + " " +
                juce::String (logo.centre.x) + " " + juce::String (logo.centre.y) + " " + juce::String (logo.scale);
    line << "\t" << (room.helpShown ? "HELP" : "SETTINGS") << "\t" << room.versionLine.text << "\t"
         << boundsInEditor (editor, room.versionLine);

    // Lists just the group of the page being shown; an entry's flag is 1 when its body is the one
    // that group holds open.
    for (auto& [body, header] : (room.helpShown ? room.helpGroup : room.settingsGroup).entries)
        line << "\t" << flag (body == (room.helpShown ? room.helpGroup : room.settingsGroup).open) << " "
             << boundsInEditor (editor, *header) << " " << header->getTitle();

    return line;
}

/** Answers `devices`, `settings` and `clipboard`; an empty string for any other command. */
inline juce::String devicesAndSettings (PluginEditor& editor, const juce::StringArray& words)
{
    if (words[0] == "devices")
        return devicesLine (editor);

    if (words[0] == "settings")
        return settingsLine (editor);

    if (words[0] == "clipboard")
        return "VQ_CLIPBOARD " + juce::SystemClipboard::getTextFromClipboard();

    return {};
}
} // namespace vq_probe
