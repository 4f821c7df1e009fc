/*
 * Lists the voices with their active flag and playing note in one hold of the lock, so the entries
 * belong to the same moment; the voice pointers are borrowed, not owned.
 */
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/engine/voice/KlomSamplerVoice.h"

std::vector<KlomSamplerEngine::VoiceGlance> KlomSamplerEngine::glanceAtVoices() const
{
    std::vector<VoiceGlance> glances;
    const juce::ScopedLock hold (synth.getLock());
    const auto count = synth.getNumVoices();
    glances.reserve ((size_t)std::max (count, 0));

    for (int i = 0; i < count; ++i)
        if (const auto* voice = dynamic_cast<const KlomSamplerVoice*> (synth.getVoice (i)))
            glances.push_back ({voice, voice->isVoiceActive(), voice->getCurrentlyPlayingNote()});

    return glances;
}
