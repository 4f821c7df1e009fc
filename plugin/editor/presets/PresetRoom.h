#pragma once

#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"
#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class PluginProcessor;

namespace klom::preset_preview
{
/** The preview the preset room shows for a preset state: a copy of its surface
    (the `SURFACE` child when there is one, else the tree itself); invalid for
    an invalid tree. */
juce::ValueTree build (const juce::ValueTree& state);
} // namespace klom::preset_preview

/** The preset room over the main layer. For now it holds its stage, the
    framing query, the opened-or-closed callback and the preset list of one
    folder (the user's or the factory's) in a scroller of 64 px rows, with the
    state the main layer sets when it opens the room. */
class PresetRoom : public juce::Component
{
public:
    explicit PresetRoom (PluginProcessor& processor);

    /** Shows or hides the room and tells onOpenedOrClosed afterwards. */
    void setOpen (bool open);

    /** The playfield's size and the map rectangle the stage is to show. */
    std::function<std::pair<juce::Rectangle<float>, juce::Rectangle<float>>()> framing;
    std::function<void()> onOpenedOrClosed;

    vq_touchfield::TouchField stage;

    //==============================================================================
    static constexpr int rowHeight = 64;

    /** Bumped by every rebuild of the list; the opening resets it. */
    int listState = 0;
    /** The preset in use when the room opened; empty when none. */
    juce::File currentFile;
    /** Whether the list offers the unsaved state, and its preview. */
    bool unsavedEntry = false;
    juce::ValueTree unsavedPreview;
    /** True: the user's presets; false: the factory's. */
    bool showsUserList = false;

    /** Closes the room: the way back to the playfield (Escape does the same). */
    juce::TextButton backButton{"BACK"};
    /** Goes back to the preset in use; enabled only with a current file. */
    juce::TextButton currentPresetButton{"CURRENT"};
    klomui::Frame header;
    klomui::Frame body;
    klomui::Frame listColumn;
    klomui::Scroller listScroller;
    juce::Component listContent;

    /** The files the list shows, in order. */
    juce::Array<juce::File> listFiles;

    /** Reads the shown folder's presets into the list. */
    void rebuildList();
    /** Lays the room's frames out. */
    void layoutScreen();
    /** The current file's row in the shown list, -1 when absent. */
    int currentIndex() const;
    /** Prepares the tempo of the previewed preset. */
    void previewTempo();
    int tempoPreviews = 0;

    void resized() override { layoutScreen(); }

    /** The view top that puts a row's centre in the middle of a view of that
        height (never above 0), or the top unchanged when the row lies wholly
        inside the view already. */
    static int scrollTopFor (int row, int viewTop, int viewHeight);

private:
    PluginProcessor& processor;
};
