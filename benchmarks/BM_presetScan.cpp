/*
 * Builds one temporary tree of generated presets and times two ways of going through it. The first
 * call to folders() writes the tree before either timing loop starts; both benchmarks share it,
 * and its destructor removes it at program exit. One benchmark drives rescanPresets() on a
 * controller given the user and factory folders. The other takes its paths from the list kept
 * while writing, so it spends no time searching folders.
 */
#include "plugin/model/presets/PresetUiController.h"

#include <benchmark/benchmark.h>

/* The preset list's rescan over 500 preset files (50 of them zipped), beside a
   bare loop that reads and parses the same files with the framework alone. */

namespace
{
// Stubs for the two hooks: the current state is an invalid tree and applying a preset does
// nothing, as the benchmark calls only rescanPresets() and getPresets().
struct Controller : public PresetUiController
{
    using PresetUiController::PresetUiController;
    juce::ValueTree currentPresetState() override { return {}; }
    void applyPreset (const juce::ValueTree&) override {}
};

/** A typical preset: a parameter state and a surface with a few instruments. */
juce::ValueTree makePreset (int n)
{
    juce::ValueTree root ("KLOM", {{"pluginVersion", "1.0.1"}, {"presetVersion", 1}});

    // The product and remainder are integer operations done before the addition, so values run
    // from 0.5 to 6.5: p = 3 and n = 5 give 15 % 7 = 1, stored as 1.5.
    for (int p = 0; p < 8; ++p)
        root.appendChild (juce::ValueTree ("PARAM", {{"id", "macro" + juce::String (p)}, {"value", 0.5 + p * n % 7}}),
                          nullptr);

    juce::ValueTree surface ("SURFACE");

    for (int g = 0; g < 6; ++g)
    {
        juce::ValueTree group ("GROUP", {{"zOrder", g}});

        for (int s = 0; s < 8; ++s)
            group.appendChild (
                juce::ValueTree ("SOUND", {{"samplePath", "FACTORY_LIB/Drums/kick_" + juce::String (s) + ".wav"},
                                           {"gain", 0.8},
                                           {"pitch", s},
                                           {"soundId", s + 1}}),
                nullptr);

        // Ids stay unique across the groups because pad is below 10: group 2, pad 3 becomes 23.
        for (int pad = 0; pad < 4; ++pad)
            group.appendChild (juce::ValueTree ("PAD", {{"widgetId", g * 10 + pad},
                                                        {"x", 0.1 * pad},
                                                        {"y", 0.1 * g},
                                                        {"width", 0.1},
                                                        {"height", 0.1},
                                                        {"colour", "ff336699"}}),
                               nullptr);

        surface.appendChild (group, nullptr);
    }

    root.appendChild (surface, nullptr);
    return root;
}

struct PresetFolders
{
    PresetFolders()
    {
        // An unused name keeps the recursive delete in the destructor to files written here.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bm-presets", "");
        const auto user = root.getChildFile ("User Presets");
        const auto factory = root.getChildFile ("Factory Presets");

        // Even numbers go to the factory folder and odd ones to the user folder, 50 files to each
        // set. Multiples of ten are the zipped ones, so all 50 zips land in the factory folder's
        // "set0": preset 20 is a zip there, preset 21 plain text in the user folder's "set1".
        for (int i = 0; i < 500; ++i)
        {
            const auto folder = (i % 2 == 0 ? factory : user).getChildFile ("set" + juce::String (i % 10));
            folder.createDirectory();
            const auto file = folder.getChildFile ("Preset " + juce::String (i) + ".preset");
            const auto text = makePreset (i).toXmlString();

            if (i % 10 == 0)
            {
                juce::ZipFile::Builder builder;
                // The builder owns the stream and reads it only in writeToStream; the final true
                // gives the stream its own copy of the text.
                builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 9,
                                  "preset.xml", juce::Time::getCurrentTime());
                juce::FileOutputStream out (file);
                builder.writeToStream (out, nullptr);
            }
            else
            {
                file.replaceWithText (text);
            }

            files.add (file);
        }
    }

    ~PresetFolders() { root.deleteRecursively(); }

    juce::File root;
    juce::Array<juce::File> files;
};

PresetFolders& folders()
{
    static PresetFolders made;
    return made;
}

void BM_rescanPresets (benchmark::State& state)
{
    auto& f = folders();
    Controller controller (f.root.getChildFile ("User Presets"), f.root.getChildFile ("Factory Presets"));

    for (auto _ : state)
    {
        controller.rescanPresets();
        benchmark::DoNotOptimize (controller.getPresets().size());
    }

    // Read after the last rescan, so a run can be checked against the 500 files written.
    state.counters["presets"] = (double)controller.getPresets().size();
}

void BM_bareReadAndParse (benchmark::State& state)
{
    auto& f = folders();

    for (auto _ : state)
    {
        int read = 0;

        for (const auto& file : f.files)
        {
            juce::String text;
            juce::FileInputStream in (file);
            char signature[4]{};

            // A file shorter than four bytes fails the length test and is read as plain text.
            if (in.read (signature, 4) == 4 && signature[0] == 'P' && signature[1] == 'K')
            {
                // The zip must outlive the entry stream that reads through it, hence this order of
                // declaration. The lookup relies on the entry name written by PresetFolders.
                juce::ZipFile zip (file);
                std::unique_ptr<juce::InputStream> entry (
                    zip.createStreamForEntry (zip.getIndexOfFileName ("preset.xml")));
                text = entry->readEntireStreamAsString();
            }
            else
            {
                text = file.loadFileAsString();
            }

            // Text that fails to parse gives a null pointer and is not counted.
            if (auto xml = juce::parseXML (text))
                read += juce::ValueTree::fromXml (*xml).isValid() ? 1 : 0;
        }

        benchmark::DoNotOptimize (read);
    }
}
} // namespace

BENCHMARK (BM_rescanPresets)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_bareReadAndParse)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK_MAIN();
