#pragma once

#include <signal.h>

namespace platform
{

/** Turns SIGTERM and SIGINT into the framework's orderly quit
    (juce::JUCEApplicationBase::systemRequestedQuit), so that a standalone
    program asked to stop by the system saves its settings and says goodbye to
    its peers instead of being killed.

    The signal handler only writes a byte into a pipe; the message thread
    watches the pipe and asks the application to quit, so nothing but that
    write ever runs inside the handler. Make one on the message thread once the
    application runs (in initialise) and drop it in shutdown; the handlers in
    place before are put back then. Only for standalone programs: a plug-in
    lives in a host, whose signals are the host's own. */
class QuitOnSignals
{
public:
    QuitOnSignals();
    ~QuitOnSignals();

    QuitOnSignals (const QuitOnSignals&) = delete;
    QuitOnSignals& operator= (const QuitOnSignals&) = delete;

    /** False when the pipe or the handlers could not be set up; the program
        then ends on these signals as it would without this object. */
    bool isActive() const noexcept { return active; }

private:
    int readEnd = -1;
    int writeEnd = -1;
    bool active = false;
    struct sigaction previousTerminate
    {
    };
    struct sigaction previousInterrupt
    {
    };
};

} // namespace platform
