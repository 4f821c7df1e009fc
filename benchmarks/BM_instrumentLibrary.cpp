// The instrument library's listing of 500 files (250 user, 250 factory, each
// with 16 pads and a 16-sound kit), cold and with a warm per-file cache,
// beside reading the same files with the framework's parser and listing the
// folders with their modification times.
#include "plugin/model/placement/InstrumentFile.h"

#include <benchmark/benchmark.h>

#include <set>

namespace
{
namespace IF = klom::instrument_file;

// Makes the 500 files on construction and deletes them again on destruction. The members are
// initialised in the order they are declared, so root has to stay ahead of user and factory, which
// are derived from it.
struct Folders
{
    // The path must not exist yet: the destructor deletes root recursively, so an already existing
    // folder would lose its contents.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("bm-instrument-library", "", false);
    juce::File user = root.getChildFile ("User Instruments");
    juce::File factory = root.getChildFile ("Factory Instruments");

    Folders()
    {
        for (const auto& [folder, prefix] : {std::pair (user, "User"), std::pair (factory, "Factory")})
        {
            folder.createDirectory();

            // File names are unique, but the instrument names repeat after 200: User0 and User200
            // both contain the name "User 0". The prefix keeps the names of the two folders apart.
            for (int i = 0; i < 250; ++i)
                folder.getChildFile (juce::String (prefix) + juce::String (i) + ".instrument.xml")
                    .replaceWithText (instrumentText (juce::String (prefix) + " " + juce::String (i % 200)));
        }
    }

    ~Folders() { root.deleteRecursively(); }

    // Builds the XML by plain concatenation. The name goes in unescaped, so it must not contain
    // quotes, ampersands or angle brackets.
    static juce::String instrumentText (const juce::String& name)
    {
        juce::String text;
        text << "<KLOM_INSTRUMENT version=\"1\"><LAYOUT origin=\"center\" anchor=\"0.5 0.5\" bounds=\"0.4 0.4\" "
                "padRef=\"0.1 0.1\"/><GROUP groupId=\"1\">";

        // Pads fill a 4 by 4 grid, and p / 4 is an integer division: pad 6 gets x 0.2, y 0.1,
        // pipelineId 16 and note 6.
        for (int p = 0; p < 16; ++p)
            text << "<PAD widgetId=\"" << p << "\" x=\"" << (p % 4) * 0.1 << "\" y=\"" << (p / 4) * 0.1
                 << "\" width=\"0.1\" height=\"0.1\"><TOUCH pipelineId=\"" << 10 + p << "\" note=\"" << p
                 << "\"/></PAD>";

        text << "<PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"inst_1\" name=\"" << name
             << "\" type=\"perc\" color=\"ff00ff\"><KIT>";

        // Each sound covers exactly one note, so sound s answers the pad whose TOUCH has note s.
        // Sound ids start at 1, notes at 0.
        for (int s = 0; s < 16; ++s)
            text << "<SOUND soundId=\"" << s + 1 << "\" name=\"S" << s << "\" samplePath=\"FACTORY/x/s" << s
                 << ".wav\" minNote=\"" << s << "\" maxNote=\"" << s << "\" gainDb=\"0\" pan=\"0\"/>";

        text << "</KIT></SOUND_SOURCE></PIPELINE></GROUP></KLOM_INSTRUMENT>";
        return text;
    }
};

// The first call writes all files; later calls return the same object. As a function-local static
// it is destroyed at program exit, which removes the folder.
Folders& folders()
{
    static Folders instance;
    return instance;
}

// Merges the two folders, with user entries taking precedence: a factory entry is added only if no
// user entry has its name. The set is filled from the user folder alone, so entries that share a
// name within one folder all stay in the result.
std::vector<IF::Entry> listing (IF::FileCache& cache)
{
    auto result = IF::scanFolder (folders().user, cache);
    std::set<juce::String> names;

    for (const auto& entry : result)
        names.insert (entry.name);

    for (auto& entry : IF::scanFolder (folders().factory, cache))
        if (names.count (entry.name) == 0)
            result.push_back (std::move (entry));

    return result;
}

void BM_instrumentLibraryCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        // The cache is made inside the loop so that it starts empty on each pass; moved outside,
        // it would turn this into the warm case.
        IF::FileCache cache;
        benchmark::DoNotOptimize (listing (cache));
    }
}

void BM_instrumentLibraryPlainParse (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Each file is parsed and converted to a ValueTree, with no merging by name. A file that
        // does not parse yields a null pointer and is skipped.
        for (const auto& folder : {folders().user, folders().factory})
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.instrument.xml"))
                if (auto xml = juce::parseXML (file))
                    benchmark::DoNotOptimize (juce::ValueTree::fromXml (*xml));
    }
}

void BM_instrumentLibraryWarm (benchmark::State& state)
{
    IF::FileCache cache;
    // Fills the cache before timing starts, so the first timed pass already finds the entries of
    // both folders.
    listing (cache);

    for (auto _ : state)
        benchmark::DoNotOptimize (listing (cache));
}

void BM_instrumentLibraryPlainListing (benchmark::State& state)
{
    // Asks only for names and modification times and reads no file contents.
    for (auto _ : state)
        for (const auto& folder : {folders().user, folders().factory})
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.instrument.xml"))
                benchmark::DoNotOptimize (file.getLastModificationTime());
}
} // namespace

BENCHMARK (BM_instrumentLibraryCold)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instrumentLibraryPlainParse)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instrumentLibraryWarm)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instrumentLibraryPlainListing)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
