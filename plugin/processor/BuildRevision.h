#pragma once

#include <juce_core/juce_core.h>

namespace klom
{
/** The source revision this build was made from, as the build system found it
    ("unknown" when it could not tell). */
juce::String buildRevision();
} // namespace klom
