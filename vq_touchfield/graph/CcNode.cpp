/*
 * Copies the controller events of one touch axis into the output buffer under the configured
 * number and channel, at their original sample positions, and skips every other event.
 */
#include "vq_touchfield/graph/CcNode.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/graph/DecimalText.h"
#include "vq_touchfield/graph/MidiEventKinds.h"
#include "vq_touchfield/graph/NodeProperties.h"

namespace vq_touchfield
{
using node_properties::intOf;

CcNode::CcNode (SystemicProcessor& session, const juce::ValueTree& element, int axisCcToUse)
    : PipelineNode (session)
    , axisCc (axisCcToUse)
    , ccNumber (intOf (element, IDs::ccNumber, -1))
    , channel (juce::jlimit (1, 16, intOf (element, IDs::channel, 1)))
{
}

void CcNode::processBlock (juce::MidiBuffer& in, juce::MidiBuffer& out, int, juce::AudioPlayHead*)
{
    for (const auto event : in)
    {
        const auto* bytes = event.data;

        if (!midi_kinds::isController (bytes, event.numBytes) || (int)bytes[1] != axisCc)
            continue;

        const auto number = ccNumber >= 0 ? ccNumber : (int)bytes[1];
        // The status byte holds the channel less one: channel 3, number 74 and an axis value of
        // 100 give 0xb2, 74, 100.
        const juce::uint8 controller[] = {(juce::uint8) (0xb0 | channelNibble (channel)), (juce::uint8) (number & 0x7f),
                                          (juce::uint8) (bytes[2] & 0x7f)};
        out.addEvent (controller, 3, event.samplePosition);
    }
}
} // namespace vq_touchfield
