// Saving one instrument of 64 pads and 128 sounds, whose samples already lie
// in "Imported Samples", to the user library, beside writing the same group's
// XML text to a file with the framework's writer (goal: at most three times
// the plain write).
// Opens sockets (the instance is a peer): run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

// The function through which JUCE creates a plug-in. The caller owns the returned processor;
// Instrument hands it to a unique_ptr.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;

// Points the two data variables at subfolders of one temporary folder, so the benchmark works on
// its own files. The folder is declared first because both paths are built from it, and it is
// therefore also destroyed last.
struct Roots
{
    vq_test::TemporaryFolder temp{"klom-bench-save"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
};

/** An instance holding the instrument "inst_1": 64 pads, each playing two
    sounds of a 128-sound kit whose samples lie in the user library. */
struct Instrument
{
    Instrument()
    {
        // Has to come before the creation: AudioProcessor picks up the wrapper type in its
        // constructor.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));

        const auto imported = klom::importedSamplesFolder();
        imported.createDirectory();

        // The ValueTree handles share their nodes, so what is appended to plugin further down also
        // appears in the session map.
        auto touchfield = processor->getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr);
        juce::ValueTree plugin (TF::PLUGIN, {{TF::pluginId, 0}, {TF::peerUuid, processor->getUuid().toDashedString()}});
        touchfield.appendChild (plugin, nullptr);

        group = juce::ValueTree (TF::GROUP, {{TF::groupId, 1}, {TF::zOrder, 1}});

        // Pads lie on an 8 by 8 grid, and each one takes two consecutive notes. Pad 10 gets
        // widgetId 11, x 0.2, y 0.1, pipelineId 110 and the notes 20 and 21. The last pad ends at
        // 2 * 63 + 1 = 127, so the 128 notes match the 128 sounds below one to one.
        for (int p = 0; p < 64; ++p)
        {
            juce::ValueTree pad (TF::PAD, {{TF::widgetId, p + 1},
                                           {TF::x, 0.1 * (p % 8)},
                                           {TF::y, 0.1 * (p / 8)},
                                           {TF::width, 0.09},
                                           {TF::height, 0.09}});
            juce::ValueTree touch (TF::TOUCH, {{TF::pipelineId, 100 + p}, {TF::note, p}});

            for (int layer = 0; layer < 2; ++layer)
                touch.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, 2 * p + layer}, {TF::velocity, 100}}),
                                   nullptr);

            pad.appendChild (touch, nullptr);
            group.appendChild (pad, nullptr);
        }

        juce::ValueTree kit (S::KIT);

        for (int s = 0; s < 128; ++s)
        {
            const auto file = imported.getChildFile ("kit/s" + juce::String (s) + ".wav");
            file.getParentDirectory().createDirectory();
            // A small placeholder of 68 bytes, not playable audio: the four letters and 64 times
            // "x".
            file.replaceWithText ("RIFF" + juce::String::repeatedString ("x", 64));
            kit.appendChild (juce::ValueTree (S::SOUND, {{S::soundId, s + 1},
                                                         {S::name, "Sound " + juce::String (s + 1)},
                                                         {S::samplePath, file.getFullPathName()},
                                                         {S::minNote, s},
                                                         {S::maxNote, s},
                                                         {S::playbackRootNote, s}}),
                             nullptr);
        }

        // The id must stay equal to the one BM_exportInstrumentTree passes to the processor.
        juce::ValueTree source (TF::SOUND_SOURCE, {{TF::id, "inst_1"}, {TF::name, "Bench"}});
        source.appendChild (kit, nullptr);
        juce::ValueTree pipeline (TF::PIPELINE, {{TF::pipelineId, 1}});
        pipeline.appendChild (source, nullptr);
        group.appendChild (pipeline, nullptr);
        // Attached last, when the group is complete, so the session sees one addition instead of
        // hundreds of small changes.
        plugin.appendChild (group, nullptr);
    }

    // Declared before the processor so that the environment is set when the constructor creates it
    // and asks for the sample folder. Destruction runs the other way round, so the processor goes
    // before the folders.
    Roots roots;
    std::unique_ptr<PluginProcessor> processor;
    juce::ValueTree group;
};

// Builds the setup on the first call and shares it between both benchmarks, which keeps the 128
// sample files from being written twice.
Instrument& instrument()
{
    static Instrument instance;
    return instance;
}

void BM_exportInstrumentTree (benchmark::State& state)
{
    // Must precede the folder lookup in the next line: the first call sets the environment
    // variables through Roots.
    auto& bench = instrument();
    const auto target = klom::userInstrumentsFolder().getChildFile ("Bench.instrument.xml");

    for (auto _ : state)
        benchmark::DoNotOptimize (bench.processor->exportInstrumentTree ("inst_1", target));
}

void BM_writeGroupXml (benchmark::State& state)
{
    auto& bench = instrument();
    const auto target = klom::userInstrumentsFolder().getChildFile ("Plain.instrument.xml");

    for (auto _ : state)
    {
        // Building the XML elements is timed together with writing them, since both belong to
        // saving the group from its tree.
        const auto xml = bench.group.createXml();
        benchmark::DoNotOptimize (xml->writeTo (target));
    }
}
} // namespace

BENCHMARK (BM_exportInstrumentTree)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_writeGroupXml)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const int result = vq_bench::runOnTheMessageThread (argc, argv);
    // The setup is a static object and would otherwise keep its processor until static
    // destruction, after main has returned. Releasing it here ends the plug-in earlier, once no
    // benchmark uses it any more.
    instrument().processor.reset();
    return result;
}
