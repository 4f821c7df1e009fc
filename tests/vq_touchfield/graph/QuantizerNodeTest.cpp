/*
 * Checks, to the sample, when a QuantizerNode lets MIDI events out. runQuantizer feeds the node
 * block by block, with a FakePlayHead giving tempo and PPQ, and turns the output into
 * "block@offset bytes" text that is compared with lists worked out by hand. runOnTimeline builds
 * on it: it cuts absolute sample times into equal blocks and converts the results back, so that
 * runs with different block sizes can be compared. A run starts with prepareToPlay but does not
 * rewind the play head, so a test that reuses one must reset its PPQ.
 */
#include "vq_touchfield/graph/NodeBlocks.h"
#include "vq_touchfield/graph/NodeElements.h"
#include "vq_touchfield/session/TestSession.h"

#include "vq_touchfield/graph/QuantizerNode.h"
#include "vq_touchfield/messages/NodeMessages.h"

#include <gtest/gtest.h>

using vq_test::bytes;
using vq_test::nodeElement;
using namespace vq_touchfield;

namespace
{
/** A host timeline at a steady tempo; its PPQ moves on with the blocks run. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;

        // Without a tempo the BPM stays unset although the PPQ is still given, so the node gets a
        // position it cannot convert into samples.
        if (hasTempo)
            info.setBpm (bpm);

        info.setPpqPosition (ppq);
        return info;
    }

    double bpm = 120.0;
    // A tenth of a beat before the line at 1.0, which is 0.1 * 24000 = 2400 samples at 120 bpm.
    double ppq = 0.9;
    bool hasTempo = true;
};

using Input = std::map<int, std::vector<std::pair<juce::MidiMessage, int>>>;

/** Runs the node in `out` position (as the pipeline hands it what earlier
    nodes produced) for the blocks of the given sizes, at 48000 Hz. */
juce::StringArray runQuantizer (QuantizerNode& node, FakePlayHead* playHead, const Input& input,
                                const std::vector<int>& blockSizes, std::map<int, std::function<void()>> before = {})
{
    constexpr double sampleRate = 48000.0;
    // Told just the first block's size; later blocks may be larger. The call also makes a reused
    // node drop what an earlier run left waiting.
    node.prepareToPlay (sampleRate, blockSizes.front());
    juce::StringArray outText;

    for (int block = 0; block < (int)blockSizes.size(); ++block)
    {
        // Runs ahead of the block, so an attribute set here already holds for that block's events.
        if (const auto action = before.find (block); action != before.end())
            action->second();

        juce::MidiBuffer in, out;

        if (const auto events = input.find (block); events != input.end())
            for (const auto& [message, position] : events->second)
                out.addEvent (message, position);

        node.processBlock (in, out, blockSizes[(size_t)block], playHead);

        for (const auto event : out)
            outText.add (vq_test::eventText (block, event));

        // Moves on after the block, so the node sees the PPQ of the block's first sample: 512
        // samples at 120 bpm add 512 / 48000 * 2 = 0.0213 beats.
        if (playHead != nullptr)
            playHead->ppq += blockSizes[(size_t)block] / sampleRate * playHead->bpm / 60.0;
    }

    return outText;
}

std::vector<int> blocksOf512 (int count) { return std::vector<int> ((size_t)count, 512); }
} // namespace

