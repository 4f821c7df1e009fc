#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vq_test
{
/** A private X server (Xvfb) and the name of its display (":N", empty when it
    could not be started); stopped with the object. Tests that run in parallel
    on one shared display take the display's focus from each other, and a
    window that loses it closes its open menu: a probe on a display of its own
    keeps both.

    The number is chosen here and held by the display's lock file, as X
    servers and xvfb-run do: a server asked to pick one (-displayfd alone)
    takes no lock, and in the private network namespaces the tests run in,
    every such server finds display 0 free (its abstract socket is per
    namespace), so they all took 0 and fought over its socket file and its
    compiled keymap (/var/lib/xkb/server-0.xkm), and some died starting. */
struct PrivateDisplay
{
    PrivateDisplay()
    {
        // Numbers spread by process, far above those people and xvfb-run use.
        const auto first = 200 + (int)(::getpid() % 4000) * 7;

        for (int attempt = 0; attempt < 40 && name.isEmpty(); ++attempt)
        {
            const auto number = first + attempt;

            if (!claim (number))
                continue;

            if (start (number))
                name = ":" + juce::String (number);
            else
                release();
        }
    }

    ~PrivateDisplay()
    {
        if (server.isRunning())
        {
            server.kill();
            server.waitForProcessToFinish (5000);
        }

        // Killed, the server leaves its socket file behind; the number is ours until released.
        if (name.isNotEmpty())
            ::unlink (("/tmp/.X11-unix/X" + name.substring (1)).toRawUTF8());

        release();
    }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    juce::ChildProcess server;
    juce::String name;

private:
    static juce::String lockPath (int number) { return "/tmp/.X" + juce::String (number) + "-lock"; }

    /** Takes the display's lock file for this process, as an X server would
        (its pid, ten wide); a lock whose process is gone is taken over. A
        number whose socket is there without a lock is left alone. */
    bool claim (int number)
    {
        if (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() &&
            !juce::File (lockPath (number)).exists())
            return false;

        for (int tries = 0; tries < 2; ++tries)
        {
            const auto path = lockPath (number);
            const auto fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0444);

            if (fd >= 0)
            {
                char text[16];
                const auto length = std::snprintf (text, sizeof (text), "%10d\n", (int)::getpid());
                const auto written = ::write (fd, text, (size_t)length);
                ::close (fd);

                if (written != length)
                {
                    ::unlink (path.toRawUTF8());
                    return false;
                }

                lockedNumber = number;
                return true;
            }

            if (errno != EEXIST)
                return false;

            const auto holder = juce::File (path).loadFileAsString().trim().getIntValue();

            if (holder <= 0 || ::kill (holder, 0) == 0 || errno != ESRCH)
                return false;

            ::unlink (path.toRawUTF8());
        }

        return false;
    }

    void release()
    {
        if (lockedNumber < 0)
            return;

        const auto path = lockPath (lockedNumber);

        if (juce::File (path).loadFileAsString().trim().getIntValue() == (int)::getpid())
            ::unlink (path.toRawUTF8());

        lockedNumber = -1;
    }

    /** Starts the server on the number and waits until it says it is ready
        (it writes the number to -displayfd then). */
    bool start (int number)
    {
        const auto display = ":" + juce::String (number);

        if (!server.start (juce::StringArray{"Xvfb", display, "-displayfd", "1", "-screen", "0", "1600x1000x24",
                                             "-noreset", "-nolisten", "tcp"},
                           juce::ChildProcess::wantStdOut))
            return false;

        juce::String line;
        char c = 0;

        while (line.length() < 8 && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << juce::String::charToString ((juce::juce_wchar) (juce::uint8)c);

        if (line.trim() == juce::String (number))
            return true;

        if (server.isRunning())
            server.kill();

        server.waitForProcessToFinish (5000);
        return false;
    }

    int lockedNumber = -1;
};
} // namespace vq_test
