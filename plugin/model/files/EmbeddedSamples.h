#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <mutex>

/** Sample bytes carried inside a saved state or preset, so that a session or
    preset still plays on a computer that lacks the files. A carried sample is
    a `SAMPLE` record (key, bytes) under `EMBEDDED_SAMPLES`; a sound refers to it
    as "EMBEDDED/" + key, and the key names its file below "Session Samples":
    the MD5 digest of the bytes (32 lower-case hex digits), "/", a FLAC file name. */
namespace klom::embedded_samples
{
/** One instance's bytes of every sample it embedded or restored, and which
    source file (path, size, time) gave which key, so an unchanged source is
    not read, encoded or hashed again. All access holds its (recursive) lock;
    the lock is never held while a file is read or encoded. */
class Store
{
public:
    /** Stores a copy of the bytes under the key, replacing an earlier entry. */
    void put (const juce::String& key, const juce::MemoryBlock& bytes);
    bool contains (const juce::String& key) const;
    /** A copy of the bytes, or an empty block. */
    juce::MemoryBlock get (const juce::String& key) const;

    /** The key a source signature gave before, or empty. */
    juce::String keyForSignature (const juce::String& signature) const;
    void remember (const juce::String& signature, const juce::String& key, const juce::MemoryBlock& bytes);

private:
    mutable std::recursive_mutex lock;
    std::map<juce::String, juce::String> keysBySignature;
    std::map<juce::String, juce::MemoryBlock> bytesByKey;
};

using Resolver = std::function<juce::File (const juce::String& samplePath)>;

/** A source's signature: full path, "|", size, "|", modification time in ms. */
juce::String signatureOf (const juce::File& source);

/** The bytes a source is stored as: a ".flac" file byte for byte, anything
    else decoded and encoded as FLAC (16 bits for sources of 16 or fewer,
    else 24); empty when it cannot be read. */
juce::MemoryBlock flacBytesOf (const juce::File& source);

/** The key for those bytes and that source: digest, "/", base name + ".flac". */
juce::String keyFor (const juce::MemoryBlock& bytes, const juce::File& source);

/** Embeds every non-factory sample of the tree (changed in place: its paths
    become "EMBEDDED/" + key) and returns the `EMBEDDED_SAMPLES` records, one per
    key in the order met. Sources that cannot be read keep their path. */
juce::ValueTree embedInto (juce::ValueTree tree, Store& store, const Resolver& resolve);

/** Writes each safely named embedded sample of the tree once into the library
    folder (bytes from the store, else from the session folder's file) and
    returns key -> the new "USER_LIB" value. The tree is not changed. */
std::map<juce::String, juce::String> moveEmbeddedToLibrary (const juce::ValueTree& tree, const Store& store,
                                                            const juce::File& sessionFolder,
                                                            const juce::File& libraryFolder);

/** Rewrites, without undo, each "EMBEDDED" value whose key the map holds. */
void repoint (juce::ValueTree tree, const std::map<juce::String, juce::String>& newValues);

/** Writes stored samples that the tree refers to and that are missing below
    the folder; existing files are never touched. */
void restoreMissing (const juce::ValueTree& tree, const Store& store, const juce::File& folder);

/** Replaces the file's content through a temporary file beside it, creating
    its folder first; false when that fails. */
bool writeReplacing (const juce::File& target, const juce::MemoryBlock& bytes);

/** The file in the folder that holds the bytes under the name: an identical
    file is reused, another one of that name gets the next bracketed number.
    The empty path when writing fails. */
juce::File uniqueChildFile (const juce::MemoryBlock& bytes, const juce::String& name, const juce::File& folder);
} // namespace klom::embedded_samples
