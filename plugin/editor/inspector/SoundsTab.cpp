/*
 * Keeps the shown instrument and its selected sound, finds a sound by note, and works out the
 * content height from the number of sounds.
 */
#include "plugin/editor/inspector/SoundsTab.h"

#include "plugin/model/SoundIDs.h"
#include "vq_touchfield/IDs.h"

void SoundsTab::setSoundSource (const juce::ValueTree& source, juce::Colour newColour)
{
    // Trees compare by the node they refer to, so showing the same instrument again keeps the
    // selection, though it still counts as a source change.
    if (source != soundSource)
        selectedSound = {};

    soundSource = source;
    colour = newColour;
    ++sourceChanges;
    repaint();
}

void SoundsTab::selectSoundByNote (int note)
{
    selectedSound = {};

    for (const auto& child : soundSource)
    {
        if (!child.hasType (vq_touchfield::IDs::SOUND))
            continue;

        const int low = child.getProperty (klom::SoundIDs::minNote, -1);
        // A sound without a maxNote covers its minNote alone. Where ranges overlap, the first in
        // child order is selected.
        const int high = child.getProperty (klom::SoundIDs::maxNote, low);

        if (note >= low && note <= high)
        {
            selectedSound = child;
            break;
        }
    }

    repaint();
}

int SoundsTab::heightForWidth (int) const
{
    int sounds = 0;

    for (const auto& child : soundSource)
        sounds += child.hasType (vq_touchfield::IDs::SOUND) ? 1 : 0;

    // The width has no effect; three sounds give 40 + 3 * 28 = 124.
    return headerHeight + sounds * rowHeight;
}
