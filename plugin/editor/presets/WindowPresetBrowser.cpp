/*
 * Hosts the preset browser and places its parts on a grid of the window's unit. The browser owns
 * the heading and buttons, but the window is their parent, so they are laid out here and not
 * inside the browser. Code that can run after the browser is reset checks it for null.
 */
#include "plugin/editor/presets/WindowPresetBrowser.h"

#include "ui_toolkit/windows/WindowManager.h"

WindowPresetBrowser::WindowPresetBrowser (PresetUiController& controller)
    : Window ("Select Preset")
    , browser (std::make_unique<PresetBrowser> (controller, PresetBrowserState::remembered()))
{
    browser->onDone = [this]
    {
        if (manager != nullptr)
            manager->close();
    };

    // The list's type is spelled out because the pointers have different types.
    for (auto* child : std::initializer_list<juce::Component*>{browser.get(), &browser->heading, &browser->revealButton,
                                                               &browser->cancelButton, &browser->confirmButton})
        addAndMakeVisible (child);
}

WindowPresetBrowser::~WindowPresetBrowser()
{
    // The heading and buttons are the browser's members: they leave this
    // window with it, before the window's own members go.
    browser.reset();
}

void WindowPresetBrowser::parentHierarchyChanged()
{
    Window::parentHierarchyChanged();

    // This callback also comes when the window is removed, and only a showing component can take
    // the focus.
    if (isShowing() && browser != nullptr)
        browser->grabKeyboardFocus();
}

void WindowPresetBrowser::layoutContent()
{
    if (browser == nullptr)
        return;

    const auto u = (float)unit;
    const auto x0 = (float)marginX;
    const auto y0 = (float)(titleHeight + marginY);
    const auto at = [] (juce::Component& child, float x, float y, float w, float h)
    { child.setBounds ((int)x, (int)y, (int)w, (int)h); };

    at (browser->heading, x0, y0, 32.0f * u, 2.0f * u);
    // Rows in units from y0: heading 0 to 2, browser 3 to 31.5, buttons 32.5 to 34.5. With a unit
    // of 10 the browser is 420 by 285 pixels.
    at (*browser, x0, y0 + 3.0f * u, 42.0f * u, 28.5f * u);
    at (browser->cancelButton, x0 + 10.5f * u, y0 + 32.5f * u, 8.0f * u, 2.0f * u);
    at (browser->confirmButton, x0 + 22.5f * u, y0 + 32.5f * u, 8.0f * u, 2.0f * u);
}
