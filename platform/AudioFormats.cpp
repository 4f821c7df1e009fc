/*
 * Registers the framework's basic formats, then the M4A one, as a non-default format.
 */
#include "platform/AudioFormats.h"

#include "platform/M4aAudioFormat.h"

namespace platform
{
void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new M4aAudioFormat(), false);
}
} // namespace platform
