#pragma once

#include "plugin/model/presets/PresetUiController.h"

#include <functional>

namespace klom::preset_save
{
/** What one save under a name came to. */
enum class Outcome
{
    nothing, // an empty name (white space only counts as empty)
    refused, // not a plain file name: nothing written, the user told
    saved,   // the file is in place, listed and current
    failed,  // the file could not be written or put in place: the old one stays
};

/** Saves the controller's current state as the user preset of that name (white
    space at both ends is dropped), with library sample paths as tokens, the
    host session's samples copied into the library and the tags given.

    The new text goes to "<name>.preset.part" beside the target and replaces
    the target in one rename only once it was written in full, so a failed
    save never costs the preset that was there. Only then the list entry, the
    current file and the dirty flag (cleared without a "dirty" message)
    change. On a failure the user is told through the controller's notice and
    the part file is removed. After every attempt at writing,
    "preset-list-changed" and then "selected-preset" are broadcast. Message
    thread. */
Outcome saveUserPreset (PresetUiController& controller, const juce::String& name, const juce::StringArray& tags);

/** Puts a fully written file in place of the target in one step; both lie in
    the same folder. False when it could not (the target is then untouched). */
using ReplaceFile = std::function<bool (const juce::File& written, const juce::File& target)>;

/** For tests: the saves in this scope replace files through another step. */
class ScopedReplaceFile
{
public:
    explicit ScopedReplaceFile (ReplaceFile replacement);
    ~ScopedReplaceFile();

    ScopedReplaceFile (const ScopedReplaceFile&) = delete;
    ScopedReplaceFile& operator= (const ScopedReplaceFile&) = delete;

private:
    ReplaceFile previous;
};
} // namespace klom::preset_save
