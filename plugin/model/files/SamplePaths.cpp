#include "plugin/model/files/SamplePaths.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"

namespace klom
{
namespace
{
    const juce::String userLibraryToken{"USER_LIB"};
    const juce::String factoryLibraryToken{"FACTORY_LIB"};
    const juce::String embeddedToken{"EMBEDDED"};

    struct ProcessSampleFolders
    {
        juce::File userLibrary = importedSamplesFolder();
        juce::File factoryLibrary = factorySamplesFolder();
        juce::File sessionFolder = sessionSamplesFolder();
    };

    const ProcessSampleFolders& processSampleFolders()
    {
        static const ProcessSampleFolders folders;
        return folders;
    }

    juce::File join (const juce::File& folder, const juce::String& relative)
    {
        if (folder == juce::File())
            return {};

        return folder.getChildFile (relative);
    }

    bool isInside (const juce::File& file, const juce::File& library)
    {
        return library != juce::File() && file.isAChildOf (library);
    }
} // namespace

juce::String stripPathToken (const juce::String& storedValue, const juce::String& tokenName)
{
    const auto prefix = tokenName + "/";

    if (storedValue.startsWith (prefix))
        return storedValue.substring (prefix.length());

    return {};
}

juce::File resolveSamplePathIn (const juce::String& storedValue, const juce::File& baseFolder,
                                const juce::File& userLibrary, const juce::File& factoryLibrary,
                                const juce::File& sessionFolder)
{
    if (storedValue.isEmpty())
        return {};

    if (const auto rest = stripPathToken (storedValue, userLibraryToken); rest.isNotEmpty())
        return join (userLibrary, rest);

    if (const auto rest = stripPathToken (storedValue, factoryLibraryToken); rest.isNotEmpty())
        return join (factoryLibrary, rest);

    if (const auto rest = stripPathToken (storedValue, embeddedToken); rest.isNotEmpty())
    {
        // Keys arrive inside saved state and presets from other computers: only
        // one that names a file one level below the session folder becomes a path.
        if (!isSafeSampleFileName (rest))
            return {};

        return join (sessionFolder, rest);
    }

    if (storedValue.startsWithChar ('~') || storedValue.startsWithChar ('/'))
        return juce::File (storedValue);

    return join (baseFolder, storedValue);
}

juce::File resolveSamplePath (const juce::String& storedValue, const juce::File& baseFolder)
{
    const auto& folders = processSampleFolders();
    return resolveSamplePathIn (storedValue, baseFolder, folders.userLibrary, folders.factoryLibrary,
                                folders.sessionFolder);
}

juce::String tokenizeSamplePath (const juce::File& file, const juce::File& userLibrary,
                                 const juce::File& factoryLibrary)
{
    if (file == juce::File())
        return {};

    if (isInside (file, userLibrary))
        return userLibraryToken + "/" + file.getRelativePathFrom (userLibrary).replaceCharacter ('\\', '/');

    if (isInside (file, factoryLibrary))
        return factoryLibraryToken + "/" + file.getRelativePathFrom (factoryLibrary).replaceCharacter ('\\', '/');

    return file.getFullPathName();
}

bool isSafeSampleFileName (const juce::String& key)
{
    constexpr int digestLength = 32;

    if (key.indexOfChar ('/') != digestLength)
        return false;

    if (!key.substring (0, digestLength).containsOnly ("0123456789abcdef"))
        return false;

    const auto name = key.substring (digestLength + 1);

    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf ("/\\:") &&
           juce::File::createLegalFileName (name) == name;
}

juce::MemoryBlock readPresetBytes (const juce::File& file)
{
    {
        juce::FileInputStream in (file);

        if (!in.openedOk())
            return {};

        char signature[4]{};

        if (in.read (signature, 4) == 4 && signature[0] == 'P' && signature[1] == 'K' && signature[2] == 3 &&
            signature[3] == 4)
        {
            juce::ZipFile archive (file);
            const auto index = archive.getIndexOfFileName ("preset.xml", false);

            if (index < 0)
                return {};

            const auto* entry = archive.getEntry (index);

            if (entry == nullptr || entry->uncompressedSize > maxArchivedPresetSize)
                return {};

            std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (index));

            if (stream == nullptr)
                return {};

            // The declared size is the archive's word; read one byte past the cap
            // so that an entry which inflates to more is refused as well.
            juce::MemoryOutputStream bytes;
            bytes.writeFromInputStream (*stream, maxArchivedPresetSize + 1);

            if ((juce::int64)bytes.getDataSize() > maxArchivedPresetSize)
                return {};

            return bytes.getMemoryBlock();
        }
    }

    juce::MemoryBlock bytes;

    if (!file.loadFileAsData (bytes))
        return {};

    return bytes;
}

juce::String readTextFile (const juce::File& file)
{
    const auto bytes = readPresetBytes (file);
    return juce::String::createStringFromData (bytes.getData(), (int)bytes.getSize());
}
} // namespace klom

namespace klom::instrument_save
{
void tokenizeLibrarySamples (juce::ValueTree& tree, const juce::File& baseFolder, const juce::File& userLibrary,
                             const juce::File& factoryLibrary)
{
    if (!tree.isValid())
        return;

    if ((tree.hasType (SoundIDs::SOUND) || tree.hasType (IDs::KIT_SAMPLE)) && tree.hasProperty (SoundIDs::samplePath))
    {
        const auto file =
            resolveSamplePathIn (tree[SoundIDs::samplePath].toString(), baseFolder, userLibrary, factoryLibrary, {});

        if (isInside (file, userLibrary) || isInside (file, factoryLibrary))
            tree.setProperty (SoundIDs::samplePath, tokenizeSamplePath (file, userLibrary, factoryLibrary), nullptr);
    }

    for (auto child : tree)
        tokenizeLibrarySamples (child, baseFolder, userLibrary, factoryLibrary);
}
} // namespace klom::instrument_save