TEST (QuantizerNode, MovesNotesToTheNextGridLine)
{
    struct Case
    {
        const char* name;
        vq_test::Properties properties;
        double startPpq;
        Input input;
        std::map<int, std::function<void (QuantizerNode&)>> before;
        // "4@352 90 24 64" is sample 4 * 512 + 352 = 2400, with the bytes in hex: a note-on of key
        // 36, velocity 100.
        juce::StringArray expected;
    };

    // The returned function keeps the two pointers, not copies of the text, so pass string
    // literals.
    const auto set = [] (const char* attribute, const char* value)
    { return [=] (QuantizerNode& n) { n.actionIn (SetAttributeMessage (attribute, value)); }; };

    // 120 bpm, 48000 Hz: a beat is 24000 samples, a sixteenth 6000.
    const std::vector<Case> cases{
        {"PPQ 0.9: the note-on waits 2400 samples, its note-off keeps the length",
         {},
         0.9,
         {{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 100}}}},
         {},
         {"4@352 90 24 64", "4@452 80 24 00"}},
        {"with quantizeNoteOff the note-off goes one line after the next (PPQ 1.25)",
         {{IDs::quantizeNoteOff, true}},
         0.9,
         {{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 100}}}},
         {},
         {"4@352 90 24 64", "16@208 80 24 00"}},
        {"a note-on on a grid line stays where it is",
         {},
         1.0,
         {{0, {{bytes (0x90, 36, 100), 0}}}},
         {},
         {"0@0 90 24 64"}},
        {"a second note-on of the key is dropped while the first waits, not after it left",
         {},
         0.9,
         {{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x90, 36, 90), 50}, {bytes (0x90, 37, 80), 60}}},
          {5, {{bytes (0x90, 36, 70), 0}}}},
         {},
         {"4@352 90 24 64", "4@352 90 25 50", "16@208 90 24 46"}},
        {"an unknown note-off goes to the grid like a note-on; a second one is dropped",
         {},
         0.9,
         {{0, {{bytes (0x80, 36, 0), 0}, {bytes (0x90, 36, 0), 10}}}},
         {},
         {"4@352 80 24 00"}},
        {"controllers and other events pass at once by default",
         {},
         0.9,
         {{0, {{bytes (0x90, 36, 100), 0}, {bytes (0xb0, 16, 5), 7}, {bytes (0xe0, 0, 64), 8}}}},
         {},
         {"0@7 b0 10 05", "0@8 e0 00 40", "4@352 90 24 64"}},
        {"quantizeCc set by \"/set-attribute\" moves controllers too, never pitch-bend",
         {},
         0.9,
         {{0, {{bytes (0xb0, 16, 5), 7}, {bytes (0xe0, 0, 64), 8}}}},
         {{0, set ("quantizeCc", " 1")}},
         {"0@8 e0 00 40", "4@352 b0 10 05"}},
        {"grid 0 lets everything pass; what waits is still released on time",
         {},
         0.9,
         {{0, {{bytes (0x90, 36, 100), 0}}}, {1, {{bytes (0x90, 40, 100), 3}}}},
         {{1, set ("grid", "0")}},
         {"1@3 90 28 64", "4@352 90 24 64"}},
        {"grid 4 (quarter notes)", {{IDs::grid, 4}}, 0.5, {{0, {{bytes (0x90, 36, 100), 0}}}}, {}, {"23@224 90 24 64"}},
    };

    // The later times follow the same way: PPQ 1.25 is (1.25 - 0.9) * 24000 = 8400 samples in,
    // block 16 at 208, and quarter notes from PPQ 0.5 wait 12000 samples, block 23 at 224. The 24
    // blocks end at sample 12288, so anything due later needs a longer run.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vq_test::TestSession session;
        QuantizerNode node (session, nodeElement (IDs::QUANTIZER, c.properties));
        FakePlayHead playHead;
        playHead.ppq = c.startPpq;
        std::map<int, std::function<void()>> before;

        // A C++17 lambda cannot capture a structured binding directly, hence the init-capture that
        // copies the action.
        for (const auto& [block, action] : c.before)
            before[block] = [&node, action = action] { action (node); };

        EXPECT_EQ (runQuantizer (node, &playHead, c.input, blocksOf512 (24), before), c.expected);
    }
}

