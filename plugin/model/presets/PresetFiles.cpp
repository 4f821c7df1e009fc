#include "plugin/model/presets/PresetFiles.h"

#include "plugin/model/files/GuardedXml.h"
#include "plugin/model/files/SamplePaths.h"

#include <fcntl.h>
#include <unistd.h>

namespace klom
{
namespace
{
    const juce::Identifier rootType{"KLOM"};
    const juce::Identifier tagsType{"TAGS"};
    const juce::Identifier tagType{"TAG"};
    const juce::Identifier nameProperty{"name"};

    /** Creates the file only when nothing of that name exists yet; true when this
        call made it. */
    bool createExclusively (const juce::File& file)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }
} // namespace

juce::ValueTree readPresetFile (const juce::File& file)
{
    // Presets come from anyone: read through the guarded path, so that a
    // damaged or hostile file reads as no preset. An archived text is checked
    // as it inflates, so one that would grow past the limits stops early.
    const auto source = openPresetSource (file);

    if (source.stream == nullptr)
        return {};

    XmlReadLimits limits;
    limits.maxBytes = (std::size_t)juce::jmin ((juce::int64)limits.maxBytes, source.maxBytes);
    return readGuardedXmlTree (*source.stream, limits);
}

juce::File presetXmlText (const juce::ValueTree& preset)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::Random random;
    juce::File file;

    // A name another process took between the choice and the creation is
    // simply chosen again; a folder that refuses every creation ends the search.
    for (int attempt = 0;; ++attempt)
    {
        if (attempt == 100)
            return {};

        file = folder.getChildFile ("temp_" + juce::String::toHexString (random.nextInt64()) + ".preset");

        if (!file.exists() && createExclusively (file))
            break;
    }

    if (!writePresetText (preset, file))
    {
        file.deleteFile();
        return {};
    }

    return file;
}

bool writePresetText (const juce::ValueTree& preset, const juce::File& file)
{
    const auto text = preset.toXmlString();
    juce::FileOutputStream out (file);

    if (!out.openedOk())
        return false;

    out.setPosition (0);
    out.truncate();
    auto written = out.writeText (text, false, false, nullptr);
    out.flush();
    return written && out.getStatus().wasOk();
}

juce::StringArray presetTags (const juce::ValueTree& preset)
{
    juce::StringArray tags;

    if (!preset.isValid() || !preset.hasType (rootType))
        return tags;

    for (const auto& tag : preset.getChildWithName (tagsType))
        if (tag.hasType (tagType))
            tags.add (tag[nameProperty].toString());

    return tags;
}
} // namespace klom
