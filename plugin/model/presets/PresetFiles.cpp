#include "plugin/model/presets/PresetFiles.h"

#include "plugin/model/files/SamplePaths.h"

namespace klom
{
juce::ValueTree readPresetFile (const juce::File& file)
{
    const auto text = readTextFile (file);

    if (text.isEmpty())
        return {};

    if (const auto xml = juce::parseXML (text))
        return juce::ValueTree::fromXml (*xml);

    return {};
}
} // namespace klom
