#pragma once

#include "vq_touchfield/graph/PipelineNode.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace vq_touchfield
{
/** SLIDE_SCALE_X, SLIDE_SCALE_Y: plays a scale by sliding. While the pad is
    held, the axis position picks a note from a list; moving onto another
    entry ends the old note and starts the new one. Rising and falling
    movements may use different lists. Reads `in` (left as it is) and adds to
    `out`.

    Threads: "/set-attribute" replaces a scale list on whatever thread
    delivers it: the new lists are built in the slot the audio thread is not
    reading, published by switching `activeScales`, and the replacing thread
    then waits until the audio thread has left any reading it began before
    the switch. The audio thread never waits; everything else is its own. */
class SlideScaleNode : public PipelineNode
{
public:
    /** `axisCc` is the pipeline's X controller for SLIDE_SCALE_X, its Y
        controller for SLIDE_SCALE_Y. */
    SlideScaleNode (SystemicProcessor& session, const juce::ValueTree& element, int padNote, int axisCc);

    /** The entries of a list written as text: split at every space, newline,
        carriage return and tab, an empty piece where two separators meet or
        the text starts or ends with one; each piece read like atoi. Empty text
        is an empty list. */
    static std::vector<int> getIntArray (const juce::String& text);

    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** Not while a replaced scale waits to pick the sliding note anew. */
    bool isQuiet() const noexcept override { return !scaleChanged.load(); }

    /** Picks the note of the current axis position; during a slide, a change
        ends the old note and starts the new one at the sample given. */
    void updateNote (juce::MidiBuffer& out, int channel, int samplePosition);

    /** Copies of the lists as they stand; any thread but the audio thread. */
    std::vector<int> getScaleUp() const;
    std::vector<int> getScaleDown() const;

    const int padNote;
    const int axisCc;

private:
    struct Scales
    {
        std::vector<int> up;
        std::vector<int> down;
    };

    void replaceScale (std::vector<int> Scales::*scale, std::vector<int>&& replacement);

    mutable std::mutex replacementLock; // one replacement at a time
    std::array<Scales, 2> scaleSlots;
    std::atomic<int> activeScales{0};
    std::atomic<juce::uint32> readingCount{0}; // odd while the audio thread reads a slot

    int lastCc = 0;
    int direction = up;
    int currentNote = 0;
    bool noteActive = false;
    juce::uint8 lastVelocity = 0;
    std::atomic<bool> scaleChanged{false};

    static constexpr int up = 0;
    static constexpr int down = 1;
};
} // namespace vq_touchfield
