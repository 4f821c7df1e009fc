#include "plugin/editor/library/LibraryPanel.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

#include <cmath>

LibraryPanel::LibraryPanel (PluginProcessor&, vq_touchfield::TouchField&, EditOverlay&) {}

void LibraryPanel::setFolded (bool shouldFold)
{
    if (folded == shouldFold)
        return;

    folded = shouldFold;
    resized();
    repaint();
}

void LibraryPanel::showTab (int page)
{
    currentPage = juce::jlimit (0, 1, page);
    repaint();
}

int LibraryPanel::clearButtonWidth()
{
    auto font = klomui::font (3, false);
    font.setExtraKerningFactor (0.08f);
    return (int)std::ceil (font.getStringWidthFloat ("CLEAR")) +
           (int)std::ceil (font.getStringWidthFloat ("SELECTION")) + 38;
}

void LibraryPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), true, true); }

void LibraryPanel::showUsedSamples() {}

void LibraryPanel::samplePlayed (const juce::File& file, juce::Colour, bool reveal)
{
    sampleCalls.add ((reveal ? "revealed " : "played ") + file.getFullPathName());
}

void LibraryPanel::locateSample (const juce::File& file) { sampleCalls.add ("located " + file.getFullPathName()); }

void LibraryPanel::refreshAuditionZone()
{
    ++auditionRefreshes;
    resized();
    repaint();
}
