#include "platform/ApplicationData.h"

#include <cstdlib>

namespace platform
{

namespace
{
    // An XDG variable counts only when it holds an absolute path; a relative one
    // must be ignored so files never land relative to the host's working folder.
    juce::String absolutePathOrEmpty (const juce::String& path)
    {
        return juce::File::isAbsolutePath (path) ? path : juce::String();
    }

    juce::String environment (const char* name)
    {
        if (const char* value = std::getenv (name))
            return juce::String::fromUTF8 (value);

        return {};
    }
} // namespace

juce::File getUserApplicationDataFolder()
{
    const auto dataHome = absolutePathOrEmpty (environment ("XDG_DATA_HOME"));

    if (dataHome.isNotEmpty())
        return juce::File (dataHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}

juce::File getSharedApplicationDataFolder()
{
    for (const auto& entry : juce::StringArray::fromTokens (environment ("XDG_DATA_DIRS"), ":", ""))
    {
        // Only the first entry counts; an empty or relative one falls back.
        const auto path = absolutePathOrEmpty (entry);
        return path.isNotEmpty() ? juce::File (path) : juce::File ("/usr/local/share");
    }

    return juce::File ("/usr/local/share");
}

juce::File getUserMakerFolder() { return getUserApplicationDataFolder().getChildFile (makerFolderName); }

juce::File getSharedMakerFolder() { return getSharedApplicationDataFolder().getChildFile (makerFolderName); }

} // namespace platform
