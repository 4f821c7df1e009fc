/*
 * Compares the fixed constants of the klom namespace with literal copies of the values they must
 * have. Texts and lists go through small records that carry the constant's name, so one loop can
 * check them and still say which one differs. Other tests check relations between constants:
 * envelope prefixes against sound keys, the release notes address against the product name, and
 * colour table entries against named colours. A deliberate change to a constant needs the same
 * change here.
 */
#include "plugin/model/FixedNames.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/UserTexts.h"
#include "plugin/model/WindowColours.h"

#include <gtest/gtest.h>

namespace
{
// One comparison of a text, filled in by FIXED_TEXT.
struct FixedText
{
    const char* constantName;
    juce::String actual;
    juce::String expected;
};

// The # operator turns the constant's name into a string for the failure message, so name and
// value cannot drift apart.
#define FIXED_TEXT(constant, text)                                                                                     \
    FixedText { #constant, klom::constant, text }

struct FixedList
{
    const char* constantName;
    juce::StringArray actual;
    juce::StringArray expected;
};

// Variadic because the expected entries are separated by commas, which the preprocessor would
// otherwise take as further macro arguments.
#define FIXED_LIST(constant, ...)                                                                                      \
    FixedList                                                                                                          \
    {                                                                                                                  \
#constant, klom::constant, juce::StringArray { __VA_ARGS__ }                                                   \
    }
} // namespace

TEST (FixedConstants, TextsAreAsGiven)
{
    const FixedText texts[] = {
        FIXED_TEXT (productName, "KLOM"),
        FIXED_TEXT (userGuideFileName, "KLOM_userGuide.pdf"),
        FIXED_TEXT (presetFileExtension, ".klompreset"),
        FIXED_TEXT (presetFileName, "preset.xml"),
        FIXED_TEXT (presetSamplesFolder, "samples/"),
        FIXED_TEXT (welcomePresetName, "WELCOME"),
        FIXED_TEXT (lookFileFormatName, "KLOM pad lighting preset"),
        FIXED_TEXT (bridgeHelpText,
                    "DAW REC sends your pads through the VANTORQUELL bridge to your DAW, which can record them.\n"
                    "The bridge is a small app installed with KLOM, but it isn't running."),
        FIXED_TEXT (installAppText, "Install the free Vantorquell Padwright app on your phone or tablet"),
        FIXED_TEXT (sameNetworkText, "Then put the device on the same Wi-Fi as this computer."),
        FIXED_TEXT (instrumentLabel, "INSTRUMENT:"),
        FIXED_TEXT (presetSelectorPlaceholder, "select preset"),
        FIXED_TEXT (categoryLabel, "CATEGORY:"),
        FIXED_TEXT (enableFilterText, "Enable filter"),
        FIXED_TEXT (ellipsisText, "..."),
    };

    for (const auto& text : texts)
        EXPECT_EQ (text.actual, text.expected) << text.constantName;
}

TEST (FixedConstants, ListsKeepTheirOrderAndValues)
{
    const FixedList lists[] = {
        FIXED_LIST (knownPresetNames, "DRAW", "DRUM", "KLOM", "FULLKITS", "LEMNISCATE", "PLAY", "SHAKE_DRUM",
                    "SIMPLE STARTER", "TENNIS", "WELCOME"),
        FIXED_LIST (envelopeSectionNames, "AMP", "PITCH", "FILTER"),
        FIXED_LIST (envelopeKeyPrefixes, "gain", "pitch", "filter"),
        FIXED_LIST (filterTypeNames, "LP", "HP", "BP"),
        FIXED_LIST (envelopeStageNames, "Attack", "Decay", "Hold", "Sustain", "Release"),
        FIXED_LIST (envelopeStageNamesNoSustain, "Attack", "Decay", "Hold", "Release"),
    };

    // Joining turns a list into one text, so a swapped, lost or added entry shows up in a single
    // message with the whole order visible.
    for (const auto& list : lists)
        EXPECT_EQ (list.actual.joinIntoString ("|"), list.expected.joinIntoString ("|")) << list.constantName;
}

// The tab prefixes must name real sound keys, or the envelope tabs would edit
// properties that the sampler never reads.
TEST (FixedConstants, EnvelopeKeyPrefixesLeadToSoundKeys)
{
    const juce::Identifier triggers[] = {klom::SoundIDs::gainEnvTrigger, klom::SoundIDs::pitchEnvTrigger,
                                         klom::SoundIDs::filterEnvTrigger};

    // The loop below looks at three entries; without this check a fourth prefix would go
    // unnoticed.
    ASSERT_EQ (klom::envelopeKeyPrefixes.size(), 3);

    // Builds the key from its prefix, for example "gain" + "EnvTrigger" gives gainEnvTrigger. The
    // order must match too, as entry i is compared with trigger i.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (juce::Identifier (klom::envelopeKeyPrefixes[i] + "EnvTrigger") == triggers[i]);
}

TEST (FixedConstants, ReleaseNotesAddressIsTheProductDocumentBelowTheDownloadService)
{
    // The service address may come with or without a slash at its end, so trailing slashes are
    // trimmed before comparing.
    const juce::String base{VQ_DOWNLOAD_SERVICE_URL};
    const auto address = klom::releaseNotesUrl.toString (false);

    EXPECT_TRUE (address.endsWith ("/klomReleaseNotes.json")) << address;
    EXPECT_TRUE (address.startsWith (base.trimCharactersAtEnd ("/"))) << address;
    // With the start and the end already fixed, the equal length shows that nothing stands between
    // the two parts, such as a doubled slash.
    EXPECT_EQ (address.length(),
               base.trimCharactersAtEnd ("/").length() + juce::String ("/klomReleaseNotes.json").length());
    // Ties the document's name to the product name: "KLOM" in lower case gives
    // klomReleaseNotes.json.
    EXPECT_TRUE (address.endsWith ("/" + klom::productName.toLowerCase() + "ReleaseNotes.json"));
}

TEST (FixedConstants, SampleRetentionAgeIsThirtyDaysInSeconds)
{
    // 30 days of 24 hours of 3600 seconds give 2592000, a whole number that a double holds
    // exactly, so plain equality works.
    EXPECT_EQ (klom::sampleRetentionAge, 2592000.0);
    EXPECT_EQ (klom::sampleRetentionAge, juce::RelativeTime::days (30).inSeconds());
}

TEST (FixedConstants, WindowColoursKeepTheirOrderAndValues)
{
    // Values are written as alpha, red, green, blue, with alpha in the top byte: 0x29FFFFFF is
    // white at 41 of 255.
    const juce::uint32 expected[] = {
        0xFFF2F2F2, 0xFFB0B0B0, 0xFF7F7F7F, 0xFF595959, 0xFF404040, 0xFF141414, 0xFF0D0D0D, 0xFF222222,
        0xFF656565, 0xFF000000, 0xFF404040, 0xFF8D8D8D, 0xFFFFFFFF, 0xFFB0B0B0, 0xFF7F7F7F, 0xFF141414,
        0x00FFFFFF, 0x29FFFFFF, 0xFF2563EB, 0xFF2885FF, 0xFF3BC9DB, 0xFFC2453B,
    };

    // Must come first and stop the test: the loop runs to the table's size, and a longer table
    // would read past the end of expected.
    ASSERT_EQ (klom::windowColours.size(), std::size (expected));

    for (size_t i = 0; i < klom::windowColours.size(); ++i)
        EXPECT_EQ (klom::windowColours[i].getARGB(), expected[i]) << "entry " << (i + 1);

    // Indices 16 and 17 are entries 17 and 18 in the messages above, which count from 1.
    EXPECT_EQ (klom::windowColours[16], klom::transparentWhite);
    EXPECT_EQ (klom::windowColours[17], klom::translucentWhite);
    // The cast picks the overload that takes alpha from 0 to 255; the other one takes a float
    // fraction.
    EXPECT_EQ (klom::transparentWhite, juce::Colours::white.withAlpha ((juce::uint8)0));
    EXPECT_EQ (klom::translucentWhite, juce::Colours::white.withAlpha ((juce::uint8)0x29));
}

TEST (FixedConstants, WidgetColoursAreAsGiven)
{
    EXPECT_EQ (klom::gestureWidgetColour.getARGB(), 0xFF2F9E44u);
    EXPECT_EQ (klom::sampleBrowserFolderColour.getARGB(), 0xFFE2B84Au);
    EXPECT_EQ (klom::deviceConnectedColour.getARGB(), 0xFF5FD68Au);
}
