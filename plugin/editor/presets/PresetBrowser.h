#pragma once

#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/icons/CommonLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the preset browser keeps between two visits: the tags the user had
    selected. */
struct PresetBrowserState
{
    juce::StringArray selectedTags;

    bool operator== (const PresetBrowserState&) const = default;

    /** The program's remembered state, where browsers store their tags. */
    static PresetBrowserState& remembered();
};

/** Browsing presets from a window: a heading, the "Reveal", "Cancel" and
    "Confirm" buttons (which the surrounding window adds as its own children)
    and the selected tags. Cancel goes back to the preset in use before
    browsing; both Cancel and Confirm store the tags and then report done. */
class PresetBrowser : public juce::Component
{
public:
    PresetBrowser (PresetUiController& controller, const PresetBrowserState& state);
    ~PresetBrowser() override;

    PresetUiController& controller;
    /** The tags selected in this visit. */
    PresetBrowserState state;
    CommonLabel heading;
    juce::TextButton revealButton{"Reveal"};
    juce::TextButton cancelButton{"Cancel"};
    juce::TextButton confirmButton{"Confirm"};
    /** Called after Cancel and after Confirm; set by the window. */
    std::function<void()> onDone;
    /** Where stored tags go; by default the program's remembered state. */
    std::function<void (const PresetBrowserState&)> onStoreState;
    /** Shows a folder to the user; by default the desktop's file manager. */
    std::function<void (const juce::File&)> revealFolder;

    void cancel();
    void confirm();
    /** The folder "Reveal" shows: the current preset's, else the user presets'. */
    juce::File folderToReveal() const;

    void resized() override;
    void moved() override;

private:
    void placeReveal();

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};
