/*
 * Drives the processor's load path from the model tree to sounding engines. The fixture appends
 * instrument groups to the plugin's own element and flushes the pending update, which runs a full
 * load; later edits of a kit take effect inside the call that changes the tree, either in place or
 * by a reload. Engines sit in a map keyed by sound source id, and tests look them up again after
 * changes because a removal or a load may drop them. Settings, solo, pad marks and model repair
 * are checked on the same path, as is how the reload shares a lock with rendering.
 */
#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/loading/PadTags.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <atomic>
#include <climits>
#include <thread>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom_test::GroupBuilder;
using klom_test::InstanceRoots;

/** An instance whose session registry the tests can read. */
struct LoadingProcessor final : PluginProcessor
{
    LoadingProcessor()
        : PluginProcessor (makeBuses())
    {
    }

    using SystemicProcessor::endpoints;
};

struct SamplerLoading : ::testing::Test
{
    void SetUp() override
    {
        // Comes before any instrument is added; engines made later take over this sample rate.
        processor->prepareToPlay (48000.0, 64);
        plugin = klom_test::ownPlugin (*processor);
    }

    juce::File sample (const char* name, float level = 0.5f, int frames = 9600)
    {
        return klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples").getChildFile (name), level, 0.0,
                                        frames);
    }

    /** Adds the instrument to the own element and runs the full load it triggers. */
    juce::ValueTree add (const GroupBuilder& builder, juce::ValueTree parent = {})
    {
        auto group = builder.build();
        (parent.isValid() ? parent : plugin).appendChild (group, nullptr);
        // Appending only queues the load. Flushing it here lets the caller use the engine as soon
        // as this returns.
        processor->handleUpdateNowIfNeeded();
        return group;
    }

    // Null when the id has no engine. The map owns the engine, so the pointer is good only until a
    // removal or load drops the id.
    KlomSamplerEngine* engine (const juce::String& id) const
    {
        const auto found = processor->engines.find (id);
        return found != processor->engines.end() ? found->second.get() : nullptr;
    }

    /** Peak of one engine's next block, rendered by the engine alone. */
    static float renderPeak (KlomSamplerEngine& engine)
    {
        // Measures the first channel only, and each call moves the playing voices on by 64 frames.
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        engine.processBlock (block, midi);
        return block.getMagnitude (0, 0, 64);
    }

    // Declared before the processor, so it is built first and destroyed last; the sample files lie
    // in its temporary folder.
    InstanceRoots roots;
    std::unique_ptr<LoadingProcessor> processor = std::make_unique<LoadingProcessor>();
    juce::ValueTree plugin;
};
} // namespace

TEST_F (SamplerLoading, OneEngineAndOneRegistryEntryPerOwnSoundSourceId)
{
    const auto a = sample ("a.wav");
    auto first = add (GroupBuilder ("inst_1", 1).sound (a, 60).pad (1, 0, {60}));
    auto second = add (GroupBuilder ("inst_2", 2).sound (a, 60).pad (2, 0, {60}));

    // Another instance's instrument gets no engine here.
    juce::ValueTree other (TF::PLUGIN, {{TF::pluginId, 1}, {TF::peerUuid, juce::Uuid().toDashedString()}});
    // The random peerUuid is what makes this element foreign.
    plugin.getParent().appendChild (other, nullptr);
    add (GroupBuilder ("inst_9", 1).sound (a, 60), other);

    ASSERT_EQ (processor->engines.size(), 2u);

    for (const auto* id : {"inst_1", "inst_2"})
    {
        ASSERT_NE (engine (id), nullptr) << id;
        EXPECT_EQ (processor->endpoints.at (id), engine (id)) << id;
        EXPECT_EQ (engine (id)->getNumSounds(), 1) << id;
        EXPECT_EQ (engine (id)->getSampleRate(), 48000.0);
    }

    EXPECT_EQ (processor->endpoints.count ("inst_9"), 0u);

    // A second node with the same id shares the engine; the later one decides its kit.
    auto* shared = engine ("inst_1");
    auto twin = add (GroupBuilder ("inst_1", 3).sound (a, 60).sound (a, 61));
    EXPECT_EQ (engine ("inst_1"), shared);
    // The twin has two sounds and the first node one, so the count tells whose kit is loaded.
    EXPECT_EQ (shared->getNumSounds(), 2);

    processor->removeSoundSource (first);
    EXPECT_EQ (engine ("inst_1"), shared) << "the twin still carries the id";

    // No other node carries this id, so engine and registry entry go within the call, without a
    // flush.
    processor->removeSoundSource (second);
    EXPECT_EQ (engine ("inst_2"), nullptr);
    EXPECT_EQ (processor->endpoints.count ("inst_2"), 0u);

    // Undoing the removal brings the instrument and, with the next load, its engine back.
    processor->undoManager.undo();
    processor->handleUpdateNowIfNeeded();
    EXPECT_NE (engine ("inst_2"), nullptr);

    // Without an own element every engine goes.
    plugin.getParent().removeChild (plugin, nullptr);
    processor->loadSamplers();
    // Both have to be emptied together: a registry entry holds the engine's address and would
    // dangle if it outlived the engine.
    EXPECT_TRUE (processor->engines.empty());
    EXPECT_TRUE (processor->endpoints.empty());
    juce::ignoreUnused (twin);
}

