// vq_pipeline_probe: runs one pad pipeline offline, block by block.
//
//   vq_pipeline_probe --gesture FILE [--rate HZ] [--block N] [--blocks N] [--bpm X --ppq Y]
//                     [--in BLOCK:POS:HEX]... [--action BLOCK:NODE:ADDRESS[:ARG]...]...
//
// FILE holds one gesture element of a PAD (TOUCH, LEFT ... with pipelineId,
// note, ccx, ccy) whose children are the nodes. It is built as the map loading
// builds a pad's gesture (visible, widget id 1, its sub-pipelines stored in a
// session processor, which runs on the network like any: start the probe in a
// private network), prepared with HZ and N (defaults 48000 and 512), and its
// processing graph runs for N-sample blocks (8 unless --blocks says otherwise).
//
// --bpm X --ppq Y gives the nodes a play head at tempo X whose PPQ position is
// Y at the start of block 0 and moves on with the blocks; without it there is
// none. --in puts the MIDI bytes HEX on the pipeline's input at sample POS of
// block BLOCK. --action hands the message ADDRESS to the pipeline's node NODE
// (0 is the input node) through its action handlers right before block BLOCK;
// each ARG is an int32 when it is a whole number, a string otherwise.
//
// Each event left in the output stream after the last node prints
//   VQ_OUT <block> <pos> <bytes as lower-case hex pairs, space-separated>
// in order, and after the last block the probe prints VQ_DONE and exits 0.
// Bad arguments or an unreadable gesture exit 2 with a line on standard error.

#include "ProbeSession.h"

#include "vq_networking/messages/OSCMessage.h"
#include "vq_touchfield/graph/Pipeline.h"
#include "vq_touchfield/map/MapSchema.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace
{
struct Action
{
    int node = 0;
    vq_networking::OSCMessage message;
};

struct Options
{
    juce::String gestureFile;
    double rate = 48000.0;
    int block = 512;
    int blocks = 8;
    std::optional<double> bpm;
    std::optional<double> ppq;
    std::map<int, std::vector<std::pair<juce::MidiMessage, int>>> input;
    std::map<int, std::vector<Action>> actions;
};

bool isWholeNumber (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

    if (digits.isEmpty() || !digits.containsOnly ("0123456789") || digits.length() > 10)
        return false;

    const auto value = text.getLargeIntValue();
    return value >= std::numeric_limits<juce::int32>::min() && value <= std::numeric_limits<juce::int32>::max();
}

std::optional<int> readCount (const juce::String& text, int minimum)
{
    if (!isWholeNumber (text) || text.getIntValue() < minimum)
        return std::nullopt;

    return text.getIntValue();
}

/** BLOCK:POS:HEX */
bool addInput (Options& options, const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.size() != 3)
        return false;

    const auto block = readCount (parts[0], 0);
    const auto position = readCount (parts[1], 0);
    const auto& hex = parts[2];

    if (!block || !position || hex.isEmpty() || hex.length() % 2 != 0 || !hex.containsOnly ("0123456789abcdefABCDEF"))
        return false;

    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    options.input[*block].emplace_back (juce::MidiMessage (bytes.getData(), (int)bytes.getSize()), *position);
    return true;
}

/** BLOCK:NODE:ADDRESS[:ARG]... */
bool addAction (Options& options, const juce::String& text)
{
    const auto parts = juce::StringArray::fromTokens (text, ":", "");

    if (parts.size() < 3)
        return false;

    const auto block = readCount (parts[0], 0);
    const auto node = readCount (parts[1], 0);

    if (!block || !node || !parts[2].startsWithChar ('/'))
        return false;

    try
    {
        vq_networking::OSCMessage message{juce::OSCAddressPattern (parts[2])};

        for (int i = 3; i < parts.size(); ++i)
        {
            if (isWholeNumber (parts[i]))
                message.addInt32 (parts[i].getIntValue());
            else
                message.addString (parts[i]);
        }

        options.actions[*block].push_back ({*node, std::move (message)});
    }
    catch (const juce::OSCFormatError&)
    {
        return false;
    }

    return true;
}

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (i + 1 >= argc)
            return std::nullopt;

        const juce::String value (argv[++i]);

        if (argument == "--gesture")
        {
            options.gestureFile = value;
        }
        else if (argument == "--rate")
        {
            options.rate = value.getDoubleValue();

            if (!(options.rate > 0.0) || !std::isfinite (options.rate))
                return std::nullopt;
        }
        else if (argument == "--block" || argument == "--blocks")
        {
            const auto count = readCount (value, argument == "--block" ? 1 : 0);

            if (!count)
                return std::nullopt;

            (argument == "--block" ? options.block : options.blocks) = *count;
        }
        else if (argument == "--bpm" || argument == "--ppq")
        {
            const auto number = value.getDoubleValue();

            if (!std::isfinite (number) || value.trim().isEmpty())
                return std::nullopt;

            (argument == "--bpm" ? options.bpm : options.ppq) = number;
        }
        else if (argument == "--in")
        {
            if (!addInput (options, value))
                return std::nullopt;
        }
        else if (argument == "--action")
        {
            if (!addAction (options, value))
                return std::nullopt;
        }
        else
        {
            return std::nullopt;
        }
    }

    if (options.gestureFile.isEmpty() || options.bpm.has_value() != options.ppq.has_value())
        return std::nullopt;

    return options;
}

