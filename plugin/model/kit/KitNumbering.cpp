/*
 * Numbers the sounds of a kit and the pads of a group. Sound ids are stored in the tree, while a
 * pad's number is worked out afresh from the padsOf order on each call, so it shifts when pads are
 * restacked.
 */
#include "plugin/model/kit/KitNumbering.h"

#include "plugin/model/kit/InstrumentModel.h"
#include "vq_touchfield/IDs.h"

namespace klom::kit_edit
{
namespace TF = vq_touchfield::IDs;

void ensureSoundIds (juce::ValueTree kit, juce::UndoManager* undoManager)
{
    // The largest id must be known before the first is given out, or an early sound could take a
    // later one's id. Ids of none, 3, none become 4, 3, 5.
    int largest = 0;

    for (const auto& sound : kit)
        if (sound.hasType (TF::SOUND))
            largest = juce::jmax (largest, (int)sound.getProperty (TF::soundId, 0));

    for (auto sound : kit)
        if (sound.hasType (TF::SOUND) && !sound.hasProperty (TF::soundId))
            sound.setProperty (TF::soundId, ++largest, undoManager);
}

int padNumberOf (const juce::ValueTree& pad)
{
    const auto group = pad.getParent();

    if (!group.hasType (TF::GROUP))
        return 0;

    const auto pads = padsOf (group);

    for (size_t i = 0; i < pads.size(); ++i)
        if (pads[i] == pad)
            return (int)i + 1;

    return 0;
}
} // namespace klom::kit_edit
