#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_networking
{

/** The program's diagnostics log: one dated text file per run in the folder given
    to initialise, written line by line from any thread.

    The state behind it is one per process: every plug-in instance of a host shares
    the name and folder of the first one that initialised it, until the host unloads
    the plug-in's module. Each line is opened, appended and closed under one lock,
    so lines of different threads never interleave and each is on disk when log
    returns. Nothing here throws or reports
    a failure: a lost log line must never disturb the caller. */
class Diagnostics
{
public:
    Diagnostics() = delete;

    /** Size at which a log file stops taking lines. */
    static constexpr juce::int64 maxLogFileBytes = 5242880;

    /** Earlier logs kept at start-up: at most this many... */
    static constexpr int maxEarlierLogs = 9;

    /** ...and none older than this. */
    static constexpr juce::int64 maxEarlierLogAgeMs = 1209600000;

    /** Sets the program's name and folder, reads the setting file and prunes old
        logs. Only the first call in a process has an effect. */
    static void initialise (const juce::String& name, const juce::File& folder);

    /** Appends one time-stamped line while collection is on; trailing white space
        of the message is dropped. Does nothing before initialise, while collection
        is off, or once the file is full. */
    static void log (const juce::String& message);

    /** True unless collection was switched off. Reads no lock: callers test it
        before they build a costly message. */
    static bool isEnabled();

    /** Switches collection on or off and remembers the choice; switching it off
        deletes every log of this program. */
    static void setEnabled (bool on);

    /** This program's log files, newest first; empty before initialise. */
    static juce::Array<juce::File> getLogFiles();

    /** The folder given to initialise, or nothing before it. */
    static std::optional<juce::File> getLogFolder();

    /** The stamp in front of every line: local time, "2025-03-05 14:03:09.045". */
    static juce::String timestamp (juce::Time time);

    /** Text that came from outside (peers' names, hosts) made fit for one log line:
        control characters, line ends included, become '?', so nobody can forge
        lines or garble the file by choosing their name. */
    static juce::String sanitise (const juce::String& outsideText);

private:
    struct State;
    struct Home;

    static juce::File settingFile (const juce::File& folder, const juce::String& name);
    static juce::Array<juce::File> findLogFiles (const State& state);
    static juce::File chooseNewLogFile (const State& state, juce::Time startTime);
};

} // namespace vq_networking
