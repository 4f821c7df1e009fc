// What the main layer and the update check ask of the editor, through the
// interfaces they know it by.

#include "plugin/editor/shell/PluginEditor.h"

#include "plugin/processor/PluginProcessor.h"

//==============================================================================
bool PluginEditor::windowFillsScreen() const
{
    // With no enclosing ResizableWindow to measure, as inside a host's window, the windowFilled
    // flag kept by toggleFillScreen is the answer.
    auto* top = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());

    if (top == nullptr || top == static_cast<const juce::Component*> (this))
        return windowFilled;

    if (top->isFullScreen())
        return true;

    const auto bounds = top->getScreenBounds();
    const auto display = fillDisplayOf (bounds);
    // The match is exact: a window one pixel off the user area does not count as filled, and
    // neither does one for which no display was found.
    return display && bounds == display->user;
}

void PluginEditor::openPresetRoom() { presetRoom.open(); }

void PluginEditor::showSettings (int section) { settingsRoom.refreshUpdates (section); }

void PluginEditor::showHelp() { settingsRoom.refreshTourButtons(); }

void PluginEditor::refreshSettingsSessionText()
{
    // The text is rebuilt only while the room is visible and the watcher's value differs from the
    // cached one.
    if (settingsRoom.isVisible() && settingsRoom.cachedSessionRooms != processor.sessionRoomsWatcher.getLastValueSeen())
        settingsRoom.refreshSessionText();
}

//==============================================================================
bool PluginEditor::isUpdateBannerShown() const { return notificationPrompter.shown; }

void PluginEditor::showUpdateBanner (const juce::String& text)
{
    auto& banner = notificationPrompter;
    banner.text = text;
    // The click handler can outlive the banner, and onOpen may itself destroy it, so the pointer
    // is tested both before onOpen and again before slideUp.
    juce::Component::SafePointer<NotificationPrompter> safeBanner (&banner);
    banner.onClick = [safeBanner]
    {
        if (safeBanner == nullptr)
            return;

        if (safeBanner->onOpen)
            safeBanner->onOpen();

        if (safeBanner != nullptr)
            safeBanner->slideUp();
    };
    banner.setVisible (true);
    banner.slideDown();
}
