/*
 * Carries SIGTERM and SIGINT out of the signal handler and over to the message thread through a
 * pipe. The constructor publishes the write end in signalPipe and has the event loop watch the
 * read end before it installs the handlers, so the first signal already finds its way. The
 * destructor goes backwards, starting with the handlers.
 */
#include "platform/QuitOnSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
    // The handler may run on any thread at any moment: it only reads this and writes.
    std::atomic<int> signalPipe{-1};

    void noteSignal (int)
    {
        // The write may change errno while the interrupted code is about to read its own value, so
        // the handler puts it back.
        const auto savedErrno = errno;

        if (const auto fd = signalPipe.load(); fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }

    bool makeNonBlockingPipe (int& readEnd, int& writeEnd)
    {
        int ends[2] = {-1, -1};

        // With both ends non-blocking, a full pipe cannot hold up the handler, and the reading
        // loop below ends once the pipe is empty.
        if (::pipe2 (ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return false;

        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    }

    void askApplicationToQuit (int fd)
    {
        // Empties the pipe before asking, so signals that came close together lead to one request:
        // three waiting bytes go in one read, and the next read fails and ends the loop.
        char buffer[64];
        while (::read (fd, buffer, sizeof (buffer)) > 0)
        {
        }

        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
    }
} // namespace

QuitOnSignals::QuitOnSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // One watcher per process: the handlers are process-wide.
    if (signalPipe.load() >= 0 || !makeNonBlockingPipe (readEnd, writeEnd))
        return;

    signalPipe = writeEnd;
    juce::LinuxEventLoop::registerFdCallback (readEnd, askApplicationToQuit);

    struct sigaction action
    {
    };
    action.sa_handler = noteSignal;
    sigemptyset (&action.sa_mask);
    // System calls that can be restarted carry on after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;

    active = ::sigaction (SIGTERM, &action, &previousTerminate) == 0;
    active = ::sigaction (SIGINT, &action, &previousInterrupt) == 0 && active;
}

QuitOnSignals::~QuitOnSignals()
{
    // Still -1 when the constructor set nothing up, as for a second object, which must leave the
    // first one's handlers alone.
    if (readEnd < 0)
        return;

    ::sigaction (SIGTERM, &previousTerminate, nullptr);
    ::sigaction (SIGINT, &previousInterrupt, nullptr);
    signalPipe = -1;

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

} // namespace platform