TEST_F (SamplerLoading, KitChangesAreAppliedInPlaceOrByAReloadAsTheChangedPropertyAsks)
{
    const auto a = sample ("a.wav");
    const auto b = sample ("b.wav", 0.25f);
    auto group = add (GroupBuilder ("inst_1").sound (a, 60).sound (b, 61).pad (1, 0, {60, 61}));
    auto kit = klom_test::kitIn (group);
    auto* e = engine ("inst_1");
    ASSERT_NE (e, nullptr);

    // The check is optional and runs only for changes in place, on the sound object held from
    // before the change.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool reload;
        std::function<void (KlomSamplerSound&)> check;
    };

    // The cases run in order on one kit and build on each other: the second removes what the first
    // set, the samplePath case leaves sound 0 on the quieter b.wav, and the minNote case moves it
    // from 60 to 59.
    const std::vector<Case> cases{
        {"gainAttack", [&] { kit.getChild (0).setProperty (S::gainAttack, 0.25, nullptr); }, false,
         [] (KlomSamplerSound& s) { EXPECT_FLOAT_EQ (s.gainAttack.get(), 0.25f); }},
        {"gainAttack removed: its default", [&] { kit.getChild (0).removeProperty (S::gainAttack, nullptr); }, false,
         [] (KlomSamplerSound& s) { EXPECT_NE (s.gainAttack.get(), 0.25f); }},
        {"label", [&] { kit.getChild (0).setProperty (S::label, "kick", nullptr); }, false, {}},
        {"cuts", [&] { kit.getChild (0).setProperty (S::cuts, "2,5", nullptr); }, false,
         [] (KlomSamplerSound& s) {
             EXPECT_EQ (s.cuts, juce::Array<int> ({2, 5}));
         }},
        {"samplePath", [&] { kit.getChild (0).setProperty (S::samplePath, b.getFullPathName(), nullptr); }, true, {}},
        {"minNote", [&] { kit.getChild (0).setProperty (S::minNote, 59, nullptr); }, true, {}},
        {"KIT property", [&] { kit.setProperty (S::numVoices, 8, nullptr); }, true, {}},
        {"new SOUND", [&] { kit.appendChild (klom_test::soundNode (a.getFullPathName(), 70, 3), nullptr); }, true, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Read anew for each case, because an earlier one may have moved the note.
        const int note = (int)kit.getChild (0)[S::minNote];
        e->handleNoteOn (juce::MidiMessage::noteOn (1, note, (juce::uint8)127));
        // One block is rendered and dropped, so the measured one lies past the very start of the
        // note.
        renderPeak (*e);
        ASSERT_GT (renderPeak (*e), 0.1f);

        // Held, so that a reloaded sound cannot come back at the same address.
        const KlomSamplerSound::Ptr before (e->soundsByChild.at (0));
        const auto sounds = e->soundsByChild.size();

        c.change();

        // Nothing is queued: the change was applied while the property was being set.
        EXPECT_FALSE (processor->isUpdatePending());
        // The engine's record of the kit has to follow an update in place as well as a reload.
        EXPECT_TRUE (e->loadedKit.isEquivalentTo (kit));

        if (c.reload)
        {
            EXPECT_NE (e->soundsByChild.at (0), before.get());
            EXPECT_EQ (renderPeak (*e), 0.0f) << "a reload starts without voices";
        }
        else
        {
            EXPECT_EQ (e->soundsByChild.at (0), before.get());
            EXPECT_EQ (e->soundsByChild.size(), sounds);
            EXPECT_GT (renderPeak (*e), 0.1f) << "the voice plays on";
            // Holds after the removal case too: the kit then lacks the property, and the engine's
            // filled-in copy still has it.
            EXPECT_TRUE (e->kitWithDefaults.getChild (0).hasProperty (S::gainAttack));

            if (c.check)
                c.check (*before);
        }

        // Uses the number read before the change, so the started note is released even when the
        // case moved minNote.
        e->handleNoteOff (juce::MidiMessage::noteOff (1, note));
        renderPeak (*e);
    }

    // The two sounds of the start and the one appended by the last case.
    EXPECT_EQ (e->soundsByChild.size(), 3u);
}

