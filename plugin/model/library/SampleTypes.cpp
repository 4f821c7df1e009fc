#include "plugin/model/library/SampleTypes.h"

namespace klom
{
juce::String sanitizeTsvField (const juce::String& text) { return text.replaceCharacters ("\r\n\t", "   ").trim(); }

SampleTypes::SampleTypes (const juce::File& dataFolderToUse)
    : dataFolder (dataFolderToUse)
{
    readFile();
}

void SampleTypes::readFile()
{
    const auto file = dataFolder.getChildFile (fileName);

    if (!file.existsAsFile())
        return;

    // Lines end at LF, CR LF or CR; empty fields count, so a line is split at every TAB.
    const auto text = file.loadFileAsString().replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

    for (const auto& line : juce::StringArray::fromTokens (text, "\n", ""))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");

        if (fields.size() < 3)
            continue;

        Override entry;
        entry.mode = fields[0] == "user" ? Mode::user : (fields[0] == "removed" ? Mode::removed : Mode::automatic);
        entry.type = sanitizeTsvField (fields[1]);
        overrides[fields[2]] = entry;
    }
}

SampleTypes::Result SampleTypes::typeFor (const juce::File& file) const
{
    const std::lock_guard lock (typesMutex);
    const auto found = overrides.find (file.getFullPathName());

    if (found != overrides.end())
    {
        if (found->second.mode == Mode::user)
            return {found->second.type, setByUser};

        if (found->second.mode == Mode::removed)
            return {{}, removedByUser};
    }

    // Guessing the type from the names is not written yet: no type.
    return {};
}

std::map<juce::String, SampleTypes::Override> SampleTypes::copyOverrides() const
{
    const std::lock_guard lock (typesMutex);
    return overrides;
}
} // namespace klom
