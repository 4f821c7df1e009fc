#pragma once

#include "vq_touchfield/graph/MakeNoteScheduler.h"
#include "vq_touchfield/graph/PipelineNode.h"

#include <atomic>
#include <optional>

namespace vq_touchfield
{
/** The first node of a pad's gesture pipeline: the gate that lets touches in
    while the widget is shown, and the generator of "/make-note" notes of the
    pad's own note on channel 1.

    Threads: the handlers run on whatever thread delivers the action; they
    only flip the atomics and queue requests. Everything else is the audio
    thread's. */
class InputNode : public PipelineNode
{
public:
    InputNode (SystemicProcessor& session, std::optional<int> widgetId, bool enabled, std::optional<int> note);

    void prepareToPlay (double sampleRate, int blockSize) override;
    void processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int numSamples,
                       juce::AudioPlayHead* playHead) override;

    /** Takes over a replaced input node's made notes, their note-offs, and
        whether a note is held or waits for its release. The gate is the
        map's. */
    void continueFrom (PipelineNode& replaced) override;

    /** Not while a made note or the release of a closed gate waits. */
    bool isQuiet() const noexcept override;

    bool isEnabled() const noexcept { return enabled.load(); }

    const std::optional<int> widgetId;
    const std::optional<int> note;

private:
    void renderRequests (juce::MidiBuffer& in, int numSamples);

    std::atomic<bool> enabled;
    std::atomic<bool> releasePending{false};
    std::atomic<int> noteHeld{0};
    double sampleRate = 0.0;
    MakeNoteScheduler makeNote;
};
} // namespace vq_touchfield
