// One search keystroke in the sample browser over an index of 50,000 sound
// files (200 folders of 250, two levels deep), whose every name holds the
// word searched for: the message thread's rebuild and layout of the list,
// beside a plain recursive walk of the same tree that keeps the sound files
// (goal: at most the walk's time). Also the index's scan of the tree beside
// the same walk. Both are medians of 20 runs with a warm file cache.
// The first keystroke after a scan also prepares the index's names for
// searching: BM_firstKeystrokeAfterScan times it through the browser, and
// BM_searchPreparation the preparation alone; the other keystrokes come after it.
// Opens sockets (the instance is a peer): run it through scripts/private-net.

#include "MessageThreadMain.h"
#include "plugin/editor/library/SampleBrowser.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <filesystem>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
struct Library
{
    Library()
    {
        for (int pack = 0; pack < 10; ++pack)
            for (int folder = 0; folder < 20; ++folder)
            {
                const auto dir =
                    root.getChildFile ("Pack " + juce::String (pack)).getChildFile ("Folder " + juce::String (folder));
                dir.createDirectory();

                for (int i = 0; i < 250; ++i)
                    dir.getChildFile ("tone " + juce::String (pack * 5000 + folder * 250 + i) + ".wav").create();
            }

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->sampleIndex.addFolder (root);
        waitForScan();

        browser = std::make_unique<SampleBrowser> (*processor);
        browser->setBounds (0, 0, 320, 800);
        browser->refresh();
    }

    void waitForScan()
    {
        vq_test::pumpUntil ([this] { return !processor->sampleIndex.isThreadRunning(); }, 600000);
    }

    vq_test::TemporaryFolder temp{"klom-bench-browser"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    juce::File root = temp.folder.getChildFile ("Library");
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<SampleBrowser> browser;
};

Library& library()
{
    static Library shared;
    return shared;
}

size_t walk (const juce::File& root)
{
    static const std::vector<std::string> extensions{".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a"};
    std::vector<std::string> found;

    for (const auto& entry : std::filesystem::recursive_directory_iterator (root.getFullPathName().toStdString()))
    {
        if (!entry.is_regular_file())
            continue;

        auto extension = entry.path().extension().string();
        std::transform (extension.begin(), extension.end(), extension.begin(),
                        [] (unsigned char c) { return (char)std::tolower (c); });

        if (std::find (extensions.begin(), extensions.end(), extension) != extensions.end())
            found.push_back (entry.path().string());
    }

    return found.size();
}

/** Keystrokes typing the two texts in turn; every name holds both, so each
    keystroke lists all 50,000 files. */
void typeInTurn (benchmark::State& state, const char* first, const char* second)
{
    auto& browser = *library().browser;
    static bool useFirst = false;

    for (auto _ : state)
    {
        useFirst = !useFirst;
        browser.searchField.setText (useFirst ? first : second, false);
        browser.searchField.onTextChange();
        benchmark::DoNotOptimize (browser.itemBounds.data());
    }

    state.counters["items"] = (double)browser.itemCount();
}

/** "tone" after "ton" narrows the previous matches; "ton" after "tone" does not. */
void BM_searchKeystroke (benchmark::State& state) { typeInTurn (state, "tone", "ton"); }

/** Texts neither of which narrows the other: every keystroke matches all names again. */
void BM_searchKeystrokeNoNarrowing (benchmark::State& state) { typeInTurn (state, "one", "ton"); }

/** The first keystroke after each scan, through the browser: the scan itself
    and the list's refresh that follows it (as the library panel runs it) are
    not timed; the keystroke also makes the new index's names ready. */
void BM_firstKeystrokeAfterScan (benchmark::State& state)
{
    auto& lib = library();
    auto& browser = *lib.browser;
    static bool useFirst = false;

    for (auto _ : state)
    {
        state.PauseTiming();
        browser.searchField.setText ({}, false);
        browser.searchField.onTextChange();
        lib.processor->sampleIndex.rescan();
        lib.waitForScan();
        browser.refresh();
        useFirst = !useFirst;
        state.ResumeTiming();

        browser.searchField.setText (useFirst ? "tone" : "ton", false);
        browser.searchField.onTextChange();
        benchmark::DoNotOptimize (browser.itemBounds.data());
    }

    state.counters["items"] = (double)browser.itemCount();
}

/** The first search after a scan also makes the index's names ready (copy,
    shown names, upper-cased names, natural sort): once per scan. */
void BM_searchPreparation (benchmark::State& state)
{
    for (auto _ : state)
    {
        SampleNameSearch search;
        search.update (library().processor->sampleIndex, {});
        benchmark::DoNotOptimize (search.size());
    }
}

// Where a keystroke's time goes: the pieces of the rebuild on their own.
void BM_sortFiftyThousand (benchmark::State& state)
{
    std::vector<SampleBrowser::Item> items;

    for (const auto& entry : library().processor->sampleIndex.copyEntries())
    {
        SampleBrowser::Item item;
        item.name = SampleBrowser::shownName (entry.name);
        item.file = entry.file.getFullPathName();
        items.push_back (item);
    }

    for (auto _ : state)
    {
        auto copy = items;
        SampleBrowser::sortByName (copy);
        benchmark::DoNotOptimize (copy.data());
    }
}

void BM_typeRequests (benchmark::State& state)
{
    auto& types = library().processor->sampleTypes;
    const auto entries = library().processor->sampleIndex.copyEntries();

    for (auto _ : state)
    {
        types.clearPending();

        for (const auto& entry : entries)
            types.requestType (entry.file.getFullPathName());
    }
}

void BM_layoutOnly (benchmark::State& state)
{
    auto& browser = *library().browser;

    for (auto _ : state)
    {
        browser.resized();
        benchmark::DoNotOptimize (browser.itemBounds.data());
    }
}

void BM_plainWalk (benchmark::State& state)
{
    const auto root = library().root;

    for (auto _ : state)
        benchmark::DoNotOptimize (walk (root));
}

void BM_indexScan (benchmark::State& state)
{
    auto& lib = library();

    for (auto _ : state)
    {
        lib.processor->sampleIndex.rescan();
        lib.waitForScan();
    }

    state.counters["entries"] = (double)lib.processor->sampleIndex.copyEntries().size();
}
} // namespace

BENCHMARK (BM_searchKeystroke)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_searchKeystrokeNoNarrowing)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_firstKeystrokeAfterScan)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_searchPreparation)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_sortFiftyThousand)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_typeRequests)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_layoutOnly)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_plainWalk)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (20)->ReportAggregatesOnly (true);
BENCHMARK (BM_indexScan)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (20)
    ->ReportAggregatesOnly (true)
    ->UseRealTime();

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
