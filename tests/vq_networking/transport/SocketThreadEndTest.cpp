#include "vq_networking/TcpTestSupport.h"
#include "vq_networking/transport/JuceUdpSocket.h"
#include "vq_networking/transport/UdpSocket.h"

using namespace vq_networking;
using namespace vq_networking::test;

namespace
{
constexpr int tcpPort = 40650;
constexpr int udpPort = 40651;

/** How many of this process's threads the system lists under the name. */
int threadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (task.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;

    return count;
}

bool waitForThreadNamed (const juce::String& name)
{
    // A new thread names itself a moment after it was started.
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (threadsNamed (name) == 0)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
} // namespace

// Whoever closes a socket may free the library that holds its code right
// afterwards: its thread must be gone from the system, not only out of its loop.
TEST (SocketThreads, AClosedTcpSocketLeavesNoThreadBehind)
{
    for (int round = 0; round < 30; ++round)
    {
        auto socket = makeJuceBackedSocket();
        socket->bindToPort (tcpPort);
        ASSERT_EQ (socket->getState(), TcpSocket::State::listening);
        ASSERT_TRUE (waitForThreadNamed ("TCP socket mana"));

        socket->close();
        ASSERT_EQ (threadsNamed ("TCP socket mana"), 0) << "round " << round;
    }
}

TEST (SocketThreads, AClosedUdpSocketLeavesNoThreadBehind)
{
    for (int round = 0; round < 30; ++round)
    {
        UdpSocket socket (std::make_unique<UdpSocketFactory<JuceUdpSocketT<true>>>());
        socket.bindToPort (udpPort);
        ASSERT_EQ (socket.status.load(), UdpSocket::Status::running);
        ASSERT_TRUE (waitForThreadNamed ("UDP socket mana"));

        socket.close();
        ASSERT_EQ (threadsNamed ("UDP socket mana"), 0) << "round " << round;
    }
}