TEST_F (SamplerLoading, PadTagsNameTheFirstPadGestureLayerThatPlaysEachNote)
{
    const auto a = sample ("a.wav");
    auto group = add (GroupBuilder ("inst_1")
                          .sound (a, 60)
                          .sound (a, 61)
                          .sound (a, 62)
                          .sound (a, 63)
                          .pad (3, 0, {60})
                          .pad (3, 1, {61})
                          .pad (3, 5, {63, 62})
                          .pad (4, 0, {60, 61}));
    auto* e = engine ("inst_1");
    ASSERT_NE (e, nullptr);

    // A tag is 64 × widget id + 65 + 8 × gesture + layer. Note 60 on pad 3 gives 192 + 65 = 257,
    // and 61 on gesture 1 gives 265. Gesture 5 counts as 2, so its first layer, note 63, gets 257
    // + 16 = 273 and its second, note 62, gets 274. Pad 4 plays 60 and 61 as well, but comes later
    // and leaves their tags alone.
    const std::vector<std::pair<int, int>> expected{{60, 257}, {61, 265}, {62, 274}, {63, 273}};

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (e->chokeGroups.at (expected[i].first), expected[i].second) << expected[i].first;
        // The sounds were added in the order of the expected notes, so one index serves both
        // lists.
        EXPECT_EQ (e->soundsByChild[i]->activeChokeGroup, expected[i].second) << expected[i].first;
    }

    // A reload gives the new sounds their tags too.
    klom_test::kitIn (group).getChild (0).setProperty (S::samplePath, a.getFullPathName() + "x", nullptr);
    // The path goes to another value and back because setting a property to the value it already
    // has is no change and would start no reload.
    klom_test::kitIn (group).getChild (0).setProperty (S::samplePath, a.getFullPathName(), nullptr);
    EXPECT_EQ (e->soundsByChild[0]->activeChokeGroup, 257);

    // A widget id from the room may be anything: the tag saturates instead of wrapping.
    using klom::pad_tags::tagFor;
    // Gesture 8 is limited to 2 and layer 9 to 7, which gives 192 + 65 + 16 + 7 = 280.
    EXPECT_EQ (tagFor (3, 8, 9), 64 * 3 + 65 + 16 + 7);
    // A missing widget id counts as 0, which leaves the bare offset; so does the NaN below.
    EXPECT_EQ (tagFor (juce::var(), 0, 0), 65);
    EXPECT_EQ (tagFor ((juce::int64)1 << 40, 0, 0), INT_MAX);
    EXPECT_EQ (tagFor (1.0e300, 2, 0), INT_MAX);
    EXPECT_EQ (tagFor (-1.0e300, 2, 0), INT_MIN);
    EXPECT_EQ (tagFor (std::numeric_limits<double>::quiet_NaN(), 0, 0), 65);
    // 64 × 33554431 is 2147483584; adding 65 gives 2147483649, two more than INT_MAX. The product
    // alone would still fit, so the sum has to be limited as well.
    EXPECT_EQ (tagFor (33554431, 0, 0), INT_MAX) << "64 × (2^25 − 1) + 65 is past the int range";
}

