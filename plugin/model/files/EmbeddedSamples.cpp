/*
 * Carries samples inside a saved tree and brings them back out as files. When saving, embedInto
 * turns each sample it can resolve into FLAC bytes, keeps them in the Store, rewrites the node's
 * path to "EMBEDDED/" plus a key and returns the records to save. When loading, restoreMissing
 * writes the referenced samples that are absent from disk. To make them permanent,
 * moveEmbeddedToLibrary copies them into the library and returns a map, which repoint then applies
 * to a tree. The key is both the Store's index and a relative file path.
 */
#include "plugin/model/files/EmbeddedSamples.h"

#include "plugin/model/EmbeddedSampleIDs.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

#include <juce_cryptography/juce_cryptography.h>

#include <filesystem>
#include <set>

namespace klom::embedded_samples
{
namespace TF = vq_touchfield::IDs;
namespace ES = klom::EmbeddedSampleIDs;

namespace
{
    const juce::Identifier KIT_SAMPLE ("KIT_SAMPLE");
    const juce::String embeddedToken ("EMBEDDED");
    const juce::String factoryToken ("FACTORY_LIB");

    // Sounds of a live kit and samples of a saved kit both refer to files through samplePath, so
    // every walk below has to cover both types.
    bool holdsSample (const juce::ValueTree& node) { return node.hasType (TF::SOUND) || node.hasType (KIT_SAMPLE); }
} // namespace

//==============================================================================
void Store::put (const juce::String& key, const juce::MemoryBlock& bytes)
{
    const std::lock_guard guard (lock);
    // No signature is recorded here, so bytes added this way are found by key but not by
    // keyForSignature.
    bytesByKey[key] = bytes;
}

bool Store::contains (const juce::String& key) const
{
    const std::lock_guard guard (lock);
    return bytesByKey.count (key) > 0;
}

juce::MemoryBlock Store::get (const juce::String& key) const
{
    const std::lock_guard guard (lock);
    const auto found = bytesByKey.find (key);
    // Returns a copy made under the lock, so the caller can use it while other threads change the
    // map. An unknown key gives an empty block, which callers treat as "no bytes".
    return found != bytesByKey.end() ? found->second : juce::MemoryBlock();
}

juce::String Store::keyForSignature (const juce::String& signature) const
{
    const std::lock_guard guard (lock);
    const auto found = keysBySignature.find (signature);
    return found != keysBySignature.end() ? found->second : juce::String();
}

void Store::remember (const juce::String& signature, const juce::String& key, const juce::MemoryBlock& bytes)
{
    const std::lock_guard guard (lock);
    // Both maps change under one lock, so another thread cannot get a key from keyForSignature
    // before its bytes are there.
    keysBySignature[signature] = key;
    bytesByKey[key] = bytes;
}

//==============================================================================
juce::String signatureOf (const juce::File& source)
{
    // Path, size and modification time stand in for the content, for example
    // "/a/kick.wav|4800|5000". This lets embedInto recognise an unchanged file without reading or
    // encoding it.
    return source.getFullPathName() + "|" + juce::String (source.getSize()) + "|" +
           juce::String (source.getLastModificationTime().toMilliseconds());
}

juce::MemoryBlock flacBytesOf (const juce::File& source)
{
    juce::MemoryBlock bytes;

    if (source.getFileExtension().equalsIgnoreCase (".flac"))
    {
        // A FLAC file is taken over byte for byte, without decoding.
        source.loadFileAsData (bytes);
        return bytes;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));

    if (reader == nullptr || reader->lengthInSamples < 1 || reader->numChannels < 1)
        return {};

    juce::FlacAudioFormat flac;
    // Up to 16 bits are stored as 16, anything deeper as 24; a 32-bit source is therefore reduced
    // to 24.
    const int bits = reader->bitsPerSample <= 16 ? 16 : 24;
    // The writer owns the stream, and the stream writes into bytes, so bytes must outlive the
    // writer. The last arguments are empty metadata and quality option 0.
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (
        new juce::MemoryOutputStream (bytes, false), reader->sampleRate, reader->numChannels, bits, {}, 0));

    if (writer == nullptr)
        return {};

    // A length of -1 means up to the end of the reader.
    if (!writer->writeFromAudioReader (*reader, 0, -1))
        return {};

    writer.reset(); // finishes the stream into the block
    return bytes;
}

