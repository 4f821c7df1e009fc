/*
 * Packs a preset and its samples into one ZIP file and brings such a file back into the user
 * presets. Export works on a copy of the preset, gets its samples from the controller, and writes
 * to a temporary file that is swapped in at the end. Import reads the preset first, unpacks the
 * samples, points the references at the new files and only then stores the preset. A failed step
 * ends either path with false or an empty File.
 */
#include "plugin/editor/presets/PresetArchive.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/EmbeddedSamples.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/presets/PresetUiController.h"

#include <map>

namespace klom::preset_archive
{
namespace
{
    const juce::Identifier sampleType{"SAMPLE"};
    const juce::Identifier keyProperty{"key"};
    const juce::Identifier dataProperty{"data"};
    const juce::String samplesPrefix{"samples/"};

    // The content decides, not the extension. A file with fewer than four bytes, or one that
    // cannot be opened, counts as no ZIP.
    bool isZip (const juce::File& file)
    {
        juce::FileInputStream in (file);
        char magic[4] = {};
        return in.openedOk() && in.read (magic, 4) == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 &&
               magic[3] == 4;
    }

    /** The samples of the archive under their new stored paths, by key. */
    std::map<juce::String, juce::String> unpackSamples (const juce::File& file, const juce::File& folder)
    {
        std::map<juce::String, juce::String> paths;
        juce::ZipFile zip (file);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry (i)->filename;
            // The key is the entry's name without the prefix, so "samples/ab12/kick.flac" gives
            // "ab12/kick.flac".
            const auto key = name.substring (samplesPrefix.length());

            if (!name.startsWith (samplesPrefix) || !klom::isSafeSampleFileName (key))
                continue;

            std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));

            if (in == nullptr)
                continue;

            juce::MemoryBlock bytes;
            // Reading one byte past the limit is enough to tell an oversized entry from one of
            // exactly the limit, without unpacking the rest or relying on the size the archive
            // declares.
            in->readIntoMemoryBlock (bytes, (ssize_t)maxSampleBytes + 1);

            if (bytes.isEmpty() || (juce::int64)bytes.getSize() > maxSampleBytes)
                continue;

            folder.createDirectory();
            // The file name drops the digest folder, so "ab12/kick.flac" is stored as "kick.flac",
            // while the map below keeps the full key.
            const auto written =
                klom::embedded_samples::uniqueChildFile (bytes, key.fromFirstOccurrenceOf ("/", false, false), folder);

            if (written != juce::File())
                paths[key] = klom::tokenizeSamplePath (written, folder, klom::factorySamplesFolder());
        }

        return paths;
    }
} // namespace

juce::File exportTarget (const juce::File& chosen) { return chosen.withFileExtension (extension); }

bool exportPreset (PresetUiController& controller, const juce::File& presetFile, const juce::File& target)
{
    auto preset = klom::readPresetFile (presetFile).createCopy();

    if (!preset.isValid() || !preset.hasType (klom::IDs::KLOM))
        return false;

    const auto samples = controller.embedPresetSamples (preset);
    const auto time = juce::Time::getCurrentTime();
    juce::ZipFile::Builder builder;
    // The text is made after embedPresetSamples has had the tree, so any change that call makes to
    // it is in the XML.
    const auto text = preset.toXmlString();
    builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9, "preset.xml",
                      time);

    // Samples go in at level 0, as FLAC data is already compressed. The builder owns the streams,
    // and each stream holds its own copy of the bytes.
    for (const auto& sample : samples)
        if (sample.hasType (sampleType))
            if (const auto* data = sample[dataProperty].getBinaryData())
                builder.addEntry (new juce::MemoryInputStream (*data, true), 0,
                                  samplesPrefix + sample[keyProperty].toString(), time);

    juce::TemporaryFile temporary (target);

    {
        // The block closes the stream before the swap, since Windows does not replace a file with
        // one that is still open.
        juce::FileOutputStream out (temporary.getFile(), 16384);

        if (!out.openedOk() || !builder.writeToStream (out, nullptr))
            return false;

        // Buffered bytes may reach the disk only now, so the status is checked after the flush to
        // catch a full disk.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::File importPreset (const PresetUiController& controller, const juce::File& file, const juce::File& samplesFolder)
{
    // The chosen file comes from anyone: read as every preset is, through the
    // guard, which also takes the text out of an archive.
    auto preset = klom::readPresetFile (file);

    if (preset.isValid() && isZip (file))
        klom::embedded_samples::repoint (preset, unpackSamples (file, samplesFolder));

    if (!preset.isValid() || !preset.hasType (klom::IDs::KLOM))
        return {};

    auto destination = controller.userPresetFile (file.getFileNameWithoutExtension());

    if (destination == juce::File())
        return {};

    // A taken name gets a number: with "Lead" present, the import is stored as "Lead (2)".
    if (destination.existsAsFile())
        destination = destination.getNonexistentSibling();

    const auto written = klom::presetXmlText (preset);

    if (written == juce::File())
        return {};

    // If the move fails, the written file is deleted so that no stray copy stays behind.
    if (!written.moveFileTo (destination))
    {
        written.deleteFile();
        return {};
    }

    return destination;
}
} // namespace klom::preset_archive
