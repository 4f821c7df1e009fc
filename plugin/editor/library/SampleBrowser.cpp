#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/library/SampleIndex.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <algorithm>

SampleBrowser::SampleBrowser (const klom::SampleIndex& index, const juce::File& factory,
                              const juce::File& userDataFolder)
    : resolver (index, factory, userDataFolder)
    , factoryFolder (factory)
{
    addAndMakeVisible (scopeRow);
    addAndMakeVisible (folderRow);
    addAndMakeVisible (listView);
    listView.setViewedComponent (&list, false);
    listView.setScrollBarsShown (true, false);
}

SampleBrowser::~SampleBrowser() { stopTimer(); }

juce::String SampleBrowser::resolvePlayedSample (const juce::File& played) { return resolver.resolve (played); }

int SampleBrowser::rowIndexOf (const juce::String& path) const
{
    int index = 0;

    for (const auto& section : sections)
        for (const auto& row : section.rows)
        {
            if (row.path.equalsIgnoreCase (path))
                return index;

            ++index;
        }

    return -1;
}

void SampleBrowser::revealSample (const juce::String& path)
{
    const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

    if (!file.existsAsFile())
        return;

    const auto folder = path.upToLastOccurrenceOf ("/", false, false);
    const auto wantedScope = resolver.liesInFactory (path) ? 1 : 0;

    if (wantedScope != scope)
    {
        scope = wantedScope;
        scopeRow.setVisible (true);
        folderRow.setVisible (scope == 0);
        repaint();
        resized();

        if (onChange)
            onChange();
    }

    if (!folder.equalsIgnoreCase (currentFolder))
    {
        currentFolder = folder;
        rebuildList();
        resized();
    }

    lastRevealed = path;

    flashPaths.clearQuick();
    flashPaths.add (path);
    flashStartMs = juce::Time::getMillisecondCounter();
    selectedRowBounds = {};
    startTimer (33);

    selectedRow = -1;
    const auto row = rowIndexOf (path);

    if (row >= 0 && row < (int)rowBounds.size())
    {
        selectedRow = row;
        selectedRowBounds = rowBounds[(size_t)row];
        const auto top =
            juce::jmax (0, selectedRowBounds.getY() + selectedRowBounds.getHeight() / 2 - listView.getViewHeight() / 2);
        listView.setViewPosition (listView.getViewPositionX(), top);
    }

    list.repaint();
}

void SampleBrowser::notePlayed (const juce::String& resolvedPath, juce::Colour colour)
{
    playedSamples[resolvedPath] = Played{colour, juce::Time::getMillisecondCounterHiRes()};

    if (const auto row = rowIndexOf (resolvedPath); row >= 0 && row < (int)rowBounds.size())
        list.repaint (rowBounds[(size_t)row].getIntersection (list.getLocalBounds()));

    if (!isTimerRunning())
        startTimer (16);
}

bool SampleBrowser::setUsedSamples (std::set<juce::String> paths, juce::Colour colour)
{
    if (paths == usedSamples && colour == usedColour)
        return false;

    usedSamples = std::move (paths);
    usedColour = colour;
    list.repaint();
    return true;
}

void SampleBrowser::rebuildList()
{
    sections.clear();

    const juce::File folder (juce::File::isAbsolutePath (currentFolder) ? currentFolder : juce::String());

    if (folder.isDirectory())
    {
        Section section{folder.getFileName(), {}};

        for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (klom::SampleIndex::isSupportedFile (item.getFile()))
                section.rows.push_back ({item.getFile().getFullPathName(), item.getFile().getFileName()});

        std::sort (section.rows.begin(), section.rows.end(),
                   [] (const Row& a, const Row& b) { return a.name.compareNatural (b.name) < 0; });
        sections.push_back (std::move (section));
    }

    resized();
    list.repaint();
}

void SampleBrowser::resized()
{
    auto area = getLocalBounds();

    scopeRow.setBounds (scopeRow.isVisible() ? area.removeFromTop (controlRowHeight) : juce::Rectangle<int>());
    folderRow.setBounds (folderRow.isVisible() ? area.removeFromTop (controlRowHeight) : juce::Rectangle<int>());
    listView.setBounds (area);

    const auto width = juce::jmax (0, listView.getWidth() - listView.getScrollBarThickness());
    rowBounds.clear();
    int y = 0;

    for (const auto& section : sections)
    {
        y += sectionHeight;

        for (size_t i = 0; i < section.rows.size(); ++i, y += rowHeight)
            rowBounds.emplace_back (0, y, width, rowHeight);
    }

    list.setSize (width, y);

    if (selectedRow >= 0 && selectedRow < (int)rowBounds.size())
        selectedRowBounds = rowBounds[(size_t)selectedRow];
}

void SampleBrowser::paint (juce::Graphics& g) { g.fillAll (klomui::tone (1)); }

bool SampleBrowser::flashIsLive (juce::uint32 now) const
{
    // Wrapped difference: the counter turns over after 49 days.
    return !flashPaths.isEmpty() && now - flashStartMs < flashMs;
}

bool SampleBrowser::anyGlowIsLive (double now) const
{
    return std::any_of (playedSamples.begin(), playedSamples.end(),
                        [now] (const auto& played) { return now - played.second.time < glowMs; });
}

void SampleBrowser::timerCallback()
{
    list.repaint();

    if (!flashIsLive (juce::Time::getMillisecondCounter()) && !anyGlowIsLive (juce::Time::getMillisecondCounterHiRes()))
        stopTimer();
}

void SampleBrowser::List::paint (juce::Graphics& g)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto flashing = browser.flashIsLive (juce::Time::getMillisecondCounter());
    const auto font = klomui::font (klomui::Text::caption, false);
    g.setFont (font);

    size_t index = 0;
    int y = 0;

    for (const auto& section : browser.sections)
    {
        g.setColour (klomui::tone (6));
        g.drawText (section.title, juce::Rectangle<int> (8, y, getWidth() - 16, sectionHeight),
                    juce::Justification::centredLeft);
        y += sectionHeight;

        for (const auto& row : section.rows)
        {
            if (index >= browser.rowBounds.size())
                return;

            const auto bounds = browser.rowBounds[index];

            if ((int)index == browser.selectedRow)
            {
                g.setColour (klomui::tone (3).withAlpha (flashing ? 1.0f : 0.6f));
                g.fillRect (bounds);
            }

            if (const auto played = browser.playedSamples.find (row.path); played != browser.playedSamples.end())
            {
                const auto age = now - played->second.time;

                if (age < glowMs)
                {
                    g.setColour (played->second.colour.withAlpha ((float)(0.45 * (1.0 - age / glowMs))));
                    g.fillRect (bounds);
                }
            }

            if (browser.usedSamples.count (row.path) > 0)
            {
                g.setColour (browser.usedColour);
                g.fillEllipse (bounds.withWidth (bounds.getHeight()).reduced (9).toFloat());
            }

            g.setColour (klomui::tone (8));
            g.drawText (row.name, bounds.withTrimmedLeft (rowHeight).withTrimmedRight (8),
                        juce::Justification::centredLeft, true);

            ++index;
            y += rowHeight;
        }
    }
}