juce::String keyFor (const juce::MemoryBlock& bytes, const juce::File& source)
{
    auto name = juce::File::createLegalFileName (source.getFileNameWithoutExtension() + ".flac");

    // A leading dot would make a hidden file, and the start-up pruning counts a folder of hidden
    // files as empty. A source named ".kick.wav" thus becomes "sample.flac".
    if (name.isEmpty() || name.startsWithChar ('.'))
        name = "sample.flac";

    // The digest names a folder and the source names the file in it, so different sounds that are
    // both called "kick" do not collide.
    return juce::MD5 (bytes).toHexString() + "/" + name;
}

// A ValueTree is a handle to shared data: although passed by value, the caller's own tree gets the
// new paths. Pass a copy if the live tree must keep its values.
juce::ValueTree embedInto (juce::ValueTree tree, Store& store, const Resolver& resolve)
{
    juce::ValueTree records (ES::EMBEDDED_SAMPLES);
    std::set<juce::String> emitted;

    preOrder (tree,
              [&] (juce::ValueTree node)
              {
                  const auto value = node.getProperty (TF::samplePath).toString();

                  // Factory samples keep their path and are not embedded.
                  if (!holdsSample (node) || value.isEmpty() || stripPathToken (value, factoryToken).isNotEmpty())
                      return;

                  juce::String key;

                  // A sample that is already embedded keeps its key as long as the Store has its
                  // bytes; otherwise the whole value goes to the resolver like any other path.
                  if (const auto rest = stripPathToken (value, embeddedToken);
                      rest.isNotEmpty() && store.contains (rest))
                      key = rest;

                  if (key.isEmpty())
                  {
                      const auto file = resolve != nullptr ? resolve (value) : juce::File();

                      // A sample that cannot be found keeps its old path and gets no record.
                      if (file == juce::File() || !file.existsAsFile())
                          return;

                      const auto signature = signatureOf (file);
                      // Looked up before encoding, so saving again does not encode an unchanged
                      // file again.
                      key = store.keyForSignature (signature);

                      if (key.isEmpty())
                      {
                          const auto bytes = flacBytesOf (file);

                          if (bytes.isEmpty())
                              return;

                          key = keyFor (bytes, file);
                          store.remember (signature, key, bytes);
                      }
                  }

                  node.setProperty (TF::samplePath, embeddedToken + "/" + key, nullptr);

                  // insert().second is true for a new key only: two sounds with the same sample
                  // both get the path, but the bytes are saved once.
                  if (emitted.insert (key).second)
                  {
                      juce::ValueTree record (ES::SAMPLE);
                      record.setProperty (ES::key, key, nullptr);
                      record.setProperty (ES::data, store.get (key), nullptr);
                      records.appendChild (record, nullptr);
                  }
              });

    return records;
}

std::map<juce::String, juce::String> moveEmbeddedToLibrary (const juce::ValueTree& tree, const Store& store,
                                                            const juce::File& sessionFolder,
                                                            const juce::File& libraryFolder)
{
    std::map<juce::String, juce::String> newValues;

    preOrder (tree,
              [&] (const juce::ValueTree& node)
              {
                  if (!holdsSample (node))
                      return;

                  const auto key = stripPathToken (node.getProperty (TF::samplePath).toString(), embeddedToken);

                  // The key comes from the tree and is about to become part of a path, so it is
                  // checked first. A key already in the map needs no second copy.
                  if (!isSafeSampleFileName (key) || newValues.count (key) > 0)
                      return;

                  auto bytes = store.get (key);

                  // The session folder is the fallback for samples the Store does not hold.
                  if (bytes.isEmpty())
                      sessionFolder.getChildFile (key).loadFileAsData (bytes);

                  if (bytes.isEmpty())
                      return;

                  // Drops the digest folder: "<digest>/kick.flac" is filed as "kick.flac". Name
                  // clashes this causes are settled by uniqueChildFile.
                  const auto file =
                      uniqueChildFile (bytes, key.fromFirstOccurrenceOf ("/", false, false), libraryFolder);

                  // A failed write leaves the key out of the map, so repoint leaves its nodes on
                  // their embedded path.
                  if (file != juce::File())
                      newValues[key] = tokenizeSamplePath (file, libraryFolder, {});
              });

    return newValues;
}

