// vq_peer_probe: runs one peer until SIGTERM or SIGINT, for tests that need other
// processes on the (private) network.
//
//   vq_peer_probe --name NAME [--version X.Y.Z] [--room N] [--holder] [--log-dir DIR]
//
// Once its sockets are bound it prints one line and flushes it:
//   VQ_PEER_PROBE uuid=<32 hex digits> udp=<port> tcp=<port>
// On a signal it leaves the network cleanly (saying "/quit" to its peers) and exits 0.

#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/Peer.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void requestStop (int) { stopRequested = 1; }

class ProbePeer final : public vq_networking::Peer
{
public:
    explicit ProbePeer (vq_networking::PeerDefinition definitionToUse)
        : definition (std::move (definitionToUse))
    {
    }

    ~ProbePeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = juce::SystemStats::getComputerName();
        context.hostName = "Standalone";
        return context;
    }

private:
    const vq_networking::PeerDefinition definition;
};

struct Options
{
    juce::String name;
    juce::String version{"0.0.0"};
    int room = 1;
    bool holder = false;
    juce::String logDir;
};

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        const auto hasValue = i + 1 < argc;

        if (argument == "--name" && hasValue)
            options.name = argv[++i];
        else if (argument == "--version" && hasValue)
            options.version = argv[++i];
        else if (argument == "--room" && hasValue)
            options.room = juce::String (argv[++i]).getIntValue();
        else if (argument == "--log-dir" && hasValue)
            options.logDir = argv[++i];
        else if (argument == "--holder")
            options.holder = true;
        else
            return std::nullopt;
    }

    if (options.name.isEmpty())
        return std::nullopt;

    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options.has_value())
    {
        std::fprintf (stderr,
                      "usage: vq_peer_probe --name NAME [--version X.Y.Z] [--room N] [--holder] [--log-dir DIR]\n");
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = requestStop;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->setCurrentThreadAsMessageThread();

    if (options->logDir.isNotEmpty())
        vq_networking::Diagnostics::initialise (options->name, juce::File (options->logDir));

    vq_networking::PeerDefinition definition;
    definition.name = options->name;
    definition.version = vq_networking::VersionNumber::fromString (options->version);
    definition.isSessionHolder = options->holder;

    auto peer = std::make_unique<ProbePeer> (definition);
    peer->setRoom (options->room);
    vq_networking::Diagnostics::log ("starting peer with uuid " + peer->getUuid().toDashedString());
    peer->connect();

    std::printf ("VQ_PEER_PROBE uuid=%s udp=%d tcp=%d\n", peer->getUuid().toString().toRawUTF8(), peer->getUdpPort(),
                 peer->getTcpPort());
    std::fflush (stdout);

    while (stopRequested == 0)
        messageManager->runDispatchLoopUntil (20);

    peer->disconnect();
    peer.reset();
    return 0;
}
