#include "plugin/editor/library/LibraryPanel.h"

#include "plugin/editor/shell/TimingTrace.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

#include <cmath>

LibraryPanel::LibraryPanel (PluginProcessor& processorToUse, vq_touchfield::TouchField&, EditOverlay&)
    : sampleBrowser (processorToUse.sampleIndex, klom::factorySamplesFolder(), klom::userDataFolder())
    , processor (processorToUse)
{
    ownPluginNode = [this] { return processor.ownPluginNode(); };
    addChildComponent (sampleBrowser);
}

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
    resized();
    repaint();
}

void LibraryPanel::resized()
{
    sampleBrowser.setVisible (!folded && currentPage == 0);
    sampleBrowser.setBounds (getLocalBounds().withTrimmedTop (pageTop));
}

namespace
{
/** Depth first below the tree, pads left out: the sound sources of the instance. */
void collectKitSamples (const juce::ValueTree& tree, const juce::String& instrumentId, SampleBrowser& browser,
                        std::vector<juce::String>& paths)
{
    for (const auto& child : tree)
    {
        if (child.hasType (vq_touchfield::IDs::PAD))
            continue;

        if (child.hasType (vq_touchfield::IDs::SOUND_SOURCE) &&
            child.getProperty (vq_touchfield::IDs::id).toString() == instrumentId)
        {
            for (const auto& sound : child.getChildWithName (klom::SoundIDs::KIT))
            {
                const auto file =
                    klom::resolveSamplePath (sound.getProperty (klom::SoundIDs::samplePath).toString(), {});

                if (file != juce::File() && file.existsAsFile())
                    paths.push_back (browser.resolvePlayedSample (file));
            }
        }

        collectKitSamples (child, instrumentId, browser, paths);
    }
}
} // namespace

void LibraryPanel::showUsedSamples()
{
    std::vector<juce::String> paths;

    if (currentInstrumentId.isNotEmpty() && ownPluginNode)
        collectKitSamples (ownPluginNode(), currentInstrumentId, sampleBrowser, paths);

    sampleBrowser.setUsedSamples (std::set<juce::String> (paths.begin(), paths.end()), currentInstrumentColour);
}

void LibraryPanel::playedSample (const juce::File& file, juce::Colour colour, bool reveal)
{
    if (!followsSamples())
        return;

    showUsedSamples();
    const auto resolved = sampleBrowser.resolvePlayedSample (file);

    const klom::ui::TimingScope timing ("browser.samplePlayed");

    if (reveal && !resolved.equalsIgnoreCase (sampleBrowser.lastRevealed))
        sampleBrowser.revealSample (resolved);

    sampleBrowser.notePlayed (resolved, colour);
}

void LibraryPanel::locateSample (const juce::File& file)
{
    if (!followsSamples() || !file.existsAsFile())
        return;

    showUsedSamples();
    sampleBrowser.revealSample (sampleBrowser.resolvePlayedSample (file));
}

int LibraryPanel::clearButtonWidth()
{
    auto font = klomui::font (3, false);
    font.setExtraKerningFactor (0.08f);
    return (int)std::ceil (font.getStringWidthFloat ("CLEAR")) +
           (int)std::ceil (font.getStringWidthFloat ("SELECTION")) + 38;
}

void LibraryPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), true, true); }

void LibraryPanel::refreshAuditionZone()
{
    ++auditionRefreshes;
    resized();
    repaint();
}
