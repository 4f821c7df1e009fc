#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The dashed "+ ADD" drop tile of the inspector. It creates nothing itself:
    it decides which drags it takes (klom::drag::acceptsCreateDrop, or audio
    files from the file manager), lights up while one is over it and hands the
    drag's description to `onDrop`; a plain click calls `onClick`. Message
    thread only. */
class CreateZone : public juce::Component,
                   public klomui::Measurable,
                   public juce::SettableTooltipClient,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    CreateZone();

    /** An accepted drop's description; empty: drops do nothing. */
    std::function<void (const juce::var&)> onDrop;
    /** A plain click; may be empty. */
    std::function<void()> onClick;
    /** An accepted drag is over the zone. */
    bool dragHover = false;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Point<int> getNaturalSize (klomui::SizeHint) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** Sets `dragHover`, repainting on a change (the block rows drive it too). */
    void setDragHover (bool hover);

    static constexpr const char* label = "+ ADD";
};