/** The host's timeline at a steady tempo; the probe moves it on after each block. */
struct SteadyPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }

    double bpm = 120.0;
    double ppq = 0.0;
};

std::optional<int> optionalInt (const juce::ValueTree& element, const juce::Identifier& property)
{
    if (!element.hasProperty (property))
        return std::nullopt;

    return (int)element.getProperty (property);
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

int run (const Options& options)
{
    const auto xml = juce::parseXML (juce::File (options.gestureFile));
    const auto gesture = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

    if (!gesture.isValid() || !vq_touchfield::isGestureType (gesture.getType()))
    {
        std::fprintf (stderr, "vq_pipeline_probe: no gesture element in %s\n", options.gestureFile.toRawUTF8());
        return 2;
    }

    vq_networking::PeerDefinition definition;
    definition.name = "pipeline probe";
    definition.isSessionHolder = true;
    vq_probe::ProbeSession session (definition);

    const auto pipelineId = (int)gesture.getProperty (vq_touchfield::IDs::pipelineId, 0);
    session.addPipeline (pipelineId,
                         vq_touchfield::Pipeline (session, gesture, optionalInt (gesture, vq_touchfield::IDs::note),
                                                  optionalInt (gesture, vq_touchfield::IDs::ccx),
                                                  optionalInt (gesture, vq_touchfield::IDs::ccy), true, 1));

    // A sub-pipeline may have taken the gesture's id first; the gesture is then lost, as in the map loading.
    auto* pipeline = session.findPipeline (pipelineId);

    for (auto* node : pipeline->nodes)
        node->prepareToPlay (options.rate, options.block);

    const auto graph = pipeline->getProcessingGraph();
    const auto& nodes = graph.getNodes();
    const auto& connections = graph.getConnections();

    std::optional<SteadyPlayHead> playHead;

    if (options.bpm.has_value())
    {
        playHead.emplace();
        playHead->bpm = *options.bpm;
        playHead->ppq = *options.ppq;
    }

    for (int block = 0; block < options.blocks; ++block)
    {
        if (const auto actions = options.actions.find (block); actions != options.actions.end())
            for (const auto& action : actions->second)
                if (action.node < pipeline->nodes.size())
                    pipeline->nodes[action.node]->actionIn (action.message);

        if (const auto events = options.input.find (block); events != options.input.end() && !nodes.isEmpty())
            for (const auto& [message, position] : events->second)
                nodes.getFirst()->input.addEvent (message, juce::jmin (position, options.block - 1));

        // As the session's MIDI routine runs its graph.
        for (auto* node : nodes)
        {
            node->processor->processBlock (node->input, node->output, options.block,
                                           playHead.has_value() ? &*playHead : nullptr);

            for (const auto& connection : connections)
            {
                if (connection.source != node || connection.kind != vq_touchfield::ProcessingGraph::midiConnection)
                    continue;

                connection.destination->input.addEvents (node->input, 0, options.block, 0);
                connection.destination->output.addEvents (node->output, 0, options.block, 0);
            }
        }

        if (!nodes.isEmpty())
            for (const auto event : nodes.getLast()->output)
                printLine ("VQ_OUT " + juce::String (block) + " " + juce::String (event.samplePosition) + " " +
                           juce::String::toHexString (event.data, event.numBytes));

        for (auto* node : nodes)
        {
            node->input.clear();
            node->output.clear();
        }

        if (playHead.has_value())
            playHead->ppq += options.block / options.rate * playHead->bpm / 60.0;
    }

    printLine ("VQ_DONE");
    session.disconnect();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options.has_value())
    {
        std::fprintf (stderr, "usage: vq_pipeline_probe --gesture FILE [--rate HZ] [--block N] [--blocks N]\n"
                              "                         [--bpm X --ppq Y] [--in BLOCK:POS:HEX]...\n"
                              "                         [--action BLOCK:NODE:ADDRESS[:ARG]...]...\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return run (*options);
}
