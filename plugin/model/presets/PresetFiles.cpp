#include "plugin/model/presets/PresetFiles.h"

#include "plugin/model/files/GuardedXml.h"
#include "plugin/model/files/SamplePaths.h"

namespace klom
{
juce::ValueTree readPresetFile (const juce::File& file)
{
    // Presets come from anyone: read through the guarded path, so that a
    // damaged or hostile file reads as no preset.
    return readGuardedXmlTree (readPresetBytes (file));
}
} // namespace klom
