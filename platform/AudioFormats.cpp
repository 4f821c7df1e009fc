#include "platform/AudioFormats.h"

namespace platform
{
void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
}
} // namespace platform
