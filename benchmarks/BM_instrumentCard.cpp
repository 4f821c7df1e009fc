// The instrument card's refresh right after a type change, with 300 entries in
// the instrument library (the same-type count and the type button's measure
// run again), beside a plain JUCE component that sets three sliders and two
// toggle buttons without notification, counts the same 300 type words,
// measures the same texts and repaints.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "plugin/editor/instrument_card/InstrumentCard.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/InstrumentSave.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

#include <benchmark/benchmark.h>

namespace
{
namespace TF = vq_touchfield::IDs;

/** Ten type words, three of them the library's own. */
juce::String typeOf (int i)
{
    static const char* types[] = {"kick", "snare", "hat", "Clap", "perc ", "bass", "fx", "glass", "drone", "noise"};
    return types[i % 10];
}

/** 300 library instruments, written once for the run. */
void fillLibrary()
{
    static const bool filled = []
    {
        klom::userInstrumentsFolder().createDirectory();

        for (int i = 0; i < 300; ++i)
            klom::userInstrumentFile ("bench " + juce::String (i))
                .replaceWithText (
                    "<KLOM_INSTRUMENT version=\"1\"><GROUP><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" "
                    "height=\"0.1\"/><PIPELINE><SOUND_SOURCE id=\"b" +
                    juce::String (i) + "\" name=\"bench " + juce::String (i) + "\" type=\"" + typeOf (i) +
                    "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>");

        return true;
    }();
    juce::ignoreUnused (filled);
}

juce::ValueTree benchInstrument (PluginProcessor& processor)
{
    if (!processor.ownPluginNode().isValid())
        processor.addPluginToSession (juce::ValueTree (TF::PLUGIN));

    auto plugin = processor.ownPluginNode();

    if (auto existing = plugin.getChildWithName (TF::GROUP); existing.isValid())
        return existing.getChildWithName ("PIPELINE").getChildWithName (TF::SOUND_SOURCE);

    auto group = juce::ValueTree::fromXml (
        "<GROUP zOrder=\"1\"><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" height=\"0.1\"/><PIPELINE>"
        "<SOUND_SOURCE id=\"card\" name=\"Card\" type=\"kick\"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>");
    plugin.appendChild (group, nullptr);
    processor.handleUpdateNowIfNeeded();
    return group.getChildWithName ("PIPELINE").getChildWithName (TF::SOUND_SOURCE);
}

void BM_cardRefreshAfterTypeChange (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    fillLibrary();
    auto source = benchInstrument (processor);
    InstrumentCard card (processor);
    card.setInstrument (source);
    card.setAsPageHeader();
    card.applyGridHeader();
    card.setSize (360, 240);

    if (processor.instrumentLibrary().size() != 300)
        state.SkipWithError ("the library does not hold 300 instruments");

    int i = 0;

    for (auto _ : state)
    {
        // The processor's own reaction to the change is not the card's.
        state.PauseTiming();
        source.setProperty (TF::type, (++i & 1) != 0 ? "snare" : "kick", nullptr);
        state.ResumeTiming();
        card.refresh();
    }

    if (card.sameTypeCount != 30)
        state.SkipWithError ("the same-type count is wrong");
}
BENCHMARK (BM_cardRefreshAfterTypeChange)->Unit (benchmark::kMicrosecond);

/** Where the time goes: a refresh without a type change (no library count, no measure). */
void BM_cardRefreshSameType (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    fillLibrary();
    InstrumentCard card (processor);
    card.setInstrument (benchInstrument (processor));
    card.setAsPageHeader();
    card.applyGridHeader();
    card.setSize (360, 240);

    for (auto _ : state)
        card.refresh();
}
BENCHMARK (BM_cardRefreshSameType)->Unit (benchmark::kMicrosecond);

/** Where the time goes: the library listing alone, copied. */
void BM_libraryListingOnly (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    fillLibrary();

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.instrumentLibrary().size());
}
BENCHMARK (BM_libraryListingOnly)->Unit (benchmark::kMicrosecond);

/** Where the time goes: the shared listing the card reads (no copy). */
void BM_librarySnapshotOnly (benchmark::State& state)
{
    auto& processor = vq_bench::editorInstance();
    fillLibrary();

    for (auto _ : state)
        benchmark::DoNotOptimize (processor.instrumentLibrarySnapshot()->size());
}
BENCHMARK (BM_librarySnapshotOnly)->Unit (benchmark::kMicrosecond);

/** The floor: what a plain component does for the same change. */
struct PlainCard : juce::Component
{
    PlainCard()
    {
        for (auto* c : std::initializer_list<juce::Component*>{&a, &b, &c, &mute, &solo})
            addAndMakeVisible (c);

        setSize (360, 240);
    }

    juce::Slider a, b, c;
    juce::ToggleButton mute, solo;
};

void BM_plainComponentAnchor (benchmark::State& state)
{
    PlainCard plain;
    std::vector<juce::String> library;

    for (int i = 0; i < 300; ++i)
        library.push_back (typeOf (i));

    juce::StringArray words (library.data(), (int)library.size());
    words.insert (0, "snare");
    const auto texts = klom::typeChoicesOf (words, true);
    const auto font = klomui::font (3, false).withExtraKerningFactor (0.08f);
    juce::ValueTree source (TF::SOUND_SOURCE);
    int i = 0;

    for (auto _ : state)
    {
        // The same pause as the card's, so that both carry its cost.
        state.PauseTiming();
        source.setProperty (TF::type, (++i & 1) != 0 ? "snare" : "kick", nullptr);
        state.ResumeTiming();
        const auto type = source.getProperty (TF::type).toString();
        plain.a.setValue (0.5 * (i & 3), juce::dontSendNotification);
        plain.b.setValue (-6.0, juce::dontSendNotification);
        plain.c.setValue (0.25, juce::dontSendNotification);
        plain.mute.setToggleState ((i & 1) != 0, juce::dontSendNotification);
        plain.solo.setToggleState ((i & 2) != 0, juce::dontSendNotification);

        int count = 0;

        for (const auto& word : library)
            count += klom::normalisedInstrumentType (word) == type ? 1 : 0;

        float width = font.getStringWidthFloat ("NONE");

        for (const auto& text : texts)
            width = juce::jmax (width, font.getStringWidthFloat (text.toUpperCase()));

        benchmark::DoNotOptimize (count);
        benchmark::DoNotOptimize (width);
        plain.repaint();
    }
}
BENCHMARK (BM_plainComponentAnchor)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
