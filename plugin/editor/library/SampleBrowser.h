#pragma once

#include "plugin/editor/library/PlayedSampleResolver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

namespace klom
{
class SampleIndex;
}

/** The SAMPLES page of the library: the audio files of one folder in a
    scrolling list, with the scope row (your folders, factory samples, all
    samples) and the folder row above it. It follows what the instance plays:
    the current instrument's samples are marked as used, a played sample glows
    in its instrument's colour and fades, and a sample opened elsewhere is
    revealed (its folder opened, its row selected, flashed and scrolled to the
    middle of the view).

    For now the list shows the supported files of `currentFolder`, one section
    per folder; the state that the played-sample bookkeeping writes is public
    so that the owner and the list's drawing read it directly. Message thread. */
class SampleBrowser : public juce::Component, private juce::Timer
{
public:
    SampleBrowser (const klom::SampleIndex& index, const juce::File& factoryFolder, const juce::File& userDataFolder);
    ~SampleBrowser() override;

    /** The path the browser uses for a played file (see PlayedSampleResolver). */
    juce::String resolvePlayedSample (const juce::File& played);

    /** Opens the sample's folder, switching the scope when the sample lies on
        the other side of the factory folder, selects its row, flashes it and
        scrolls it to the middle of the list. Nothing for a missing path or a
        folder. */
    void revealSample (const juce::String& path);

    /** One play of a resolved sample: remembered with its colour and time, its
        row repainted and the glow animation running. */
    void notePlayed (const juce::String& resolvedPath, juce::Colour colour);

    /** Replaces the used set and its colour; repaints the list and returns
        true only when either changed. */
    bool setUsedSamples (std::set<juce::String> paths, juce::Colour colour);

    /** Lists the files of `currentFolder` again and lays the rows out. */
    void rebuildList();

    /** The index of the first row whose path equals the path ignoring case,
        counting across sections; -1 when there is none. */
    int rowIndexOf (const juce::String& path) const;

    /** The interval of the glow and flash timer; 0 while it is stopped. */
    int animationInterval() const { return isTimerRunning() ? getTimerInterval() : 0; }

    void resized() override;
    void paint (juce::Graphics&) override;

    struct Row
    {
        juce::String path;
        juce::String name;
    };

    struct Section
    {
        juce::String title;
        std::vector<Row> rows;
    };

    struct Played
    {
        juce::Colour colour;
        /** Millisecond counter time of the last play. */
        double time = 0.0;
    };

    PlayedSampleResolver resolver;
    const juce::File factoryFolder;

    /** 0 your folders, 1 factory samples, 2 all samples. */
    int scope = 0;
    juce::String currentFolder;
    juce::String lastRevealed;
    juce::Array<juce::String> flashPaths;
    /** Millisecond counter when the flash began; compared by wrapped difference. */
    juce::uint32 flashStartMs = 0;
    int selectedRow = -1;
    juce::Rectangle<int> selectedRowBounds;
    std::map<juce::String, Played> playedSamples;
    std::set<juce::String> usedSamples;
    juce::Colour usedColour;

    std::vector<Section> sections;
    /** Every row's rectangle in the list, in row order across sections. */
    std::vector<juce::Rectangle<int>> rowBounds;

    /** Called when the browser changes its scope by itself. */
    std::function<void()> onChange;

    juce::Component scopeRow;
    juce::Component folderRow;
    juce::Viewport listView;

    /** The scrolled list; its paint draws the rows with their marks. */
    class List : public juce::Component
    {
    public:
        explicit List (SampleBrowser& owner)
            : browser (owner)
        {
        }
        void paint (juce::Graphics&) override;

    private:
        SampleBrowser& browser;
    };

    List list{*this};

    static constexpr int controlRowHeight = 28;
    static constexpr int sectionHeight = 22;
    static constexpr int rowHeight = 24;
    /** How long a flash and a glow are drawn. */
    static constexpr juce::uint32 flashMs = 900;
    static constexpr double glowMs = 1500.0;

private:
    void timerCallback() override;
    bool flashIsLive (juce::uint32 now) const;
    bool anyGlowIsLive (double now) const;
};
