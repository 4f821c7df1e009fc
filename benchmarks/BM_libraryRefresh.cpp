// The library's INSTRUMENTS page reloaded over 500 instrument files with the
// parse cache emptied first (listing, type tabs, 500 cards laid out), beside
// a bare loop that parses the same files with JUCE (parseXML, then
// ValueTree::fromXml). The reload should cost at most 1.3 times the loop.
// The panel keeps the cards of an unchanged listing, so the measured reload
// starts from a panel that holds none; the reload that keeps them and the
// one with the cache warm show where the time goes.
// Run it inside the private network: the instance opens its peer.

#include "MessageThreadMain.h"

#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/view/TouchField.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr int fileCount = 500;

struct LibraryWorld
{
    LibraryWorld()
    {
        const auto folder = temp.folder.getChildFile ("shared/VANTORQUELL/KLOM/Factory Instruments");
        folder.createDirectory();
        const char* types[] = {"kick", "snare", "hat", "clap", "perc", "bass", "fx", "drums"};

        for (int i = 0; i < fileCount; ++i)
        {
            juce::String pads;

            for (int p = 0; p < 4; ++p)
                pads << "<PAD x=\"" << (0.1 * p) << "\" y=\"0\" width=\"0.1\" height=\"0.1\" note=\"" << (36 + p)
                     << "\"><TOUCH><NOTE note=\"" << (36 + p) << "\"/></TOUCH><TOP/></PAD>";

            const auto file = folder.getChildFile ("inst" + juce::String (i).paddedLeft ('0', 3) + ".instrument.xml");
            file.replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><GROUP>" + pads +
                                  "<PIPELINE><SOUND_SOURCE id=\"inst_1\" name=\"Inst " + juce::String (i) +
                                  "\" type=\"" + types[i % 8] +
                                  "\" color=\"ff3bc9db\"><KIT><SOUND soundId=\"1\"/>"
                                  "</KIT></SOUND_SOURCE></PIPELINE></GROUP></KLOM_INSTRUMENT>");
            files.add (file);
        }

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        instance.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        overlay = std::make_unique<EditOverlay> (*instance, *field);
        panel = std::make_unique<LibraryPanel> (*instance, *field, *overlay);
        panel->setBounds (0, 0, 360, 800);
        panel->typeChosen = true;
        panel->selectedType = {};
    }

    ~LibraryWorld()
    {
        panel.reset();
        overlay.reset();
        field.reset();
        instance.reset();
    }

    vq_test::TemporaryFolder temp{"klom-bench-library"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    juce::Array<juce::File> files;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<EditOverlay> overlay;
    std::unique_ptr<LibraryPanel> panel;
};

LibraryWorld& world()
{
    static LibraryWorld w;
    return w;
}

/** Empties the parse cache, so that every file is read again. */
void emptyParseCache (LibraryWorld& w)
{
    const std::lock_guard lock (w.instance->instrumentLibraryLock);
    w.instance->instrumentFileCache.clear();
}

/** Takes the panel back to holding no listing, no tabs and no cards, as a
    panel that was never filled: its next refresh builds all of them. */
void forgetListing (LibraryPanel& panel)
{
    panel.cardViews.clear();
    panel.rowFrames.clear();
    panel.typeTabViews.clear();
    panel.shownEntries.clear();
    panel.entries.clear();
    panel.nameByPath.clear();
}

/** The goal's measure: every file parsed, the tabs and all 500 cards built
    and laid out. Emptying the cache and the panel is not timed. */
void BM_LibraryRefreshColdCache (benchmark::State& state)
{
    auto& w = world();

    for (auto _ : state)
    {
        state.PauseTiming();
        emptyParseCache (w);
        forgetListing (*w.panel);
        state.ResumeTiming();

        w.panel->refresh();
        benchmark::DoNotOptimize (w.panel->cardViews.size());
    }

    if (w.panel->cardViews.size() != fileCount || w.panel->rowFrames.size() != fileCount / 2)
        state.SkipWithError ("not every card was built");
}

/** Every file parsed again, but the listing read is the one the panel holds,
    so its tabs and cards are kept: a reload of an unchanged library. */
void BM_LibraryRefreshColdCacheCardsKept (benchmark::State& state)
{
    auto& w = world();
    w.panel->refresh();

    for (auto _ : state)
    {
        state.PauseTiming();
        emptyParseCache (w);
        state.ResumeTiming();

        w.panel->refresh();
        benchmark::DoNotOptimize (w.panel->cardViews.size());
    }

    if (w.panel->cardViews.size() != fileCount)
        state.SkipWithError ("not every card was built");
}

/** The same with the parse cache warm: the part that is not reading files. */
void BM_LibraryRefreshWarmCache (benchmark::State& state)
{
    auto& w = world();
    w.panel->refresh();

    for (auto _ : state)
    {
        w.panel->refresh();
        benchmark::DoNotOptimize (w.panel->cardViews.size());
    }
}

void BM_BareParseLoop (benchmark::State& state)
{
    auto& w = world();

    for (auto _ : state)
    {
        int pads = 0;

        for (const auto& file : w.files)
            if (auto xml = juce::parseXML (file))
                pads += juce::ValueTree::fromXml (*xml).getChild (0).getNumChildren();

        benchmark::DoNotOptimize (pads);
    }
}

BENCHMARK (BM_BareParseLoop)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryRefreshColdCache)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryRefreshColdCacheCardsKept)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LibraryRefreshWarmCache)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27721", 0);
    return vq_bench::runOnTheMessageThread (argc, argv);
}