TEST_F (SamplerLoading, PadsThatReachNoExistingSampleAreMarkedSilentUntilTheSampleIsBack)
{
    const auto a = sample ("a.wav");
    // Only the path is made here, so the kit names a sample that is not on disk.
    const auto gone = roots.temp.folder.getChildFile ("samples/gone.wav");
    auto group = add (GroupBuilder ("inst_1").sound (a, 60).sound (gone, 61).pad (1, 0, {60}).pad (2, 0, {61}));
    const auto pad = [&] (int i) { return group.getChild (i); };

    EXPECT_FALSE (pad (0).hasProperty (TF::silent));
    EXPECT_TRUE ((bool)pad (1)[TF::silent]);
    EXPECT_EQ (engine ("inst_1")->getNumSounds(), 1) << "the missing sample does not stop the load";

    // Writing the file changes nothing in the tree, so no update follows from it and the load has
    // to be asked for.
    sample ("gone.wav");
    processor->loadSamplers();
    EXPECT_FALSE (pad (1).hasProperty (TF::silent));

    // Without a KIT the engine is emptied and every pad with notes is silent.
    auto source = klom_test::soundSourceIn (group);
    // Takes effect at once. The engine stays, without sounds, since its sound source is still in
    // the model.
    source.removeChild (source.getChildWithName (S::KIT), nullptr);
    EXPECT_EQ (engine ("inst_1")->getNumSounds(), 0);
    EXPECT_TRUE ((bool)pad (0)[TF::silent]);
    EXPECT_TRUE ((bool)pad (1)[TF::silent]);
}

TEST_F (SamplerLoading, AMissingEmbeddedSampleIsWrittenBackBeforeAReloadOnly)
{
    // The key is the path below the session samples folder; the kit refers to it with EMBEDDED/ in
    // front.
    const juce::String key ("0123456789abcdef0123456789abcdef/e.wav");
    const auto file = klom::sessionSamplesFolder().getChildFile (key);
    auto group = add (GroupBuilder ("inst_1").sound ("EMBEDDED/" + key, 60).pad (1, 0, {60}));
    auto sound = klom_test::kitIn (group).getChild (0);
    // No bytes are held under the key yet, so the first load has nothing to write.
    EXPECT_FALSE (file.exists());

    juce::MemoryBlock bytes;
    sample ("e.wav").loadFileAsData (bytes);
    // Only stores the bytes in memory; the file is still absent after the next edit.
    processor->embeddedSamples.put (key, bytes);

    sound.setProperty (S::gainAttack, 0.5, nullptr);
    EXPECT_FALSE (file.exists()) << "an update in place writes nothing";

    // A changed minNote asks for a reload, and the reload needs the file.
    sound.setProperty (S::minNote, 61, nullptr);
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock written;
    file.loadFileAsData (written);
    EXPECT_EQ (written, bytes);
}

TEST_F (SamplerLoading, InstrumentSettingsAndTheSoloRule)
{
    const auto a = sample ("a.wav");
    add (GroupBuilder ("inst_1", 1).sound (a, 60).sourceProperty (klom::IDs::mute, true));
    // A pan of 3.0 is out of range and ends at 1.0; the other settings arrive unchanged.
    add (GroupBuilder ("inst_2", 2)
             .sound (a, 60)
             .sourceProperty (klom::IDs::volume, -6.0)
             .sourceProperty (klom::IDs::transpose, 2)
             .sourceProperty (klom::IDs::pan, 3.0)
             .sourceProperty (klom::IDs::outputBus, 2));
    // Text that is no number leaves the pan at 0.
    add (GroupBuilder ("inst_3", 3).sound (a, 60).sourceProperty (klom::IDs::pan, "nonsense"));

    auto* second = engine ("inst_2");
    EXPECT_FLOAT_EQ (second->controls.volumeDb.load(), -6.0f);
    EXPECT_FLOAT_EQ (second->controls.transposeSemitones.load(), 2.0f);
    EXPECT_FLOAT_EQ (second->pan.load(), 1.0f);
    EXPECT_EQ (second->busIndex, 2);
    EXPECT_FLOAT_EQ (engine ("inst_3")->pan.load(), 0.0f);

    // One digit per instrument in id order, so "011" means that only inst_1 is silent.
    const auto audible = [&]
    {
        juce::String flags;

        for (const auto* id : {"inst_1", "inst_2", "inst_3"})
            flags << (engine (id)->controls.audible.load() ? "1" : "0");

        return flags;
    };

    EXPECT_EQ (audible(), "011");

    // A solo whose instrument has no engine silences nobody.
    processor->soloSoundSourceId = "inst_7";
    processor->applySoloState();
    EXPECT_EQ (audible(), "011");

    processor->soloSoundSourceId = "inst_2";
    // Turns the solo id into the audible flags of the engines, so it has to follow a change of the
    // id.
    processor->applySoloState();
    EXPECT_EQ (audible(), "010");

    // An empty id means no solo, and the mute of inst_1 alone decides again.
    processor->soloSoundSourceId = {};
    processor->applySoloState();
    EXPECT_EQ (audible(), "011");
}

