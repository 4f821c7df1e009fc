/*
 * Exercises the path of a sample into a saved preset and out again, using real files in temporary
 * folders. embedInto turns the sounds' files into keyed records, keeps their bytes in a Store and
 * rewrites the sample paths to "EMBEDDED/" plus the key. From that store, restoreMissing writes
 * files back to a session folder, and moveEmbeddedToLibrary puts them into the library and returns
 * the new paths, which repoint then applies to the tree.
 */
#include "plugin/model/files/EmbeddedSamples.h"
#include "plugin/model/EmbeddedSampleIDs.h"
#include "vq_touchfield/IDs.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace ES = klom::EmbeddedSampleIDs;
using namespace klom::embedded_samples;

// Writes 1000 mono samples of a sine at 48 kHz. The writer owns the output stream and completes
// the file when it is destroyed on return, so callers read a finished file.
juce::File writeWav (const juce::File& file, int bits, float value = 0.25f)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, 1000);

    for (int i = 0; i < 1000; ++i)
        buffer.setSample (0, i, value * std::sin ((float)i * 0.1f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, bits, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, 1000);
    return file;
}

juce::ValueTree sound (const juce::String& path) { return juce::ValueTree (TF::SOUND, {{TF::samplePath, path}}); }

juce::ValueTree kitOf (std::initializer_list<juce::ValueTree> sounds)
{
    juce::ValueTree kit (TF::KIT);

    for (const auto& s : sounds)
        kit.appendChild (s, nullptr);

    return kit;
}

// Resolves absolute paths alone; anything else, such as a library path, an embedded path or an
// empty one, gives an empty File.
const Resolver byPath = [] (const juce::String& value)
{ return value.startsWithChar ('/') ? juce::File (value) : juce::File(); };

// Bit depth of the FLAC data, or 0 if it cannot be opened as FLAC. The stream reads the caller's
// bytes without copying them, which works because the reader is gone before the function returns.
int flacBits (const juce::MemoryBlock& bytes)
{
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    return reader != nullptr ? (int)reader->bitsPerSample : 0;
}
} // namespace

TEST (EmbeddedSamples, OneRecordPerSampleAndPathsPointAtTheKey)
{
    vq_test::TemporaryFolder temp;
    const auto wav = writeWav (temp / "Kick One.wav", 16);
    // Sounds 0, 2 and 4 share one file and must share one record. The library path, the empty path
    // and the missing file yield no record and keep their paths.
    auto kit =
        kitOf ({sound (wav.getFullPathName()), sound ("FACTORY_LIB/drums/snare.wav"), sound (wav.getFullPathName()),
                sound (""), sound (wav.getFullPathName()), sound ((temp / "missing.wav").getFullPathName())});
    Store store;

    const auto records = embedInto (kit, store, byPath);
    ASSERT_EQ (records.getNumChildren(), 1);

    const auto bytes = *records.getChild (0).getProperty (ES::data).getBinaryData();
    // The key hashes the encoded FLAC bytes, not the WAV, and adds the file's name with its new
    // extension.
    const auto key = juce::MD5 (bytes).toHexString() + "/Kick One.flac";
    EXPECT_EQ (records.getChild (0).getProperty (ES::key).toString(), key);
    EXPECT_EQ (flacBits (bytes), 16);
    EXPECT_TRUE (store.contains (key));

    for (int i : {0, 2, 4})
        EXPECT_EQ (kit.getChild (i).getProperty (TF::samplePath).toString(), "EMBEDDED/" + key);

    EXPECT_EQ (kit.getChild (1).getProperty (TF::samplePath).toString(), "FACTORY_LIB/drums/snare.wav");
    EXPECT_EQ (kit.getChild (5).getProperty (TF::samplePath).toString(), (temp / "missing.wav").getFullPathName());

    // Once more: the paths are embedded already and give the same record.
    const auto again = embedInto (kit, store, byPath);
    // The resolver finds no file for an "EMBEDDED/" path, so these bytes must come from the store.
    ASSERT_EQ (again.getNumChildren(), 1);
    EXPECT_EQ (again.getChild (0).getProperty (ES::key).toString(), key);
}

