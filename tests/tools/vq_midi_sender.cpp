// vq_midi_sender: a peer that plays numbered "/midi" messages to another peer of
// its room, for measuring how long they take to arrive. Runs until SIGTERM or
// SIGINT, in a private network namespace like every peer of the tests.
//
//   vq_midi_sender --name NAME
//
// Once its sockets are bound it prints and flushes
//   VQ_MIDI_SENDER uuid=<32 hex digits>
// Then each line of standard input
//   send TARGET COUNT INTERVAL_US FILE   (TARGET without spaces)
// waits until a peer named TARGET is known (at most 30 s), sends it COUNT
// controller messages by TCP, one every INTERVAL_US microseconds, message i
// numbered by its bytes (channel 1 + i / 16384, controller i / 128 % 128,
// value i % 128), writes the steady clock's nanoseconds just before each send,
// one line per message, to FILE and prints "VQ_SENT COUNT" (or "VQ_ERR reason").

#include "vq_networking/messages/MidiMessage.h"
#include "vq_networking/peer/Peer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;

void requestStop (int) { stopRequested = 1; }

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

class SenderPeer final : public vq_networking::Peer
{
public:
    explicit SenderPeer (juce::String nameToUse)
        : name (std::move (nameToUse))
    {
    }

    ~SenderPeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {name, {1, 0, 0}, false}; }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = juce::SystemStats::getComputerName();
        return context;
    }

    /** The peer of that name with an address, or null. Message thread. */
    juce::Uuid find (const juce::String& targetName) const
    {
        const auto addresses = getPeerAddresses();

        for (const auto& [id, definition] : getPeerDefinitions())
            if (definition.name == targetName && addresses.count (id) > 0)
                return id;

        return juce::Uuid::null();
    }

private:
    const juce::String name;
};

juce::MidiMessage numbered (int index)
{
    return juce::MidiMessage::controllerEvent (1 + (index / 16384) % 16, (index / 128) % 128, index % 128);
}

/** Sends on a thread of its own, so the pacing does not wait for the message loop. */
void sendAll (SenderPeer& peer, juce::Uuid target, int count, int intervalUs, juce::File file)
{
    std::vector<long long> sentAt ((size_t)count);
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < count; ++i)
    {
        std::this_thread::sleep_until (start + std::chrono::microseconds ((long long)i * intervalUs));
        vq_networking::MidiMessage message (numbered (i), juce::Time::getCurrentTime());
        sentAt[(size_t)i] =
            std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
                .count();
        peer.sendTcp (std::move (message), target);
    }

    juce::String text;
    text.preallocateBytes ((size_t)count * 21);

    for (auto at : sentAt)
        text << juce::String (at) << "\n";

    if (!file.replaceWithText (text))
    {
        printLine ("VQ_ERR cannot write " + file.getFullPathName());
        return;
    }

    printLine ("VQ_SENT " + juce::String (count));
}

struct Command
{
    juce::String target;
    int count = 0;
    int intervalUs = 0;
    juce::File file;
};

std::optional<Command> parse (const juce::String& line)
{
    const auto tokens = juce::StringArray::fromTokens (line, " ", {});

    if (tokens.size() != 5 || tokens[0] != "send" || tokens[2].getIntValue() <= 0 || tokens[3].getIntValue() < 0)
        return std::nullopt;

    return Command{tokens[1], tokens[2].getIntValue(), tokens[3].getIntValue(), juce::File (tokens[4])};
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3 || juce::String (argv[1]) != "--name")
    {
        std::fprintf (stderr, "usage: vq_midi_sender --name NAME\n");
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

    SenderPeer peer (argv[2]);
    peer.connect();
    printLine ("VQ_MIDI_SENDER uuid=" + peer.getUuid().toString());

    // Standard input is read on a thread of its own; each command waits for its
    // target on the message thread and then sends from another thread.
    std::atomic<bool> inputDone{false};
    std::mutex commandsLock;
    std::vector<Command> commands;
    std::thread reader (
        [&]
        {
            std::string line;

            while (std::getline (std::cin, line))
            {
                const auto command = parse (juce::String (line));

                if (!command.has_value())
                {
                    printLine ("VQ_ERR bad command");
                    continue;
                }

                const std::lock_guard<std::mutex> guard (commandsLock);
                commands.push_back (*command);
            }

            inputDone = true;
        });
    reader.detach();

    std::optional<Command> current;
    juce::uint32 waitingSince = 0;
    std::thread sender;

    while (stopRequested == 0)
    {
        messageManager->runDispatchLoopUntil (5);

        if (!current.has_value())
        {
            const std::lock_guard<std::mutex> guard (commandsLock);

            if (!commands.empty())
            {
                current = commands.front();
                commands.erase (commands.begin());
                waitingSince = juce::Time::getMillisecondCounter();
            }
        }

        if (!current.has_value())
            continue;

        if (const auto target = peer.find (current->target); !target.isNull())
        {
            if (sender.joinable())
                sender.join();

            sender = std::thread (sendAll, std::ref (peer), target, current->count, current->intervalUs, current->file);
            current.reset();
        }
        else if (juce::Time::getMillisecondCounter() - waitingSince > 30000)
        {
            printLine ("VQ_ERR no peer named " + current->target);
            current.reset();
        }
    }

    if (sender.joinable())
        sender.join();

    peer.disconnect();
    return 0;
}
