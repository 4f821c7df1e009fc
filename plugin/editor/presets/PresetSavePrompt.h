#pragma once

#include "ui_toolkit/layout/Frame.h"

#include <functional>

class PresetUiController;

namespace klomui
{
class Modal;
}

namespace klom
{
/** What the save prompt shows under its name field: up to four listed preset
    names that hold the typed text, each a row that puts its name into the
    field when clicked. */
class PresetSaveExtras : public klomui::Frame
{
public:
    class Matches : public juce::Component
    {
    public:
        explicit Matches (PresetSaveExtras& owner);

        PresetSaveExtras& owner;
        juce::StringArray names;
        int hoverIndex = -1;

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;

    private:
        /** The row at a height, -1 below the last name. */
        int rowAt (int y) const;
    };

    static constexpr int rowHeight = 22;
    static constexpr int maxMatches = 4;

    /** Takes the names of every listed preset, factory and user alike,
        duplicates kept, sorted ignoring case. */
    explicit PresetSaveExtras (PresetUiController& controller);

    std::function<void (const juce::String&)> onPick;
    PresetUiController& controller;
    juce::StringArray presetNames;
    Matches matches;

    /** Shows the first names that hold the name (ignoring case); none for an
        empty name. */
    void showMatches (const juce::String& name);
};

/** The prompt's answer to a new name (white space at both ends dropped here):
    the matches, and the confirm button reading OVERWRITE (alert role) when a
    user preset of that name exists, else SAVE (the confirm role). */
void presetSaveNameChanged (PresetSaveExtras& extras, klomui::Modal& modal, const juce::String& name);

/** Asks in the editor's modal for a preset name, proposing the current one,
    and saves the current state as the user preset of that name on confirm,
    with the tags of the preset current now. Without a modal in the
    component's window nothing happens. Message thread. */
void showPresetSavePrompt (juce::Component& anyComponent, PresetUiController& controller);
} // namespace klom
