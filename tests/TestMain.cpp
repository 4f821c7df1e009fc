#include "HeldDisplay.h"

#include <gmock/gmock.h>
#include <juce_events/juce_events.h>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace
{
/** Gives /dev/null to any of the standard descriptors that is closed, as it is
    under a runner that starts tests without standard input. Otherwise the next
    pipe or socket takes the number 0, 1 or 2, and a child spawned with it as
    stdin or stdout ends up with that descriptor closed or shared by mistake. */
void mendStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;

        const auto opened = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);

        if (opened >= 0 && opened != fd)
        {
            ::dup2 (opened, fd);
            ::close (opened);
        }
    }
}

/** A death by SIGPIPE prints nothing of its own: this says where it came from,
    then lets the signal end the process as it would have. */
void reportSigpipe (int)
{
    const char header[] = "\n*** SIGPIPE: a write to a closed pipe or socket, in this thread:\n";
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, header, sizeof (header) - 1);

    void* frames[64];
    const auto count = ::backtrace (frames, 64);
    ::backtrace_symbols_fd (frames, count, STDERR_FILENO);

    ::signal (SIGPIPE, SIG_DFL);
    ::raise (SIGPIPE);
}

void reportSigpipeDeaths()
{
    // The first backtrace loads its unwinder, which must not happen inside the handler.
    void* frame = nullptr;
    ::backtrace (&frame, 1);

    struct sigaction action
    {
    };
    action.sa_handler = reportSigpipe;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGPIPE, &action, nullptr);
}

// First of all, before any static initialiser can open a file or a connection.
__attribute__ ((constructor (101))) void prepareTheProcess()
{
    mendStandardDescriptors();
    reportSigpipeDeaths();
}
} // namespace

int main (int argc, char** argv)
{
    // Normally open already, from a static initialiser; it must be before JUCE opens the display.
    vq_test::HeldDisplay::ensureOpen();

    // JUCE's message manager and its singletons exist for the whole run, as in the
    // programs; tests that need the message loop pump it themselves.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    testing::InitGoogleMock (&argc, argv);
    return RUN_ALL_TESTS();
}