TEST_F (SamplerLoading, AModelRepairIsQueuedOnceAndWritesWithoutUndo)
{
    const auto a = sample ("a.wav");
    auto first = GroupBuilder ("inst_1", 1).sound (a, 60).sound (a, 61).sound (a, 62).build();
    first.setProperty (TF::zOrder, 5, nullptr);
    // Together with the equal zOrder of both groups, this gives the repair two different things to
    // put right.
    klom_test::kitIn (first).getChild (1).removeProperty (S::soundId, nullptr);
    auto second = GroupBuilder ("inst_2", 2).sound (a, 60).pad (7, 0, {60}).build();
    second.setProperty (TF::zOrder, 5, nullptr);
    plugin.appendChild (first, nullptr);
    plugin.appendChild (second, nullptr);

    processor->handleUpdateNowIfNeeded();
    // The load only queues the repair; the tree changes when the message loop runs below.
    EXPECT_TRUE (processor->modelRepairPending);
    processor->loadSamplers();
    EXPECT_TRUE (processor->modelRepairPending) << "still the one repair";

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !processor->modelRepairPending; }));
    // The kit has three sounds, so the new id is not simply the position of the sound.
    EXPECT_EQ ((int)klom_test::kitIn (first).getChild (1)[S::soundId], 4);
    // The first group has no pad and the second has widget 7, so the second ends up on top.
    EXPECT_EQ ((int)first[TF::zOrder], 0) << "the tie goes by the highest pad widget id";
    EXPECT_EQ ((int)second[TF::zOrder], 1);
    // The repair must not appear as a step that the user could undo.
    EXPECT_FALSE (processor->undoManager.canUndo());

    // Nothing left to repair: no new repair is queued.
    processor->loadSamplers();
    EXPECT_FALSE (processor->modelRepairPending);
}

TEST_F (SamplerLoading, ALongReloadNeverMakesTheRenderTryLockFail)
{
    auto builder = GroupBuilder ("inst_1");

    // Sixteen sounds on notes 40 to 55 make the reload long enough for the other thread to try the
    // lock meanwhile.
    for (int i = 0; i < 16; ++i)
        builder.sound (sample ((juce::String ("s") + juce::String (i) + ".wav").toRawUTF8()), 40 + i);

    auto group = add (builder);
    const auto longSample = sample ("long.wav", 0.5f, 48000 * 20);

    std::atomic<bool> stop{false};
    std::atomic<int> attempts{0}, failures{0};

    // Plays the part of the audio thread: it tries the lock without waiting and counts each time
    // it was held elsewhere.
    std::thread render (
        [&]
        {
            while (!stop.load())
            {
                // Released at the end of each turn, so the loading thread can take it in between.
                std::unique_lock lock (processor->enginesLock, std::try_to_lock);
                attempts++;

                if (!lock.owns_lock())
                    failures++;
            }
        });

    // Makes sure the loop is running before the reload starts; otherwise the reload could be over
    // before the first attempt.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return attempts.load() > 0; }));
    const KlomSamplerSound::Ptr before (engine ("inst_1")->soundsByChild.at (0));
    // The whole reload runs inside this call, so the loop can be stopped right after it.
    klom_test::kitIn (group).getChild (0).setProperty (S::samplePath, longSample.getFullPathName(), nullptr);
    stop = true;
    render.join();

    // Without proof of a real reload, zero failures would say nothing.
    EXPECT_NE (engine ("inst_1")->soundsByChild.at (0), before.get()) << "the kit was reloaded";
    EXPECT_EQ (engine ("inst_1")->soundsByChild.at (0)->numSamples, 48000 * 20);
    EXPECT_EQ (failures.load(), 0);
}
