/*
 * Finds the bridge program and launches it as a process the host never has to reap. The start
 * forks twice, and a pipe carries the outcome of the exec back to the caller, so startDetached()
 * returns only once that outcome is known.
 */
#include "plugin/editor/main/BridgeProgram.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klom::bridge_program
{
namespace
{
    constexpr const char* programName = "VANTORQUELL";

    juce::File defaultInstall()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".local/bin")
            .getChildFile (programName);
    }
} // namespace

bool isInstalled (const juce::File& program)
{
    // A directory can pass the X_OK test too, so the file check is needed beside it.
    return program.existsAsFile() && ::access (program.getFullPathName().toRawUTF8(), X_OK) == 0;
}

juce::File locate()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("KLOM_BRIDGE_PROGRAM", {});

    // A relative name is resolved against the working directory, and the result is returned even
    // when no such program exists.
    if (named.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (named);

    const auto installed = defaultInstall();

    if (isInstalled (installed))
        return installed;

    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        if (!juce::File::isAbsolutePath (folder))
            continue; // a relative PATH entry would depend on where the host was started

        const auto candidate = juce::File (folder).getChildFile (programName);

        if (isInstalled (candidate))
            return candidate;
    }

    return installed;
}

bool startDetached (const juce::File& program)
{
    if (!isInstalled (program))
        return false;

    // Built before the fork because allocating memory is not allowed in the child of a threaded
    // process.
    const auto path = program.getFullPathName().toStdString();

    // The grandchild reports a failed exec through this pipe; a successful exec
    // closes it (close-on-exec) without a word.
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (child == 0)
    {
        // Only async-signal-safe calls from here on.
        ::setsid();
        // The middle process exits at once, so the program is handed to the system's reaper and
        // leaves no zombie in the host.
        const auto grandchild = ::fork();

        if (grandchild == 0)
        {
            char* const argv[] = {const_cast<char*> (path.c_str()), nullptr};
            ::execv (path.c_str(), argv);
            // Saved first, since write() may change errno.
            const int error = errno;
            [[maybe_unused]] auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        if (grandchild < 0)
        {
            const int error = errno;
            [[maybe_unused]] auto written = ::write (report[1], &error, sizeof (error));
        }

        ::_exit (0);
    }

    ::close (report[1]);
    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    int error = 0;
    ssize_t got;

    do
        got = ::read (report[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    ::close (report[0]);
    // End of file means the exec closed the last write end; an error number or a failed read
    // counts as not started.
    return got == 0;
}
} // namespace klom::bridge_program
