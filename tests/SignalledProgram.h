#pragma once

#include <juce_core/juce_core.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vq_test
{

/** One of the project's programs run as a child process, to see how it ends
    when the system asks it to. Its HOME is a folder of the test's own, so that
    the settings it saves never touch the user's. The child inherits the test's
    display and network namespace (the suites run under xvfb-run and
    private-net). A program still running at the end is killed. */
class SignalledProgram
{
public:
    SignalledProgram (std::string programPath, std::string homeFolder)
        : path (std::move (programPath))
        , home (std::move (homeFolder))
    {
    }

    ~SignalledProgram()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    SignalledProgram (const SignalledProgram&) = delete;
    SignalledProgram& operator= (const SignalledProgram&) = delete;

    bool start()
    {
        // The environment is made here: between fork and exec a process of many
        // threads may only make async-signal-safe calls, which setenv is not.
        std::vector<std::string> variables{"HOME=" + home};

        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::string_view (*variable).rfind ("HOME=", 0) != 0)
                variables.emplace_back (*variable);

        std::vector<char*> environment;

        for (auto& variable : variables)
            environment.push_back (variable.data());

        environment.push_back (nullptr);

        std::vector<char> program (path.begin(), path.end());
        program.push_back (0);
        char* const arguments[] = {program.data(), nullptr};

        if (::posix_spawn (&pid, path.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
            pid = -1;

        return pid > 0;
    }

    /** Waits until the program catches the signal, that is until it has put
        its handler in place; false when it ended first or the limit passed. */
    bool waitUntilCatching (int signal, int limitMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        while (std::chrono::steady_clock::now() < end)
        {
            if (pid <= 0 || reap (false))
                return false;

            if (catches (signal))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return false;
    }

    /** Sends the signal and waits up to limitMs for the program to end: its
        wait status, or nothing when it is still running. */
    std::optional<int> stopWith (int signal, int limitMs)
    {
        if (pid <= 0)
            return status;

        ::kill (pid, signal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        while (std::chrono::steady_clock::now() < end)
        {
            if (reap (false))
                return status;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return std::nullopt;
    }

    /** Waits up to limitMs for the program to end by itself: its wait status,
        or nothing when it is still running. */
    std::optional<int> waitForEnd (int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        while (pid > 0 && std::chrono::steady_clock::now() < end)
        {
            if (reap (false))
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return status;
    }

    /** The wait status once the program has ended. */
    std::optional<int> getStatus() const { return status; }

    static std::string describe (std::optional<int> waitStatus)
    {
        if (!waitStatus.has_value())
            return "still running";

        if (WIFEXITED (*waitStatus))
            return "exited with status " + std::to_string (WEXITSTATUS (*waitStatus));

        if (WIFSIGNALED (*waitStatus))
            return "killed by signal " + std::to_string (WTERMSIG (*waitStatus));

        return "ended oddly";
    }

private:
    bool reap (bool block)
    {
        int waitStatus = 0;

        if (::waitpid (pid, &waitStatus, block ? 0 : WNOHANG) != pid)
            return false;

        status = waitStatus;
        pid = -1;
        return true;
    }

    // The caught-signals mask in /proc, one bit per signal.
    bool catches (int signal) const
    {
        std::ifstream file ("/proc/" + std::to_string (pid) + "/status");
        std::string line;

        while (std::getline (file, line))
            if (line.rfind ("SigCgt:", 0) == 0)
                return ((std::stoull (line.substr (7), nullptr, 16) >> (signal - 1)) & 1) != 0;

        return false;
    }

    std::string path, home;
    pid_t pid = -1;
    std::optional<int> status;
};

} // namespace vq_test