// A distance in beats needs a tempo to become a number of samples. A missing play head, a position
// without BPM and a BPM of 0 must each let events out at their own offsets. Eight blocks reach
// sample 4096, so events held until 2400 and 2500 would show up.
TEST (QuantizerNode, WithoutTempoEverythingPassesInItsBlock)
{
    const Input input{{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 100}}}};
    const juce::StringArray unchanged{"0@0 90 24 64", "0@100 80 24 00"};
    vq_test::TestSession session;

    QuantizerNode withoutPlayHead (session, nodeElement (IDs::QUANTIZER));
    EXPECT_EQ (runQuantizer (withoutPlayHead, nullptr, input, blocksOf512 (8)), unchanged);

    QuantizerNode withoutTempo (session, nodeElement (IDs::QUANTIZER));
    FakePlayHead noTempo;
    noTempo.hasTempo = false;
    EXPECT_EQ (runQuantizer (withoutTempo, &noTempo, input, blocksOf512 (8)), unchanged);

    QuantizerNode stopped (session, nodeElement (IDs::QUANTIZER));
    FakePlayHead zeroTempo;
    zeroTempo.bpm = 0.0;
    EXPECT_EQ (runQuantizer (stopped, &zeroTempo, input, blocksOf512 (8)), unchanged);
}

// The remaining wait has to be counted in samples, not in blocks. The second block is twice the
// size given to prepareToPlay, and 2048 samples go by before the fifth, so 2400 falls at offset
// 352 there and 2500 at 452.
TEST (QuantizerNode, WaitingEventsKeepTheirTimeWhenTheHostChangesItsBlockSize)
{
    // Due 2400 samples after the start; the blocks end at 512, 1536, 1792, 2048, 2560.
    vq_test::TestSession session;
    QuantizerNode node (session, nodeElement (IDs::QUANTIZER));
    FakePlayHead playHead;
    const Input input{{0, {{bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 100}}}};

    EXPECT_EQ (runQuantizer (node, &playHead, input, {512, 1024, 256, 256, 512, 64, 64}),
               juce::StringArray ({"4@352 90 24 64", "4@452 80 24 00"}));

    // Shrinking blocks: 2400 and 2500 fall into the ninth block, from 2304 to 2560.
    playHead.ppq = 0.9;
    // The same node runs again, started afresh by the prepareToPlay in runQuantizer. 512 + 7 * 256
    // = 2304 samples precede block 8, hence the offsets 96 and 196.
    EXPECT_EQ (runQuantizer (node, &playHead, input, {512, 256, 256, 256, 256, 256, 256, 256, 256, 256, 512}),
               juce::StringArray ({"8@96 90 24 64", "8@196 80 24 00"}));
}

TEST (QuantizerNode, PrepareToPlayDropsWhatWaits)
{
    vq_test::TestSession session;
    QuantizerNode node (session, nodeElement (IDs::QUANTIZER));
    FakePlayHead playHead;
    runQuantizer (node, &playHead, {{0, {{bytes (0x90, 36, 100), 0}}}}, blocksOf512 (2));

    // A fresh start: the note that waited is gone, and its key is free again.
    playHead.ppq = 0.9;
    // The first run stopped after 1024 samples, with 1376 still to wait. Had that note survived,
    // it could come out at 2@352, or its key could block the new note-on; the lone event at 4@352
    // rules out both.
    EXPECT_EQ (runQuantizer (node, &playHead, {{0, {{bytes (0x90, 36, 100), 0}}}}, blocksOf512 (6)),
               juce::StringArray ({"4@352 90 24 64"}));
}

namespace
{
/** Events at samples of one timeline, cut into blocks of `blockSize` as a
    host would; what comes out, as "sample bytes" on that timeline. */
juce::StringArray runOnTimeline (QuantizerNode& node, double startPpq,
                                 const std::vector<std::pair<juce::MidiMessage, int>>& events, int blockSize,
                                 int length)
{
    FakePlayHead playHead;
    playHead.ppq = startPpq;
    Input input;
    std::vector<int> blocks;

    // Rounds up to whole blocks: 60000 samples in blocks of 512 make 118 blocks, or 60416 samples.
    for (int start = 0; start < length; start += blockSize)
        blocks.push_back (blockSize);

    // Sample 44700 in blocks of 512 lands in block 87 at offset 156. An event timed past the last
    // block is silently left out, since runQuantizer looks up just the blocks it runs.
    for (const auto& [message, time] : events)
        input[time / blockSize].push_back ({message, time % blockSize});

    juce::StringArray onTimeline;

    for (const auto& text : runQuantizer (node, &playHead, input, blocks))
    {
        // Undoes the split, which needs blocks of equal size: "4@352 90 24 64" gives 4 * 512 +
        // 352, and the space is kept, so the text becomes "2400 90 24 64".
        const auto block = text.upToFirstOccurrenceOf ("@", false, false).getIntValue();
        const auto offset = text.fromFirstOccurrenceOf ("@", false, false).getIntValue();
        onTimeline.add (juce::String (block * blockSize + offset) + text.fromFirstOccurrenceOf (" ", true, false));
    }

    return onTimeline;
}
} // namespace

