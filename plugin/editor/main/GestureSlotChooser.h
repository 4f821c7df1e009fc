#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The chooser that asks which gesture of a pad takes the samples dropped on it. */
namespace klom::gesture_samples
{
/** Set while a chooser is open; one at most in the process. Message thread. */
inline bool chooserOpen = false;

/** Opens the chooser at the screen point for the pad. For now there is no
    panel: nothing is placed and onClosed is called at once. */
void chooseSlot (PluginProcessor& processor, juce::LookAndFeel& lookAndFeel, juce::Point<int> screenPoint,
                 const juce::String& instrumentId, int widgetId, const juce::Array<juce::File>& files,
                 std::function<void (int result, int gesture)> onPlaced, std::function<void()> onClosed);
} // namespace klom::gesture_samples
