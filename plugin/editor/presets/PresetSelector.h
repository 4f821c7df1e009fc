#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetUiController;
class WindowManager;

/** The preset control in the header: the current preset's name (a click on it
    browses), its own save button, and the previous and next buttons. It keeps
    no preset state: the name is read from the controller at every paint, and
    every message of the controller repaints it. Message thread. */
class PresetSelector : public juce::Component, public klomui::Measurable, public juce::ActionListener
{
public:
    PresetSelector (WindowManager& windowManager, PresetUiController& controller);
    ~PresetSelector() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;
    void actionListenerCallback (const juce::String& message) override;

    /** What the name button should read now: "select preset" without a preset,
        else the preset's name, with "*" while it has unsaved changes (an unsaved
        name always has one). */
    juce::String label() const;

    /** For an owner that offers saving elsewhere: hides the save button and
        lays the row out without it. */
    void hideSaveButton();

    /** The browse action, installed by the owner: a click on the name. */
    std::function<void()> onBrowse;

    WindowManager& windowManager;
    PresetUiController& controller;
    juce::TextButton nameButton;
    juce::TextButton saveButton;
    juce::TextButton previousButton;
    juce::TextButton nextButton;
    bool showsSaveButton = true;

private:
    /** Loads the item before (-1) or after (+1) the current preset, unless
        there is none or it is a sub-folder. */
    void step (int direction);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};
