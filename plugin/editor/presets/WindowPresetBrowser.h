#pragma once

#include "plugin/editor/presets/PresetBrowser.h"
#include "ui_toolkit/windows/Window.h"

#include <memory>

/** The in-editor window that hosts the preset browser; its done callback
    closes the window through the manager that opened it. */
class WindowPresetBrowser : public Window
{
public:
    explicit WindowPresetBrowser (PresetUiController& controller);
    ~WindowPresetBrowser() override;

    std::unique_ptr<PresetBrowser> browser;

    void parentHierarchyChanged() override;
    void layoutContent() override;
};
