#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The layer over the main playfield that edits it. For now it holds the state
    the editor reads (edit mode, a drag of the application's own items over the
    map) and the callbacks through which it reports their changes. */
class EditOverlay : public juce::Component
{
public:
    EditOverlay() { setInterceptsMouseClicks (false, false); }

    /** 1 while the playground is unlocked for editing. */
    int editMode = 0;
    /** Set while a drag of the application's own items is over the map. */
    bool internalDrag = false;

    std::function<void (bool)> onInternalDragChanged;
    std::function<void()> onEditModeSwitched;

    /** Switches edit mode and tells the editor. */
    void setEditMode (int mode)
    {
        if (editMode == mode)
            return;

        editMode = mode;

        if (onEditModeSwitched)
            onEditModeSwitched();
    }

    /** Marks an internal drag entering (true) or leaving the map and tells the editor. */
    void setInternalDrag (bool over)
    {
        internalDrag = over;

        if (onInternalDragChanged)
            onInternalDragChanged (over);
    }

    /** Asks for a repaint; counted, since the overlay draws the pads itself
        only while its field has no OpenGL renderer. */
    void refresh()
    {
        ++refreshCount;
        repaint();
    }

    int refreshCount = 0;
};
