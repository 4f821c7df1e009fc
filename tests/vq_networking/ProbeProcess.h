#pragma once

#include "TestSupport.h"

// Probe processes (build/tools/vq_peer_probe) for end-to-end tests, found through
// VQ_BUILD_DIR, and the logs they write.

#include <juce_core/juce_core.h>

#include <csignal>
#include <optional>
#include <poll.h>
#include <spawn.h>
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
    explicit ProbeProcess (const juce::StringArray& arguments)
    {
        const auto* buildDir = std::getenv ("VQ_BUILD_DIR");

        if (buildDir == nullptr)
            return;

        const auto program = juce::String (buildDir) + "/tools/vq_peer_probe";
        int fds[2];

        if (::pipe (fds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_addclose (&actions, fds[1]);

        std::vector<std::string> storage{program.toStdString()};

        for (const auto& argument : arguments)
            storage.push_back (argument.toStdString());

        std::vector<char*> argv;

        for (auto& s : storage)
            argv.push_back (s.data());

        argv.push_back (nullptr);

        if (posix_spawn (&pid, program.toRawUTF8(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        output = fds[0];
    }

    ~ProbeProcess()
    {
        if (pid > 0 && !stop())
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (output >= 0)
            ::close (output);
    }

    /** The line the probe prints once its sockets are bound. */
    std::optional<ProbeStart> readStartLine (int timeoutMs = 20000)
    {
        juce::String line;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

        while (output >= 0 && juce::Time::getMillisecondCounter() < end)
        {
            pollfd fd{output, POLLIN, 0};

            if (::poll (&fd, 1, 100) <= 0)
                continue;

            char c = 0;

            if (::read (output, &c, 1) != 1)
                break;

            if (c != '\n')
            {
                line += juce::String::charToString (c);
                continue;
            }

            auto tokens = juce::StringArray::fromTokens (line, " ", {});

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
    pid_t pid = -1;
    int output = -1;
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
