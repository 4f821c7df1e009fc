#pragma once

#include "TestSupport.h"

// Probe processes (build/tools/vq_peer_probe) for end-to-end tests, found through
// VQ_BUILD_DIR, and the logs they write.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vq_test
{
struct ProbeStart
{
    juce::String uuid;
    int udpPort = -1;
    int tcpPort = -1;
};

/** One probe process; stopped with SIGTERM, as a user's session would stop it. */
class ProbeProcess
{
public:
    /** Starts the probe (the named tool of this build's tools folder); with an
        `errorFile` its standard error goes there. launcher, when given, is the
        command (found on the PATH) that runs the probe with its arguments, such
        as nsenter into another namespace. */
    explicit ProbeProcess (const juce::StringArray& arguments, const juce::File& errorFile = {},
                           const juce::String& tool = "vq_peer_probe", const juce::StringArray& launcher = {})
    {
        const auto* buildDir = std::getenv ("VQ_BUILD_DIR");

        if (buildDir == nullptr)
            return;

        const auto program = juce::String (buildDir) + "/tools/" + tool;

        // Close-on-exec, so that other probes never inherit them: a probe whose
        // input another one also holds open would never see it end.
        int fds[2], inputFds[2];

        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        // A socket, not a pipe: written with MSG_NOSIGNAL, a line to a probe that
        // died fails instead of killing the test with SIGPIPE.
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputFds) != 0)
        {
            ::close (fds[0]);
            ::close (fds[1]);
            return;
        }

        output = fds[0];
        input = inputFds[0];

        // The probe's ends are moved above the standard numbers, so neither dup2
        // below overwrites the other's source; exec closes the originals.
        const auto probeOutput = aboveStandardDescriptors (fds[1]);
        const auto probeInput = aboveStandardDescriptors (inputFds[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, probeOutput, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, probeInput, STDIN_FILENO);
        const auto errorPath = errorFile.getFullPathName().toStdString();

        if (errorFile != juce::File())
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                              0644);

        std::vector<std::string> storage;

        for (const auto& part : launcher)
            storage.push_back (part.toStdString());

        storage.push_back (program.toStdString());

        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& s : storage)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        if (probeOutput < 0 || probeInput < 0 ||
            posix_spawnp (&pid, storage.front().c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);

        if (probeOutput >= 0)
            ::close (probeOutput);

        if (probeInput >= 0)
            ::close (probeInput);
    }

    ~ProbeProcess()
    {
        // stop() forgets a probe that exited, whatever its status: never signal
        // pid -1, which would reach every process of the user.
        if (pid > 0 && !stop() && pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (output >= 0)
            ::close (output);

        if (input >= 0)
            ::close (input);
    }

    /** The next line the probe prints, or nothing when none comes in time. */
    std::optional<juce::String> readLine (int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        for (;;)
        {
            // A line read with an earlier chunk goes first, even when the time is up.
            if (const auto newline = pending.find ('\n'); newline != std::string::npos)
            {
                auto line = juce::String::fromUTF8 (pending.data(), (int)newline);
                pending.erase (0, newline + 1);
                return line;
            }

            if (output < 0 || juce::Time::getMillisecondCounter() >= end)
                return std::nullopt;

            pollfd fd{output, POLLIN, 0};

            if (::poll (&fd, 1, 100) <= 0)
                continue;

            // Whatever has come, in one read: a byte at a time kept this
            // process busy beside the probes it was timing.
            char chunk[4096];
            const auto got = ::read (output, chunk, sizeof (chunk));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return std::nullopt;

            pending.append (chunk, (size_t)got);
        }
    }

    /** Reads lines until one satisfies the test, and returns it. */
    std::optional<juce::String> waitForLine (const std::function<bool (const juce::String&)>& test,
                                             int timeoutMs = 30000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            const auto line = readLine ((int)(end - juce::Time::getMillisecondCounter()));

            if (!line.has_value())
                return std::nullopt;

            if (onLine)
                onLine (*line);

            if (test (*line))
                return line;
        }

        return std::nullopt;
    }

    /** Sends one line to the probe's standard input; false when the probe is gone. */
    bool writeLine (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        size_t sent = 0;

        while (input >= 0 && sent < text.size())
        {
            const auto result = ::send (input, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
                return false;

            sent += (size_t)result;
        }

        return sent == text.size();
    }

    void signal (int number)
    {
        if (pid > 0)
            ::kill (pid, number);
    }

    /** Called with every line that waitForLine reads. */
    std::function<void (const juce::String&)> onLine;

    /** The line the probe prints once its sockets are bound. */
    std::optional<ProbeStart> readStartLine (int timeoutMs = 20000)
    {
        if (const auto line = readLine (timeoutMs))
        {
            auto tokens = juce::StringArray::fromTokens (*line, " ", {});

            if (tokens.size() != 4 || tokens[0] != "VQ_PEER_PROBE")
                return std::nullopt;

            return ProbeStart{tokens[1].fromFirstOccurrenceOf ("uuid=", false, false),
                              tokens[2].fromFirstOccurrenceOf ("udp=", false, false).getIntValue(),
                              tokens[3].fromFirstOccurrenceOf ("tcp=", false, false).getIntValue()};
        }

        return std::nullopt;
    }

    /** Asks the probe to stop and waits for it; true when it exited by itself with status 0. */
    bool stop (int timeoutMs = 20000)
    {
        if (pid <= 0)
            return false;

        ::kill (pid, SIGTERM);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }

            juce::Thread::sleep (20);
        }

        return false;
    }

    /** Ends the probe's input, as the end of a script does, and waits for it to
        leave by itself; true when it exited with status 0. */
    bool endInput (int timeoutMs = 20000)
    {
        if (input >= 0)
            ::shutdown (input, SHUT_WR);

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (pid > 0 && juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }

            juce::Thread::sleep (20);
        }

        return false;
    }

    bool isRunning() const { return pid > 0; }

    /** Ends the probe at once, without a goodbye, as a crash or a pulled plug would. */
    void killHard()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

private:
    /** The same descriptor numbered 3 or above (close-on-exec), the original
        closed; -1 when that fails. */
    static int aboveStandardDescriptors (int fd)
    {
        if (fd > STDERR_FILENO)
            return fd;

        const auto moved = ::fcntl (fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close (fd);
        return moved;
    }

    pid_t pid = -1;
    int output = -1;
    int input = -1;
    std::string pending;
};

inline juce::String logText (const juce::File& folder)
{
    juce::String text;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*.log"))
        text << file.loadFileAsString();

    return text;
}

inline bool waitForLogLine (const juce::File& folder, const juce::String& line, int timeoutMs = 30000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!logText (folder).contains (line))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}

} // namespace vq_test
