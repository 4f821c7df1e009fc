/*
 * Checks the state an instance hands to the host and what it takes back: header and line ends,
 * tempo, preset selection, session map and embedded samples. A small subclass turns the binary
 * interface into text and exposes the session state that waits to be taken over. Most tests
 * restore a handwritten state or save, parse and compare. Parts of a restore finish on the message
 * thread, so tests that look at the session run the message loop first. The last tests call from
 * other threads and feed in damaged states.
 */
#include "plugin/model/EmbeddedSampleIDs.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/lifecycle/StaleFilePruning.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_touchfield/IDs.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <thread>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace ES = klom::EmbeddedSampleIDs;
using klom_test::InstanceRoots;

/** The instance as the host has it, with the session's pending state in reach. */
struct Instance : PluginProcessor
{
    Instance()
        : PluginProcessor (makeBuses())
    {
    }

    using vq_touchfield::SystemicProcessor::pendingState;

    // The block holds UTF-8 without a terminator and is turned into a string by its size.
    juce::String saveText()
    {
        juce::MemoryBlock block;
        getStateInformation (block);
        return block.toString();
    }

    void restoreText (const juce::String& text)
    {
        // Passes the length in bytes, not characters, and without the terminator, just as a host
        // hands back what it stored.
        setStateInformation (text.toRawUTF8(), (int)text.getNumBytesAsUTF8());
    }

    /** The own `PLUGIN` element, made when the map has none. */
    juce::ValueTree ownPlugin()
    {
        // The map of a new instance may have neither the TOUCHFIELD nor an element for this
        // instance, so both are made on demand. The uuid ties the element to its instance.
        auto touchfield = getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr);

        if (!ownPluginNode().isValid())
            touchfield.appendChild (juce::ValueTree (TF::PLUGIN, {{TF::peerUuid, getUuid().toString()}}), nullptr);

        return ownPluginNode();
    }

    /** Waits (on the message thread) for the session to take the restored state. */
    juce::ValueTree awaitPendingState()
    {
        // Gives up after 2000 rounds of 10 ms, about 20 seconds. The result is then an invalid
        // tree, so a caller has to check isValid before reading from it.
        for (int i = 0; i < 2000 && !pendingState.has_value(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        return pendingState.value_or (juce::ValueTree());
    }
};

juce::String stateWith (const juce::String& inner, const juce::String& properties = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM " + properties + ">" + inner + "</KLOM>";
}

// The base64: prefix is how a ValueTree marks a binary property in XML. The text is JUCE's own
// encoding, which puts the byte count first, and not standard Base64.
juce::String sampleRecord (const juce::String& key, const juce::MemoryBlock& bytes)
{
    return "<SAMPLE key=\"" + key + "\" base64:data=\"" + bytes.toBase64Encoding() + "\"/>";
}

// Writes 500 samples of a quiet sine, about 10 ms at 48 kHz. The writer owns the stream and
// completes the file in its destructor, so the WAV is ready once this function has returned.
juce::File writeWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (1, 500);

    for (int i = 0; i < 500; ++i)
        buffer.setSample (0, i, 0.2f * std::sin ((float)i * 0.05f));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, 500);
    return file;
}
} // namespace

TEST (PluginState, SavedTextHasItsHeaderLineEndsPropertiesAndChildren)
{
    InstanceRoots roots;
    Instance instance;
    // More decimals than are kept: 87.456 is saved as 87.46.
    instance.currentBpm = 87.456;

    juce::MemoryBlock block;
    instance.getStateInformation (block);
    ASSERT_GT (block.getSize(), 0u);
    // The size must not count a terminating zero, which would become part of the host's stored
    // data.
    EXPECT_NE (static_cast<const char*> (block.getData())[block.getSize() - 1], '\0');

    const auto text = block.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto state = juce::ValueTree::fromXml (text);
    ASSERT_TRUE (state.hasType (klom::IDs::KLOM));
    EXPECT_EQ (state[klom::IDs::pluginVersion].toString(), "1.0.1");
    EXPECT_EQ (state[klom::IDs::presetVersion].toString(), "1");
    EXPECT_NEAR (state[klom::IDs::bpm].toString().getDoubleValue(), 87.46, 1e-12); // the framework's decimal form
    // With no preset selected both properties are left out rather than written empty.
    EXPECT_FALSE (state.hasProperty (klom::IDs::selectedPreset));
    EXPECT_FALSE (state.hasProperty (klom::IDs::presetIsDirty));

    // Just the session and the known devices: an instance without samples writes no child for
    // them.
    ASSERT_EQ (state.getNumChildren(), 2);
    const auto session = state.getChild (0);
    EXPECT_TRUE (session.hasType (TF::SYSTEMIC_PROCESSOR));
    EXPECT_EQ (session[TF::peerUuid].toString(), instance.getUuid().toString());
    EXPECT_EQ (session["room"].toString(), "1");
    EXPECT_TRUE (session.getChildWithName ("VT_SYNC_STATE").getChildWithName ("VECTOR_CLOCK").isValid());
    EXPECT_TRUE (state.getChild (1).hasType (klom::IDs::KNOWN_DEVICES));

    instance.currentBpm = 120.004;
    // 120.004 rounds to 120 and still carries a decimal, since it is written as a floating-point
    // number.
    EXPECT_EQ (juce::ValueTree::fromXml (instance.saveText())[klom::IDs::bpm].toString(), "120.0");
}

