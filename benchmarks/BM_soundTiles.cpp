// The sounds tab's tile presentation of a full kit (128 sounds, 400 px wide,
// waveform peaks already cached) painted into an image, beside a plain JUCE
// component painting the same 128 tiles: a rounded rectangle, the name, the
// cached waveform through PeakCache::drawWaveform and two text buttons.
//
// Goal: the tab at most 1.25 times the plain component.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "plugin/editor/sound_editing/SoundsTab.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/params/SamplerParams.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int numSounds = 128;
constexpr int numFiles = 32;
constexpr int width = 400;

// The model both benchmarks paint: short noise files in a temporary folder and a KIT tree whose
// sounds point at them. The folder lives as long as this object, so the object must outlast every
// component that reads the files.
struct Kit
{
    Kit()
    {
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bm-tiles", "", false);
        folder.createDirectory();
        juce::AudioBuffer<float> buffer (1, 8000);
        // The fixed seed gives the same noise, and so the same waveform shapes, in every run.
        juce::Random random (5);

        for (int f = 0; f < buffer.getNumSamples(); ++f)
            buffer.setSample (0, f, random.nextFloat() * 2.0f - 1.0f);

        juce::WavAudioFormat wav;

        for (int i = 0; i < numFiles; ++i)
        {
            const auto file = folder.getChildFile ("s" + juce::String (i) + ".wav");
            // The writer takes over the stream, and its destruction at the end of each turn
            // completes the WAV header and closes the file before anything reads it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 8000.0, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }

        group = juce::ValueTree ("GROUP");
        source = juce::ValueTree ("SOUND_SOURCE");
        source.setProperty ("id", "bench", nullptr);
        group.appendChild (source, nullptr);
        juce::ValueTree kit ("KIT");

        // Each sound gets one MIDI note of its own, 0 to 127, while the files repeat: sounds 1,
        // 33, 65 and 97 all point at s0.wav, so four tiles share each file.
        for (int i = 0; i < numSounds; ++i)
        {
            juce::ValueTree sound ("SOUND");
            sound.setProperty ("soundId", i + 1, nullptr);
            sound.setProperty ("name", "Sound number " + juce::String (i + 1), nullptr);
            sound.setProperty ("minNote", i, nullptr);
            sound.setProperty ("maxNote", i, nullptr);
            sound.setProperty ("samplePath",
                               folder.getChildFile ("s" + juce::String (i % numFiles) + ".wav").getFullPathName(),
                               nullptr);
            kit.appendChild (sound, nullptr);
        }

        source.appendChild (kit, nullptr);
    }

    ~Kit() { folder.deleteRecursively(); }

    juce::File folder;
    // The group is kept beside the source because a ValueTree child does not keep its parent
    // alive; without this handle the source would lose its parent once the constructor ends.
    juce::ValueTree group, source;
};

/** The same tiles as a plain component: no model reads beyond the name and path. */
struct PlainTiles : public juce::Component
{
    PlainTiles (const juce::ValueTree& kit, klom::PeakCache::Handle cache)
        : peaks (std::move (cache))
    {
        // names and files get one entry per sound and buttons get two, in the same order, so index
        // i means the same sound in all of them.
        for (const auto& sound : kit)
        {
            names.add (sound["name"].toString());
            files.add (juce::File (sound["samplePath"].toString()));
            buttons.push_back (std::make_unique<juce::TextButton> ("EDIT"));
            buttons.push_back (std::make_unique<juce::TextButton> ("x"));
            addAndMakeVisible (*buttons[buttons.size() - 2]);
            addAndMakeVisible (*buttons.back());
        }
    }

    void resized() override
    {
        // The rectangles come from the tab's own row layout, so both benchmarks paint tiles from
        // the same geometry.
        tiles = SoundsTab::layoutRows (getWidth(), names.size());

        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const auto& t = tiles[i];
            // Tile i owns buttons 2i and 2i + 1, so tile 2 has buttons 4 (EDIT) and 5 (x). EDIT
            // starts 28 px above the tile's bottom; the waveform, 66 px shorter than the tile and
            // starting 32 px down, ends 34 px above it, which leaves a gap of 6 px.
            buttons[2 * i]->setBounds (t.getX() + 6, t.getBottom() - 28, t.getWidth() - 12, 22);
            buttons[2 * i + 1]->setBounds (t.getRight() - 26, t.getY() + 6, 20, 20);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.setFont (15.8f);

        for (size_t i = 0; i < tiles.size(); ++i)
        {
            const auto& t = tiles[i];
            g.setColour (juce::Colour (0xFF212124));
            g.fillRoundedRectangle (t.toFloat(), 6.0f);
            g.setColour (juce::Colour (0xFFF3F3F5));
            // The name starts 6 px in and is 38 px narrower than the tile, so it ends 32 px from
            // the right edge, 6 px before the x button.
            g.drawText (names[(int)i], t.getX() + 6, t.getY() + 6, t.getWidth() - 38, 20,
                        juce::Justification::centredLeft, true);
            peaks->drawWaveform (g, {t.getX() + 6, t.getY() + 32, t.getWidth() - 12, t.getHeight() - 66}, files[(int)i],
                                 juce::Colours::orange.withAlpha ((juce::uint8)0xD9), this);
        }
    }

    klom::PeakCache::Handle peaks;
    juce::StringArray names;
    juce::Array<juce::File> files;
    std::vector<std::unique_ptr<juce::TextButton>> buttons;
    std::vector<juce::Rectangle<int>> tiles;
};

Kit& kit()
{
    // Built on first use and shared by both benchmarks, so they read the same files; the folder is
    // deleted when the program's statics are destroyed.
    static Kit made;
    return made;
}

/** Paints until every waveform is computed and rendered, so that the timed
    paints draw cached images only. */
void warm (juce::Component& component, juce::Image& image)
{
    // The 150 turns of 20 ms take at least about 3 s for each call, before any timing starts.
    for (int i = 0; i < 150; ++i)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        // Runs the message loop between paints, so that work posted to the message thread can
        // finish; painting alone would hold that thread.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
}

void BM_SoundsTabTiles (benchmark::State& state)
{
    SoundsTab tab (vq_bench::editorInstance());
    tab.tiles = true;
    tab.refresh();
    tab.setSoundSource (kit().source, juce::Colours::orange);
    // The tab is as tall as its content asks for at this width, so the whole kit is painted and
    // not just a scrolled part.
    tab.setSize (width, tab.heightForWidth (width));
    juce::Image image (juce::Image::ARGB, tab.getWidth(), tab.getHeight(), true);
    warm (tab, image);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        tab.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (50, 50));
    }
}
BENCHMARK (BM_SoundsTabTiles)->Unit (benchmark::kMillisecond);

void BM_PlainTiles (benchmark::State& state)
{
    PlainTiles plain (kit().source.getChildWithName ("KIT"), klom::PeakCache::instance());
    // The bottom of the last row's rectangle is the height that holds all 128 tiles.
    plain.setSize (width, SoundsTab::layoutRows (width, numSounds).back().getBottom());
    juce::Image image (juce::Image::ARGB, plain.getWidth(), plain.getHeight(), true);
    warm (plain, image);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        plain.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (50, 50));
    }
}
BENCHMARK (BM_PlainTiles)->Unit (benchmark::kMillisecond);
} // namespace

// The components and the dispatch loop that warm() runs both belong to JUCE's message thread.
int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
