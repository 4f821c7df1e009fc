#include "plugin/model/kit/KitNumbering.h"

#include "vq_touchfield/IDs.h"

namespace klom::kit_edit
{
namespace TF = vq_touchfield::IDs;

void ensureSoundIds (juce::ValueTree kit, juce::UndoManager* undoManager)
{
    int largest = 0;

    for (const auto& sound : kit)
        if (sound.hasType (TF::SOUND))
            largest = juce::jmax (largest, (int)sound.getProperty (TF::soundId, 0));

    for (auto sound : kit)
        if (sound.hasType (TF::SOUND) && !sound.hasProperty (TF::soundId))
            sound.setProperty (TF::soundId, ++largest, undoManager);
}
} // namespace klom::kit_edit