TEST (PluginState, GeometryIsSavedWithFiveDecimals)
{
    InstanceRoots roots;
    Instance instance;
    auto plugin = instance.ownPlugin();
    // Three kinds of value: a double is rounded to five decimals, an integer becomes a decimal
    // number, and a string is left as it is even under a geometry name.
    plugin.appendChild (juce::ValueTree (TF::PAD, {{TF::x, 0.1234567}, {TF::width, 3}, {TF::y, "0.1234567"}}), nullptr);

    const auto text = instance.saveText();
    EXPECT_TRUE (text.contains ("x=\"0.12346\"")) << text;
    EXPECT_TRUE (text.contains ("width=\"3.0\"")) << text;
    EXPECT_TRUE (text.contains ("y=\"0.1234567\"")) << text;
    EXPECT_EQ ((double)plugin.getChild (0)[TF::x], 0.1234567); // the live map is untouched
}

TEST (PluginState, TempoIsRestoredWithinItsRange)
{
    InstanceRoots roots;
    Instance instance;

    // Values outside 20 to 400 are moved to the nearer limit, and the limits themselves pass. The
    // last row also sets the value that the unreadable text further down must leave in place.
    for (const auto& [stored, restored] : std::vector<std::pair<juce::String, double>>{
             {"10", 20.0}, {"1000", 400.0}, {"20", 20.0}, {"400", 400.0}, {"87.46", 87.46}})
    {
        instance.restoreText (stateWith ({}, "bpm=\"" + stored + "\""));
        EXPECT_DOUBLE_EQ (instance.ownBpm.load(), restored) << stored;
    }

    instance.restoreText ("no xml at all");
    EXPECT_DOUBLE_EQ (instance.ownBpm.load(), 87.46);
}