TEST (EmbeddedSamples, FlacIsKeptByteForByteAndDeepSourcesBecome24Bits)
{
    vq_test::TemporaryFolder temp;
    Store store;

    auto deep = kitOf ({sound (writeWav (temp / "deep.wav", 24).getFullPathName())});
    EXPECT_EQ (flacBits (*embedInto (deep, store, byPath).getChild (0).getProperty (ES::data).getBinaryData()), 24);

    const auto flacFile = temp / "LOUD.FLAC";
    // Text that no decoder accepts shows that an existing FLAC is copied, not decoded and encoded
    // again. The extension is recognised in capitals and written in lower case.
    flacFile.replaceWithText ("not really flac");
    auto kit = kitOf ({sound (flacFile.getFullPathName())});
    const auto records = embedInto (kit, store, byPath);
    ASSERT_EQ (records.getNumChildren(), 1);

    juce::MemoryBlock original;
    flacFile.loadFileAsData (original);
    EXPECT_EQ (*records.getChild (0).getProperty (ES::data).getBinaryData(), original);
    EXPECT_TRUE (records.getChild (0).getProperty (ES::key).toString().endsWith ("/LOUD.flac"));
}

TEST (EmbeddedSamples, MovingToTheLibraryWritesOneFileAndRepointsEverySound)
{
    vq_test::TemporaryFolder temp;
    Store store;
    auto kit = kitOf ({sound (writeWav (temp / "kick.wav", 16).getFullPathName())});
    embedInto (kit, store, byPath);
    const auto path = kit.getChild (0).getProperty (TF::samplePath).toString();

    // Two sounds share one embedded sample; the third path has no valid key and must pass through
    // unchanged.
    auto preset = kitOf ({sound (path), sound (path), sound ("EMBEDDED/../x.flac")});
    const auto library = temp / "Imported Samples";
    // The session folder holds nothing, so the bytes come from the store. The tree itself changes
    // later, in repoint.
    const auto moved = moveEmbeddedToLibrary (preset, store, temp / "Session Samples", library);
    ASSERT_EQ (moved.size(), 1u);
    EXPECT_EQ (moved.begin()->second, "USER_LIB/kick.flac");
    EXPECT_EQ (library.getNumberOfChildFiles (juce::File::findFiles), 1);

    repoint (preset, moved);
    EXPECT_EQ (preset.getChild (0).getProperty (TF::samplePath).toString(), "USER_LIB/kick.flac");
    EXPECT_EQ (preset.getChild (1).getProperty (TF::samplePath).toString(), "USER_LIB/kick.flac");
    EXPECT_EQ (preset.getChild (2).getProperty (TF::samplePath).toString(), "EMBEDDED/../x.flac");
}

TEST (EmbeddedSamples, UniqueChildFileReusesSameBytesAndNumbersOthers)
{
    vq_test::TemporaryFolder temp;
    const juce::MemoryBlock first ("abc", 3), second ("abcd", 4);
    const auto a = uniqueChildFile (first, "kick.flac", temp.folder);
    const auto b = uniqueChildFile (first, "kick.flac", temp.folder);
    // Same name but other bytes: the existing file stays and the new one gets the number 2.
    const auto c = uniqueChildFile (second, "kick.flac", temp.folder);

    EXPECT_EQ (a, b);
    EXPECT_EQ (a.getFileName(), "kick.flac");
    EXPECT_EQ (c.getFileName(), "kick(2).flac");
    EXPECT_EQ (c.loadFileAsString(), "abcd");
}

TEST (EmbeddedSamples, RestoreMissingWritesOnlyAbsentFiles)
{
    vq_test::TemporaryFolder temp;
    Store store;
    // Keys have the shape that embedInto produces: 32 hexadecimal digits, a slash and the file
    // name, so each sample lands in a subfolder of its own.
    const juce::String key ("0123456789abcdef0123456789abcdef/kick.flac");
    const juce::String kept ("fedcba9876543210fedcba9876543210/snare.flac");
    store.put (key, juce::MemoryBlock ("new", 3));
    store.put (kept, juce::MemoryBlock ("new", 3));
    (temp / "Session Samples").getChildFile (kept).create();
    (temp / "Session Samples").getChildFile (kept).replaceWithText ("old");

    const auto kit = kitOf ({sound ("EMBEDDED/" + key), sound ("EMBEDDED/" + kept), sound ("EMBEDDED/../evil")});
    restoreMissing (kit, store, temp / "Session Samples");

    EXPECT_EQ ((temp / "Session Samples").getChildFile (key).loadFileAsString(), "new");
    // The store holds "new" for this key too, so "old" proves that a file already present is left
    // alone.
    EXPECT_EQ ((temp / "Session Samples").getChildFile (kept).loadFileAsString(), "old");
    // This is where the third path would lead if its ".." were followed from the session folder.
    EXPECT_FALSE ((temp / "evil").exists());
}
