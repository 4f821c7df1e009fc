/*
 * Connects the browser's buttons to cancelling, confirming and revealing a folder. The browser
 * edits its own copy of the state, which reaches the shared one only through onStoreState when the
 * visit ends.
 */
#include "plugin/editor/presets/PresetBrowser.h"

#include "ui_toolkit/prompts/FileDialog.h"

PresetBrowserState& PresetBrowserState::remembered()
{
    // Created on the first call and then shared by all browsers in the process.
    static PresetBrowserState state;
    return state;
}

PresetBrowser::PresetBrowser (PresetUiController& controllerToUse, const PresetBrowserState& stateToUse)
    : controller (controllerToUse)
    , state (stateToUse)
    , heading (controllerToUse.presetName(), juce::Justification::left)
    , onStoreState ([] (const PresetBrowserState& stored) { PresetBrowserState::remembered() = stored; })
    , revealFolder (klomui::openInFileManager)
{
    revealButton.onClick = [this]
    {
        if (revealFolder)
            revealFolder (folderToReveal());
    };
    cancelButton.onClick = [this] { cancel(); };
    confirmButton.onClick = [this] { confirm(); };
    setWantsKeyboardFocus (true);
}

PresetBrowser::~PresetBrowser() = default;

void PresetBrowser::cancel()
{
    // The old preset is back before onDone runs, so the window already sees it when it is told to
    // finish.
    controller.restoreSnapshot();

    if (onStoreState)
        onStoreState (state);

    if (onDone)
        onDone();
}

void PresetBrowser::confirm()
{
    if (onStoreState)
        onStoreState (state);

    if (onDone)
        onDone();
}

juce::File PresetBrowser::folderToReveal() const
{
    if (const auto& file = controller.getCurrentFile(); file.has_value())
        return file->getParentDirectory();

    return controller.getUserFolder();
}

void PresetBrowser::placeReveal()
{
    // "Reveal" lives beside the browser in its parent, at the right end of the
    // heading's line: one button's width, two units above the browser's top.
    if (revealButton.getParentComponent() != getParentComponent() || getParentComponent() == nullptr)
        return;

    // A browser with its right edge at 900 and its top at 100 puts the button at x = 772, y = 52,
    // leaving 16 px below it.
    constexpr int buttonWidth = 128;
    constexpr int buttonHeight = 32;
    revealButton.setBounds (getRight() - buttonWidth, getY() - 48, buttonWidth, buttonHeight);
}

// The button's place depends on the browser's position as well as its size, so both callbacks set
// it.
void PresetBrowser::resized() { placeReveal(); }

void PresetBrowser::moved() { placeReveal(); }