void repoint (juce::ValueTree tree, const std::map<juce::String, juce::String>& newValues)
{
    preOrder (tree,
              [&] (juce::ValueTree node)
              {
                  if (!holdsSample (node))
                      return;

                  const auto key = stripPathToken (node.getProperty (TF::samplePath).toString(), embeddedToken);

                  if (const auto found = newValues.find (key); key.isNotEmpty() && found != newValues.end())
                      node.setProperty (TF::samplePath, found->second, nullptr);
              });
}

void restoreMissing (const juce::ValueTree& tree, const Store& store, const juce::File& folder)
{
    preOrder (tree,
              [&] (const juce::ValueTree& node)
              {
                  if (!holdsSample (node) || !node.hasProperty (TF::samplePath))
                      return;

                  const auto name = stripPathToken (node.getProperty (TF::samplePath).toString(), embeddedToken);

                  if (!isSafeSampleFileName (name))
                      return;

                  const auto file = folder.getChildFile (name);

                  // A file already on disk is left untouched, whatever its content.
                  if (file.existsAsFile() || !store.contains (name))
                      return;

                  writeReplacing (file, store.get (name));
              });
}

bool writeReplacing (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // The start-up pruning removes sample folders that hold nothing but hidden
    // files, and may look at this folder while the sample is being written.
    // The bytes go to a visible part file of our own (so the folder never looks
    // empty), are checked on disk, and only then renamed over the target; a
    // rename that fails is never turned into a copy (JUCE's move falls back to
    // one, which copied a part file the pruning had emptied and reported a
    // success with an empty sample). When the pruning took the folder or the
    // part file from under the write, it is made and written again.
    namespace fs = std::filesystem;

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto folder = target.getParentDirectory();
        folder.createDirectory();
        // The part file lies in the target's own folder, so the rename stays within one file
        // system. The random suffix keeps simultaneous writers of the same target apart.
        const auto part = folder.getChildFile (target.getFileName() + ".part" +
                                               juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
        bool written = false;

        {
            // The inner scope closes the file before its size is checked and it is renamed.
            juce::FileOutputStream out (part);

            if (out.openedOk() && out.write (bytes.getData(), bytes.getSize()))
            {
                out.flush();
                written = out.getStatus().wasOk();
            }
        }

        std::error_code error;
        const fs::path partPath (part.getFullPathName().toStdString());
        const fs::path targetPath (target.getFullPathName().toStdString());

        // The error_code overloads report failure without throwing, so a part file that has
        // vanished leads to another attempt.
        if (written && fs::file_size (partPath, error) == bytes.getSize() && !error)
        {
            fs::rename (partPath, targetPath, error);

            // The size is checked again under the final name, because the rename alone does not
            // prove that the content is complete.
            if (!error && target.getSize() == (juce::int64)bytes.getSize())
                return true;
        }

        // Clears the part file of a failed attempt; if it is already gone, this does nothing.
        fs::remove (partPath, error);
    }

    return false;
}

juce::File uniqueChildFile (const juce::MemoryBlock& bytes, const juce::String& name, const juce::File& folder)
{
    folder.createDirectory();
    auto target = folder.getChildFile (juce::File::createLegalFileName (name));

    if (target.existsAsFile())
    {
        juce::MemoryBlock existing;

        // Comparing sizes first avoids loading a file that cannot match. With equal bytes the
        // existing file is reused, so importing a sample again adds no duplicate.
        if (target.getSize() == (juce::int64)bytes.getSize() && target.loadFileAsData (existing) && existing == bytes)
            return target;

        // Same name but other content: "kick.flac" stays and the new sample becomes, for example,
        // "kick (2).flac".
        target = target.getNonexistentSibling (true);
    }

    return writeReplacing (target, bytes) ? target : juce::File();
}
} // namespace klom::embedded_samples
