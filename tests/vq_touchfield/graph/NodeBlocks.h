#pragma once

#include "vq_touchfield/graph/MidiProcessor.h"

#include <functional>
#include <map>
#include <vector>

// Runs one node block by block at 48000 Hz with 512-sample blocks and writes
// down what it leaves in its two streams, as "block@sample hex bytes".

namespace vq_test
{
inline juce::String eventText (int block, const juce::MidiMessageMetadata& event)
{
    return juce::String (block) + "@" + juce::String (event.samplePosition) + " " +
           juce::String::toHexString (event.data, event.numBytes);
}

struct NodeBlocks
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    explicit NodeBlocks (vq_touchfield::MidiProcessor& nodeToRun)
        : node (nodeToRun)
    {
        node.prepareToPlay (sampleRate, blockSize);
    }

    /** Events put into `in` before the block runs, by block. */
    std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;

    /** Run before each block, by block (actions sent to the node). */
    std::map<int, std::function<void()>> before;

    /** Runs blocks 0 to count - 1; returns what `in` and `out` held after each. */
    std::pair<juce::StringArray, juce::StringArray> run (int count)
    {
        juce::StringArray inText, outText;

        for (int block = 0; block < count; ++block)
        {
            if (const auto action = before.find (block); action != before.end())
                action->second();

            juce::MidiBuffer in, out;

            for (const auto& [message, position] : input[block])
                in.addEvent (message, position);

            node.processBlock (in, out, blockSize, nullptr);

            for (const auto event : in)
                inText.add (eventText (block, event));

            for (const auto event : out)
                outText.add (eventText (block, event));
        }

        return {inText, outText};
    }

    vq_touchfield::MidiProcessor& node;
};

inline juce::MidiMessage bytes (int a, int b, int c) { return juce::MidiMessage (a, b, c); }
} // namespace vq_test