TEST (QuantizerNode, EventsLandOnTheSameSamplesWhateverTheBlockSize)
{
    // 120 bpm, 48000 Hz, PPQ 0.9 at sample 0: the lines fall at 2400 + k * 6000.
    const std::vector<std::pair<juce::MidiMessage, int>> events{
        {bytes (0x90, 36, 100), 0},                                     // the worked example: due 2400 samples later
        {bytes (0x80, 36, 0), 100},                                     // keeps the note's length
        {bytes (0x90, 38, 100), 44700},                                 // between lines: to the line at 50400
        {bytes (0x80, 38, 0), 45000},   {bytes (0x90, 40, 100), 50400}, // on a line: stays
        {bytes (0x80, 40, 0), 51000},
    };
    // Key 38 arrives 300 samples after the line at 44400 and waits 5700; its note-off at 45000
    // gets the same delay and goes to 50700.
    const juce::StringArray expected{"2400 90 24 64",  "2500 80 24 00",  "50400 90 28 64",
                                     "50400 90 26 64", "50700 80 26 00", "51000 80 28 00"};

    for (const int blockSize : {32, 64, 100, 512, 1024})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        vq_test::TestSession session;
        QuantizerNode node (session, nodeElement (IDs::QUANTIZER));
        auto out = runOnTimeline (node, 0.9, events, blockSize, 60000);
        // Two note-ons share sample 50400, one that waited and one that passed at once. Sorting
        // both lists as text keeps their order out of the comparison.
        out.sort (false);
        auto sorted = expected;
        sorted.sort (false);
        EXPECT_EQ (out, sorted);
    }
}

TEST (QuantizerNode, MovedNoteOffsAndControllersLandOnTheSameSamplesWhateverTheBlockSize)
{
    // The note-off one line after the next one (PPQ 1.25, sample 8400); the
    // controller to the next line (PPQ 1.0, sample 2400).
    const std::vector<std::pair<juce::MidiMessage, int>> events{
        {bytes (0x90, 36, 100), 0}, {bytes (0x80, 36, 0), 100}, {bytes (0xb0, 16, 5), 300}};
    const juce::StringArray expected{"2400 90 24 64", "2400 b0 10 05", "8400 80 24 00"};

    for (const int blockSize : {32, 64, 100, 512, 1024})
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        vq_test::TestSession session;
        QuantizerNode node (session,
                            nodeElement (IDs::QUANTIZER, {{IDs::quantizeNoteOff, true}, {IDs::quantizeCc, true}}));
        // Not sorted, so order counts here: at sample 2400 the note-on, which arrived first, must
        // precede the controller.
        EXPECT_EQ (runOnTimeline (node, 0.9, events, blockSize, 12000), expected);
    }
}

TEST (QuantizerNode, AnEventOnALineStaysThereThoughThePpqCarriesRoundingErrors)
{
    // A PPQ summed over thousands of blocks of 13 samples is a little off the
    // line (a hair past 9 sixteenths at sample 54000): the note does not
    // move a whole line on for that.
    vq_test::TestSession session;
    QuantizerNode node (session, nodeElement (IDs::QUANTIZER));
    // Sample 54000 is 2.25 beats, in block 4153 at offset 11. A needless move would put the note
    // at 60000, which the 4616 blocks (60008 samples) still cover, so it would show.
    EXPECT_EQ (runOnTimeline (node, 0.0, {{bytes (0x90, 36, 100), 54000}}, 13, 60000),
               juce::StringArray ({"54000 90 24 64"}));
}
