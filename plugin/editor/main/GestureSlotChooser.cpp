/*
 * Ends a gesture choice as soon as it is asked for: onClosed runs if set, onPlaced never does.
 */
#include "plugin/editor/main/GestureSlotChooser.h"

namespace klom::gesture_samples
{
void chooseSlot (PluginProcessor&, juce::LookAndFeel&, juce::Point<int>, const juce::String&, int,
                 const juce::Array<juce::File>&, std::function<void (int, int)>, std::function<void()> onClosed)
{
    if (onClosed)
        onClosed();
}
} // namespace klom::gesture_samples
