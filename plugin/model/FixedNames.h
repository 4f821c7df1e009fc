#pragma once

#include <juce_core/juce_core.h>

namespace klom
{
namespace detail
{
    // A literal, so that constants built from it do not depend on the order in
    // which other constants are built while the plug-in loads.
    inline constexpr const char* productWord = "KLOM";
} // namespace detail

//==============================================================================
// One copy in every source file that includes this header.

/** The product's folder under the maker's application-data folder. */
const juce::String productName{detail::productWord};

/** The user guide that the settings room opens. */
const juce::String userGuideFileName{"KLOM_userGuide.pdf"};

//==============================================================================
// Presets

/** Extension of a preset exported together with its samples. */
inline const juce::String presetFileExtension{".klompreset"};

/** The preset inside an exported preset archive. */
inline const juce::String presetFileName{"preset.xml"};

/** The folder of the samples inside an exported preset archive. */
inline const juce::String presetSamplesFolder{"samples/"};

/** What a new session starts with when none of the known presets is there. */
inline const juce::String welcomePresetName{"WELCOME"};

/** The factory presets a new session draws its first content from, in the
    order they are considered. Each stands for the file named after it with
    ".preset". */
inline const juce::StringArray knownPresetNames{"DRAW", "DRUM",       "KLOM",           "FULLKITS", "LEMNISCATE",
                                                "PLAY", "SHAKE_DRUM", "SIMPLE STARTER", "TENNIS",   "WELCOME"};

//==============================================================================
/** Format name written into, and expected in, the look settings file. */
inline const juce::String lookFileFormatName{"KLOM pad lighting preset"};

/** The release document that the update check fetches: the download
    service's root and "klomReleaseNotes.json" below it. The root is a build
    setting; the environment variable VQ_DOWNLOAD_SERVICE_URL replaces it when
    it holds an https address (or http on this computer, for local servers).
    Built once, on first use, from any thread. */
struct ReleaseNotesAddress
{
    const juce::URL& get() const;
    operator const juce::URL&() const { return get(); }
    juce::String toString (bool includeGetParameters) const { return get().toString (includeGetParameters); }
};

inline const ReleaseNotesAddress releaseNotesUrl;

/** The download service root to use: the environment's value when it is
    acceptable (https, or http on 127.0.0.1, ::1 or localhost), else the build
    setting, with one log line for a value that was refused. */
juce::String downloadServiceRoot (const juce::String& buildSetting, const juce::String& environmentValue);

//==============================================================================
/** Files in "Dice Picks" and "Session Samples" older than this (in seconds,
    30 days) are removed at start-up. */
inline constexpr double sampleRetentionAge = 2592000.0;
} // namespace klom
