#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class PluginProcessor;

/** The preset room over the main layer. For now it is a hidden component with
    its stage, the framing query and the opened-or-closed callback. */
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
};