TEST (PluginState, OnlySafelyKeyedSamplesAreRestored)
{
    InstanceRoots roots;
    Instance instance;
    const juce::MemoryBlock bytes ("flac bytes", 10);
    // The folder part of a key is 32 hex digits, the length of an MD5 digest.
    const juce::String digest ("0123456789abcdef0123456789abcdef");

    struct Case
    {
        juce::String key;
        bool restored;
    };

    // A key is accepted as digest, one slash and a plain file name. The others name a parent
    // folder, add a level, contain a backslash or a colon, are empty, or climb out of the folder.
    const std::vector<Case> cases{{digest + "/kick.flac", true}, {digest + "/..", false},
                                  {digest + "/a/b.flac", false}, {digest + "/a\\b.flac", false},
                                  {digest + "/a:b.flac", false}, {"", false},
                                  {"../../escape.flac", false}};

    juce::String records;

    for (const auto& c : cases)
        records << sampleRecord (c.key, bytes);

    // Without the base64: prefix the property is read as text, so there are no bytes to restore
    // although the key is well formed.
    records << "<SAMPLE key=\"" + digest + "/text.flac\" data=\"not binary\"/>";
    // A good key with zero bytes, which is refused as well.
    records << sampleRecord (digest + "/empty.flac", {});
    instance.restoreText (stateWith ("<EMBEDDED_SAMPLES>" + records + "</EMBEDDED_SAMPLES>"));

    const auto folder = klom::sessionSamplesFolder();

    for (const auto& c : cases)
        EXPECT_EQ (instance.embeddedSamples.contains (c.key), c.restored) << c.key;

    EXPECT_EQ (folder.getChildFile (digest + "/kick.flac").loadFileAsString(), "flac bytes");
    EXPECT_FALSE (instance.embeddedSamples.contains (digest + "/text.flac"));
    EXPECT_FALSE (instance.embeddedSamples.contains (digest + "/empty.flac"));
    EXPECT_FALSE (roots.userRoot().getChildFile ("escape.flac").exists());
    // Counts folders too: kick.flac is the single entry, so no refused key with the same digest
    // left a file or a subfolder behind.
    EXPECT_EQ (folder.getChildFile (digest).getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (PluginState, ASameSizeFileIsKeptWithAFreshTimeAndAnotherSizeRewritten)
{
    InstanceRoots roots;
    Instance instance;
    const juce::String same ("0123456789abcdef0123456789abcdef/same.flac");
    const juce::String other ("0123456789abcdef0123456789abcdef/other.flac");
    const auto folder = klom::sessionSamplesFolder();
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::days (3);
    // The files stand for an earlier session's: they are there before the
    // start-up pruning looks.
    ASSERT_TRUE (klom::StaleFilePruning::waitUntilDone (20000));

    for (const auto& key : {same, other})
    {
        folder.getChildFile (key).create();
        // Ten bytes, the same size as the first sample's new content, while the second sample
        // brings 16.
        folder.getChildFile (key).replaceWithText ("OLD BYTES!");
        // Set after the text, because writing would give the file a current time again.
        folder.getChildFile (key).setLastModificationTime (old);
    }

    instance.restoreText (stateWith ("<EMBEDDED_SAMPLES>" + sampleRecord (same, {"new bytes!", 10}) +
                                     sampleRecord (other, {"longer new bytes", 16}) + "</EMBEDDED_SAMPLES>"));

    // The bytes differ but the size does not, so the old content surviving shows that the size
    // alone decides.
    EXPECT_EQ (folder.getChildFile (same).loadFileAsString(), "OLD BYTES!");
    // The file was three days old. A margin of two days proves the new time without relying on the
    // exact clock or on the file system's resolution.
    EXPECT_GT (folder.getChildFile (same).getLastModificationTime(), old + juce::RelativeTime::days (2));
    EXPECT_EQ (folder.getChildFile (other).loadFileAsString(), "longer new bytes");
}

TEST (PluginState, WithRoomsOffTheSessionIsRestoredInRoomOne)
{
    InstanceRoots roots;
    Instance instance;
    const auto uuid = juce::Uuid().toString();
    // The state asks for room 5 and holds a PLUGIN element with the same uuid as the session, as a
    // real saved session would.
    instance.restoreText (stateWith ("<SYSTEMIC_PROCESSOR peerUuid=\"" + uuid +
                                     "\" room=\"5\"><VT_SYNC_STATE><STATE><MAP><TOUCHFIELD><PLUGIN pluginId=\"0\" "
                                     "peerUuid=\"" +
                                     uuid + "\"/></TOUCHFIELD></MAP></STATE></VT_SYNC_STATE></SYSTEMIC_PROCESSOR>"));

    const auto pending = instance.awaitPendingState();
    ASSERT_TRUE (pending.isValid());
    // The uuid is kept while the room is replaced, so the session comes back under its old
    // identity in room 1.
    EXPECT_EQ ((int)pending["room"], 1);
    EXPECT_EQ (pending[TF::peerUuid].toString(), uuid);
}

TEST (PluginState, PresetSelectionIsRestored)
{
    InstanceRoots roots;
    Instance instance;
    const auto drums = klom::userPresetsFolder().getChildFile ("Drums.preset");
    // The preset has to exist before the restore, since a name is accepted when a preset file with
    // that name is found.
    drums.replaceWithText (stateWith ({}));

    instance.restoreText (stateWith ({}, "selectedPreset=\"Drums.preset\" presetIsDirty=\"1\""));
    ASSERT_TRUE (instance.getCurrentFile().has_value());
    EXPECT_EQ (*instance.getCurrentFile(), drums);
    EXPECT_TRUE (instance.isDirty());

    const auto saved = juce::ValueTree::fromXml (instance.saveText());
    EXPECT_EQ (saved[klom::IDs::selectedPreset].toString(), "Drums.preset");
    EXPECT_EQ (saved[klom::IDs::presetIsDirty].toString(), "1");

    // A name that no preset has keeps the selection and still takes the flag.
    instance.restoreText (stateWith ({}, "selectedPreset=\"Gone.preset\" presetIsDirty=\"0\""));
    EXPECT_EQ (instance.getCurrentFile().value_or (juce::File()), drums);
    EXPECT_FALSE (instance.isDirty());

    instance.restoreText (stateWith ({}));
    // A state without the property clears the selection, unlike the unknown name before, which
    // kept it.
    EXPECT_FALSE (instance.getCurrentFile().has_value());
    EXPECT_FALSE (juce::ValueTree::fromXml (instance.saveText()).hasProperty (klom::IDs::selectedPreset));
}

TEST (PluginState, ASecondInstanceRestoresTheMapAndItsSamples)
{
    InstanceRoots roots;
    Instance first;
    const auto wav = writeWav (roots.temp / "elsewhere/Clap.wav");
    auto plugin = first.ownPlugin();
    juce::ValueTree kit (TF::KIT);
    // Two sounds share one file on purpose: the saved state should hold its bytes once and point
    // both sounds at them.
    kit.appendChild (juce::ValueTree (TF::SOUND, {{TF::samplePath, wav.getFullPathName()}}), nullptr);
    kit.appendChild (juce::ValueTree (TF::SOUND, {{TF::samplePath, wav.getFullPathName()}}), nullptr);
    // Builds a GROUP with a SOUND_SOURCE inside in one expression: the call returns the new child,
    // and getParent goes back up to the group that is to be appended.
    plugin.appendChild (juce::ValueTree (TF::GROUP).getOrCreateChildWithName (TF::SOUND_SOURCE, nullptr).getParent(),
                        nullptr);
    // From the plugin, the first step leads to the GROUP and the second to its SOUND_SOURCE, which
    // takes the kit.
    plugin.getChild (0).getChild (0).appendChild (kit, nullptr);

    const auto text = first.saveText();
    EXPECT_EQ (kit.getChild (0)[TF::samplePath].toString(), wav.getFullPathName()); // live map untouched

    const auto saved = juce::ValueTree::fromXml (text);
    const auto records = saved.getChildWithName (ES::EMBEDDED_SAMPLES);
    ASSERT_EQ (records.getNumChildren(), 1);
    const auto key = records.getChild (0)[ES::key].toString();
    const auto bytes = *records.getChild (0)[ES::data].getBinaryData();
    // The digest is taken over the embedded FLAC bytes, not over the original WAV, and the name
    // keeps its stem with a new extension: Clap.wav becomes Clap.flac.
    EXPECT_EQ (key, juce::MD5 (bytes).toHexString() + "/Clap.flac");

    Instance second;
    second.restoreText (text);
    EXPECT_EQ (second.embeddedSamples.get (key), bytes);

    juce::MemoryBlock written;
    // The bytes are also written below the session's sample folder, with the key as relative path.
    ASSERT_TRUE (klom::sessionSamplesFolder().getChildFile (key).loadFileAsData (written));
    EXPECT_EQ (written, bytes);

    const auto pending = second.awaitPendingState();
    const auto map = vq_networking::findSyncedState (pending.getChildWithName ("VT_SYNC_STATE"));
    ASSERT_TRUE (map.isValid());
    // The restored map still names the first instance, as this is the state before the second
    // one's session takes it over.
    EXPECT_EQ (map.getChildWithName (TF::TOUCHFIELD).getChild (0)[TF::peerUuid].toString(), first.getUuid().toString());

    juce::StringArray paths;
    // Held in a std::function so that the lambda can call itself by name; it visits the tree depth
    // first.
    std::function<void (const juce::ValueTree&)> collect = [&] (const juce::ValueTree& node)
    {
        if (node.hasType (TF::SOUND))
            paths.add (node[TF::samplePath].toString());

        for (const auto& child : node)
            collect (child);
    };
    collect (map);
    // Both sounds now carry the same key behind the EMBEDDED/ prefix, so the saved map no longer
    // depends on where the WAV lay.
    EXPECT_EQ (paths, juce::StringArray (juce::String ("EMBEDDED/" + key), juce::String ("EMBEDDED/" + key)));
}

TEST (PluginState, AHostThreadGetsTheStateFromTheMessageThreadOrTheLastOneBuilt)
{
    InstanceRoots roots;
    Instance instance;
    instance.currentBpm = 99.0;
    // Builds a first state at 99 on this thread. An answer of 99 further down would mean that an
    // old state was handed out instead of a newer one.
    const auto onMessageThread = instance.saveText();

    // The message thread answers while it runs its loop.
    instance.currentBpm = 101.0;
    std::atomic<bool> done{false};
    juce::String fromThread;
    std::thread host (
        [&]
        {
            juce::MemoryBlock block;
            instance.getStateInformation (block);
            fromThread = block.toString();
            done = true;
        });

    // The loop has to run before the join: the other thread waits for this one to build the state,
    // and joining at once would keep it from doing so.
    for (int i = 0; i < 2000 && !done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    host.join();
    EXPECT_EQ (juce::ValueTree::fromXml (fromThread)[klom::IDs::bpm].toString(), "101.0");

    // A message thread that does not answer in time: the last state built there.
    instance.currentBpm = 105.0;
    std::thread blocked (
        [&]
        {
            juce::MemoryBlock block;
            instance.getStateInformation (block);
            fromThread = block.toString();
        });
    // Joining without running the loop keeps the message thread busy. The call has to return by
    // itself, and with 101, the last state that was built, not the 105 set since.
    blocked.join();
    EXPECT_EQ (juce::ValueTree::fromXml (fromThread)[klom::IDs::bpm].toString(), "101.0");

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // the late request finds nobody waiting
}

TEST (PluginState, ARestoreOffTheMessageThreadFinishesThere)
{
    InstanceRoots roots;
    Instance instance;
    instance.ownBpm = 120.0;

    std::thread host ([&] { instance.restoreText (stateWith ({}, "bpm=\"30\"")); });
    // The join comes before the message loop runs, so the restore must return without waiting for
    // this thread.
    host.join();

    // The tempo arrives once the posted part has run here; the start value of 120 makes the change
    // to 30 visible.
    for (int i = 0; i < 2000 && instance.ownBpm.load() != 30.0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_DOUBLE_EQ (instance.ownBpm.load(), 30.0);
    EXPECT_FALSE (instance.getCurrentFile().has_value());
}

TEST (PluginState, AHostileStateReadsAsDamagedAndAppliesNothing)
{
    // Project states someone else saved: bytes the framework's parser reads
    // past the end of, loops on forever, or recurses through until the stack
    // is gone. Each is refused before it is parsed, as any unreadable state.
    InstanceRoots roots;
    Instance instance;
    // A valid tempo to begin with, so that a state that was applied in part could be seen by its
    // 120 or by a default.
    instance.restoreText (stateWith ({}, "bpm=\"87\""));
    ASSERT_DOUBLE_EQ (instance.ownBpm.load(), 87.0);

    const auto deep = juce::String::repeatedString ("<a>", 35000) + juce::String::repeatedString ("</a>", 35000);
    // The bytes of a literal without its terminator, counted by the compiler.
    const auto literalBytes = []<size_t size> (const char (&text)[size]) { return juce::MemoryBlock (text, size - 1); };
    const std::vector<std::pair<const char*, juce::MemoryBlock>> states{
        {"<a> and a lone 0xEC", literalBytes ("<a>\xec")},
        {"processing instruction inside an element", literalBytes ("<a><?p?>x</a>")},
        {"processing instruction in the state", literalBytes ("<KLOM bpm=\"120\"><?p?>x</KLOM>")},
        {"35,000 nested elements", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8())},
        {"overlong UTF-8", literalBytes ("<KLOM bpm=\"120\" n=\"\xc0\xaf\"/>")},
        // The framework's tree reader allocates a binary property's stated
        // size at once: bad_alloc out of the host for a negative one, two
        // gigabytes for this one.
        {"a negative binary size", literalBytes ("<a base64:b=\"-4.AAAA\"/>")},
        {"a binary size the text does not hold", literalBytes ("<KLOM bpm=\"120\" base64:b=\"2000000000.A\"/>")},
    };

    for (const auto& [what, bytes] : states)
    {
        // The exact byte count is passed, so the data ends where the block ends, with no
        // terminator promised behind it.
        instance.setStateInformation (bytes.getData(), (int)bytes.getSize());
        EXPECT_DOUBLE_EQ (instance.ownBpm.load(), 87.0) << what;
    }

    // An ordinary state still gets through afterwards, so refusing the others has not left the
    // instance stuck.
    instance.restoreText (stateWith ({}, "bpm=\"120\""));
    EXPECT_DOUBLE_EQ (instance.ownBpm.load(), 120.0);
}
