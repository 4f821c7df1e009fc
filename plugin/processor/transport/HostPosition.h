#pragma once

#include "plugin/processor/transport/Metronome.h"

/** At the start of a host block, before anything of it reads the metronome's
    position: while the host plays, the position becomes the host's position
    of this block, so that the session's pipelines and the fixed blocks see
    where the block stands. (Taken at the end of a block instead, it would
    stand one block behind while the next one is processed.) Metronome::advance
    then moves it on to where the next block starts; a host play head without
    a tempo counts as none. Audio thread. */
void followHostPosition (Metronome& metronome, juce::AudioPlayHead* hostHead);
