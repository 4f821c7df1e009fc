#pragma once

#include <juce_core/juce_core.h>

namespace klom
{
/** The plug-in's translation table in the framework's translation-file form.
    The same whatever the system language: a text without an entry falls back
    to its own key. */
juce::String builtInTranslations();
} // namespace klom
