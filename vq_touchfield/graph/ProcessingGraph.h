#pragma once

#include "vq_touchfield/graph/MidiProcessor.h"

#include <unordered_map>
#include <vector>

namespace vq_touchfield
{
/** The nodes that the MIDI routine runs each block, and the connections
    between them: MIDI connections (the destination gets the source's output)
    and action connections (a SEND of the source targets the destination; they
    only order the two). The graph owns its node records, not the processors
    they run: those belong to their pipelines or to the session. */
class ProcessingGraph
{
public:
    struct Node
    {
        /** Room for this many bytes of events in each buffer (about 220 notes)
            is taken when the node is made, so that the first notes played do
            not make the audio thread allocate. */
        static constexpr int reservedMidiBytes = 2048;

        explicit Node (MidiProcessor* processorToRun)
            : processor (processorToRun)
        {
            input.ensureSize (reservedMidiBytes);
            output.ensureSize (reservedMidiBytes);
        }

        MidiProcessor* processor = nullptr;
        juce::MidiBuffer input;
        juce::MidiBuffer output;

        /** The destinations of this node's MIDI connections, in the order they
            were added, so the routine visits only what leaves each node. */
        std::vector<Node*> midiDestinations;
    };

    enum ConnectionKind : int
    {
        midiConnection = 0,
        actionConnection = 1
    };

    struct Connection
    {
        Node* source = nullptr;
        Node* destination = nullptr;
        int kind = midiConnection;
    };

    ProcessingGraph() = default;
    ProcessingGraph (ProcessingGraph&&) = default;
    ProcessingGraph& operator= (ProcessingGraph&&) = default;

    Node* addNode (MidiProcessor* processor);
    void addConnection (Node* source, Node* destination, int kind);

    /** Appends the other graph's nodes (taking them over) and then its
        connections, in their order, and leaves the other graph empty. */
    void addProcessingGraph (ProcessingGraph&& other);

    void clear();

    /** Puts the nodes into an order that respects every connection. Returns
        false, changing nothing, when the connections make a cycle. */
    bool orderByConnections();

    const juce::OwnedArray<Node>& getNodes() const noexcept { return nodes; }
    const std::vector<Connection>& getConnections() const noexcept { return connections; }

private:
    juce::OwnedArray<Node> nodes;
    std::vector<Connection> connections;

    JUCE_DECLARE_NON_COPYABLE (ProcessingGraph)
};
} // namespace vq_touchfield
