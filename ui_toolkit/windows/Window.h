#pragma once

#include "ui_toolkit/windows/WindowLookAndFeel.h"

#include <functional>

class WindowManager;

/** A secondary screen drawn inside the editor: a dark card with rounded
    corners and a title strip that sizes itself around its visible children and
    centres itself in its parent. Subclasses add their children in their
    constructor and place them in layoutContent, in window coordinates. */
class Window : public juce::Component
{
public:
    explicit Window (juce::String&& title);
    ~Window() override;

    bool showGrid = false;
    /** Layout unit, card corner radius and the smallest content extent. */
    int unit = 16;
    int titleHeight = 48;
    int marginX = 32;
    int marginY = 16;
    juce::String title;
    juce::Font bodyFont;
    WindowLookAndFeel lookAndFeel;
    WindowManager* manager = nullptr;
    /** Switches the layout grid; never made a child, so users cannot reach it. */
    juce::TextButton gridToggle;
    /** Offered each key that reaches the manager while this window is open;
        true means handled. */
    std::function<bool (const juce::KeyPress&, juce::Component*)> onKeyPressed =
        [] (const juce::KeyPress&, juce::Component*) { return false; };

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    virtual void layoutContent();
    virtual void paintContent (juce::Graphics&);
    virtual bool wantsBlocker();

private:
    void fitAndCentre();

    JUCE_DECLARE_NON_COPYABLE (Window)
};
