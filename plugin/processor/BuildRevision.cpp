/*
 * Hands out the revision text fixed at compile time by a macro.
 */
#include "plugin/processor/BuildRevision.h"

#ifndef KLOM_SOURCE_REVISION
#define KLOM_SOURCE_REVISION "unknown"
#endif

namespace klom
{
juce::String buildRevision() { return KLOM_SOURCE_REVISION; }
} // namespace klom
