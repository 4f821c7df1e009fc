#pragma once

// The framework learns of the display's focus through events that arrive after
// the display has moved it; the probe waits for them before it clicks or types.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
/** Waits (timeoutMs at most) until the framework has handled every event the
    display had sent it when this was called (a focus change among them);
    false when the time ran out first. */
bool handleSentWindowEvents (juce::ComponentPeer& peer, int timeoutMs);
} // namespace vq_probe
