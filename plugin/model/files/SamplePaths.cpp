#include "plugin/model/files/SamplePaths.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "vq_networking/transport/WireBytes.h"

#include <cstring>
#include <limits>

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

PresetSource openPresetSource (const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream> (file);

    if (!in->openedOk())
        return {};

    char signature[4]{};

    if (in->read (signature, 4) != 4 || signature[0] != 'P' || signature[1] != 'K' || signature[2] != 3 ||
        signature[3] != 4)
    {
        in->setPosition (0);
        return {nullptr, std::move (in), std::numeric_limits<juce::int64>::max()};
    }

    in.reset();
    PresetSource source;
    source.archive = std::make_unique<juce::ZipFile> (file);
    const auto index = source.archive->getIndexOfFileName ("preset.xml", false);
    const auto* entry = index >= 0 ? source.archive->getEntry (index) : nullptr;

    // The declared size is the archive's word only: what inflates is bounded
    // again by whoever reads the stream.
    if (entry == nullptr || entry->uncompressedSize > maxArchivedPresetSize)
        return {};

    source.stream.reset (source.archive->createStreamForEntry (index));
    source.maxBytes = maxArchivedPresetSize;
    return source;
}

juce::MemoryBlock readPresetBytes (const juce::File& file)
{
    const auto source = openPresetSource (file);

    if (source.stream == nullptr)
        return {};

    // One byte past the cap, so that a text which inflates to more is refused.
    juce::MemoryOutputStream bytes;
    bytes.writeFromInputStream (*source.stream,
                                source.maxBytes < std::numeric_limits<juce::int64>::max() ? source.maxBytes + 1 : -1);

    if ((juce::int64)bytes.getDataSize() > source.maxBytes)
        return {};

    return bytes.getMemoryBlock();
}

juce::String readTextFile (const juce::File& file)
{
    const auto bytes = readPresetBytes (file);
    const auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // The framework's decoder reads one byte past a text that is nothing but
    // a byte order mark, so the mark is taken off here and an empty rest is
    // no text.
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }

    if (size == 0)
        return {};

    if (vq_networking::wire::isWellFormedUtf8 (text, size))
        return juce::String::fromUTF8 (text, (int)size);

    // The framework's detection gets the bytes from their aligned start: after
    // a UTF-8 mark the text would begin at an odd address, where a UTF-16
    // mark following it has the framework read 16 bits at a time. From the
    // start it sees the UTF-8 mark, and reads the rest as single bytes.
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
