// The UPDATES section and the opening of the settings page, which brings every
// control of the page up to date first.

#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/model/IDs.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/DesktopOpener.h"

namespace klom::settings_updates
{
namespace id = klomui::detail::id;

// An empty list adds nothing, not even its heading. Each line already ends in a line break, so
// joining with nothing keeps one entry per line, and the last break leaves a blank line before the
// next block.
void appendBlock (juce::String& text, const char* heading, const juce::StringArray& lines)
{
    if (lines.isEmpty())
        return;

    text << heading << "\n" << lines.joinIntoString ("") << "\n";
}
} // namespace klom::settings_updates

using namespace klom::settings_updates;

// Gathers the entries of every release newer than the running one, so a user several versions
// behind sees them all. They are grouped by kind, not by release, and keep the order of the record
// within each kind.
juce::String SettingsRoom::releaseNotesText (const std::vector<VersionChecker::Release>& releases)
{
    juce::StringArray added, fixed, notes;
    const auto current = VersionChecker::currentVersion();

    for (const auto& release : releases)
    {
        // Skips the running version itself as well as older ones.
        if (!(release.version > current))
            continue;

        const auto take = [] (juce::StringArray& into, const juce::StringArray& entries)
        {
            for (const auto& entry : entries)
                if (entry.isNotEmpty())
                    into.add ("  - " + entry + "\n");
        };

        take (added, release.newFeatures);
        take (fixed, release.fixes);
        take (notes, release.notes);
    }

    juce::String text;
    appendBlock (text, "New", added);
    appendBlock (text, "Fixed", fixed);
    appendBlock (text, "Notes", notes);
    // Removes the blank line the last block leaves. With no newer release the result is empty.
    return text.trimEnd();
}

void SettingsRoom::buildUpdates()
{
    auto& body = beginSettingsSection (updatesSection, "UPDATES");

    // The record is returned by value, so callers work on their own copy. No result means the
    // checker holds no record, which differs from an empty list. Both users also accept an empty
    // readReleases and treat it like a missing record.
    readReleases = [this]() -> std::optional<std::vector<VersionChecker::Release>>
    {
        if (!processor.versionChecker.releases.has_value())
            return std::nullopt;

        return processor.versionChecker.releases.value();
    };

    klomui::place (body, updatesText).height (klomui::Size::natural());

    downloadButton.getProperties().set (id::role, 2);
    downloadButton.onClick = [this]
    {
        // Read at the click instead of when the page is built, so the address comes from the
        // record held at that moment. The front entry is the one showUpdates names as the newest.
        const auto releases = readReleases ? readReleases() : std::nullopt;

        // The record names no Linux address: its desktop download page serves.
        if (releases.has_value() && !releases->empty())
            klomui::openWebAddress (releases->front().urlMac);
    };
    juce::TextButton* buttons[] = {&downloadButton};
    buttonRow (body, downloadRow, buttons, 1);

    releaseNotes.setMultiLine (true, true);
    releaseNotes.setReadOnly (true);
    releaseNotes.setCaretVisible (false);
    releaseNotes.setScrollbarsShown (true);
    releaseNotes.setFont (klomui::font (2, false));
    releaseNotes.setBorder ({8, 8, 8, 8});
    releaseNotes.setColour (juce::TextEditor::backgroundColourId, klomui::tone (1));
    releaseNotes.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    releaseNotes.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    releaseNotes.setColour (juce::TextEditor::textColourId, klomui::tone (7));
    klomui::place (body, releaseNotes).height (klomui::Size::fixed (180));

    addSwitch (body, updatesSwitch, "Check for updates every day",
               [this] (bool on)
               {
                   // The null undo manager keeps this change out of any undo history.
                   if (settings->tree.isValid())
                       settings->tree.setProperty (klom::IDs::checkForUpdates, on, nullptr);
               });
}

void SettingsRoom::showUpdates()
{
    const auto releases = readReleases ? readReleases() : std::nullopt;
    // Everything below that reads the record is guarded by newer. It is false without a record,
    // and taking the front entry relies on isNewerThanCurrent also being false for an empty list.
    const auto newer = releases.has_value() && VersionChecker::isNewerThanCurrent (*releases);
    const auto running = klom::currentVersionString();
    const auto newest = newer ? releases->front().version.toString() : juce::String();

    if (newer)
        updatesText.setText ("KLOM " + newest + " is out (this is v" + running + ").", 6);
    else
        updatesText.setText ("KLOM v" + running + " is up to date.", 7);

    const auto downloadText = newer ? "DOWNLOAD " + newest : juce::String ("DOWNLOAD");

    if (downloadButton.getButtonText() != downloadText)
    {
        downloadButton.setButtonText (downloadText);
        downloadButton.repaint();
    }

    downloadRow.setVisible (newer);
    releaseNotes.setVisible (newer);

    // The false keeps the editor from telling its listeners about a change the user did not make.
    if (newer)
        releaseNotes.setText (releaseNotesText (*releases), false);

    // A missing property counts as on, so the daily check shows as enabled until the user turns it
    // off.
    showSwitch (updatesSwitch, (bool)settings->tree.getProperty (klom::IDs::checkForUpdates, true));

    // A hidden page is left alone here; refreshUpdates lays it out before showing it.
    if (isVisible())
        layoutSections();
}

// Fills in the texts and switches first, then settles which section is open, lays out, and shows
// the page last. A section other than 2 keeps whichever one was open.
void SettingsRoom::refreshUpdates (int section)
{
    showUpdates();
    showDisplayState();

    if (section == 2)
        settingsGroup.open = &sectionBodies[updatesSection];

    // Done here instead of through openSection, which returns early when the section is already
    // open. This pass has to run each time, since it also sets the visibility for a group whose
    // open section has not changed.
    for (auto& [body, header] : settingsGroup.entries)
    {
        body->setVisible (body == settingsGroup.open);
        header->repaint();
    }

    layoutSections();
    refreshLogText();
    refreshSessionText();
    showPage (false);
}
