#pragma once

// The framework's header of its Linux message loop's internals has no include
// guard, and the files that use it may be compiled as one unit.
#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif
