#pragma once

#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetUiController;
class WindowManager;

/** The preset control in the header: the current preset's name between the
    previous and next buttons, and its own save button. For now it shows the
    name (the unsaved name when no file is current, with a star while the state
    is changed), steps with previous and next as the preset list says, and
    repaints on every message of the controller. Message thread. */
class PresetSelector : public juce::Component, public klomui::Measurable, private juce::ActionListener
{
public:
    PresetSelector (WindowManager& windowManager, PresetUiController& controller);
    ~PresetSelector() override;

    /** The browse action: a click on the name. */
    std::function<void()> onBrowse;

    klomui::IconButton previousButton;
    klomui::IconButton nextButton;
    klomui::IconButton saveButton;

    /** The text the name field shows now. */
    juce::String shownName() const;

    /** Steps to the item before (-1) or after (+1) the current preset; a
        folder or an empty answer loads nothing. */
    void step (int direction);

    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr int nameWidth = 200;

private:
    void actionListenerCallback (const juce::String&) override { repaint(); }

    PresetUiController& controller;
    juce::Rectangle<int> nameArea;
};
