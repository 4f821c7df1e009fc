/*
 * Checks how samples are compared and sorted for the dice: words taken from a path, a score for
 * how alike two picks are, whether a hat is open, and the lookup of a kit preset by name. Words
 * and scores come from paths alone, so those files need not exist. The hat test writes real WAV
 * files, because the length decides where the name gives no answer.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/DicePool.h"

#include "TestSupport.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

using klom::DicePool;

namespace
{
// Writes a mono 16-bit file lasting `frames / rate` seconds. The folder is made first, as the
// output stream does not create it. The writer owns the stream and completes the file when it is
// destroyed on return.
void writeSilence (const juce::File& file, int frames, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, frames);
    buffer.clear();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}
} // namespace

TEST (DicePicks, DescriptorWordsAndSimilarity)
{
    // Words are split at spaces, underscores, hyphens and inner capitals, put in lower case and
    // listed once. Instrument names, numbers, single letters and terms such as "one shot" or "dry"
    // drop out.
    const std::pair<const char*, juce::StringArray> words[] = {
        {"Dusty Kick One Shot 01", {"dusty"}},
        {"VintageWarm_snare-v2 wav", {"vintage", "warm"}},
        {"Room Room ROOM dry", {"room"}},
        {"a b Kick", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : words)
        EXPECT_EQ (DicePool::descriptorWords (text), expected) << text;

    const auto reference = DicePool::makePick (juce::File ("/lib/Dusty Tape/Dusty Warm Kick.wav"));
    EXPECT_EQ (reference.nameWords, (juce::StringArray{"dusty", "warm"}));
    EXPECT_EQ (reference.folderWords, (juce::StringArray{"dusty", "tape"}));
    EXPECT_EQ (reference.folderPath, "/lib/Dusty Tape");

    // In the second row "warm" from the reference's name matches the other folder, which gives 2;
    // its folder words "dusty" and "tape" match nothing there.
    const std::pair<const char*, int> scores[] = {
        // name: dusty, warm (2x3); name words in folder: dusty (2); folder words in name: dusty (2);
        // folder words in folder: dusty, tape (2x2); same folder (2, case ignored).
        {"/lib/dusty tape/Dusty Warm Snare.wav", 6 + 2 + 2 + 4 + 2},
        {"/other/Warm/Snare.wav", 0 + 2 + 0 + 0 + 0},
        {"/other/Plain/Snare.wav", 0},
    };
    for (const auto& [path, expected] : scores)
        EXPECT_EQ (DicePool::similarityScore (reference, DicePool::makePick (juce::File (path))), expected) << path;
}

TEST (DicePicks, OpenHatsByNameAndByLength)
{
    vq_test::TemporaryFolder temp{"hats"};
    const auto folder = temp.folder;
    // An open word in the name or folder decides first, then a closed or short one, even for a
    // file of a full second (44100 frames). Length counts when neither occurs: 11025 / 44100 is
    // 0.25 s and open, while one frame less is not. A missing file is not open.
    const struct
    {
        juce::String path;
        int frames; // 0: no file
        bool open;
    } cases[] = {
        {"Hats/Hat Open 1.wav", 1000, true},        {"Hats/HHO_02.wav", 1000, true},
        {"Open Hats/hat 3.wav", 100, true},         {"Hats/Closed Hat.wav", 44100, false},
        {"Hats/ClosedHat Tight.wav", 44100, false}, {"Open Hats/Closed 4.wav", 100, true}, // an open word anywhere wins
        {"Hats/hat long.wav", 11025, true},                                                // exactly 0.25 s
        {"Hats/hat short5.wav", 44100, false},      {"Hats/hat 6.wav", 11024, false},
        {"Hats/hat missing.wav", 0, false},
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.path);
        if (c.frames > 0)
            writeSilence (file, c.frames);
        EXPECT_EQ (klom::hat_articulation::isOpenHat (file), c.open) << c.path;
    }

    // The length is measured once per path: a rewritten file keeps its first answer.
    const auto cached = folder.getChildFile ("Hats/hat 6.wav");
    writeSilence (cached, 44100);
    EXPECT_FALSE (klom::hat_articulation::isOpenHat (cached));
}

TEST (DicePicks, FindKitPreset)
{
    juce::ValueTree source (vq_touchfield::IDs::SOUND_SOURCE);
    juce::ValueTree kits (klom::IDs::KITS);
    // "Kick 1" occurs twice on purpose, to show that the first match wins.
    for (const auto* name : {"Kick 1", "Kick 2", "Kick 1"})
        kits.appendChild (juce::ValueTree (klom::IDs::KIT_PRESET, {{klom::IDs::name, name}}), nullptr);
    source.appendChild (kits, nullptr);

    // `==` on `ValueTree` asks for the same node, not equal content, so the equal third child
    // would not pass.
    EXPECT_EQ (klom::kits::findKitPreset (source, "Kick 1"), kits.getChild (0));
    EXPECT_EQ (klom::kits::findKitPreset (source, "Kick 2"), kits.getChild (1));
    // Names are matched with case. An empty name or an invalid source yields an invalid tree.
    EXPECT_FALSE (klom::kits::findKitPreset (source, "kick 2").isValid());
    EXPECT_FALSE (klom::kits::findKitPreset (source, "").isValid());
    EXPECT_FALSE (klom::kits::findKitPreset (juce::ValueTree(), "Kick 1").isValid());
}
