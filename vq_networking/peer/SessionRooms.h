#pragma once

#include "vq_networking/timing/SharedTimer.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace vq_networking
{

/** The machine-wide switch that allows rooms other than room 1: a marker file
    in the user's maker folder, shared by every plug-in instance and the bridge.
    Reading may happen on any thread; it only reads the file. */
class SessionRooms
{
public:
    /** The marker file; neither it nor its folder is created. */
    static juce::File getFile();

    /** True exactly when the file's text, trimmed, is "1". Any failure to read
        counts as disabled. */
    static bool isEnabled();

    /** Writes "1" or "0", creating the folder when needed. The text is replaced
        through a temporary file, so other processes never see half of it.
        Returns false when the file could not be written. */
    static bool setEnabled (bool shouldBeEnabled);

    /** Tells its owner, on the message thread, when the switch changes: samples
        the switch at construction and then once a second, and calls back once
        per change it sees. */
    class Watcher : private vq_networking::SharedTimer
    {
    public:
        explicit Watcher (std::function<void (bool)> onChange);
        ~Watcher() override;

        bool getLastValueSeen() const noexcept { return lastValueSeen; }

        /** One sampling of the switch, as the timer does it. */
        void poll();

    private:
        void timerCallback() override;

        std::function<void (bool)> onChange;
        bool lastValueSeen = false;

        JUCE_DECLARE_NON_COPYABLE (Watcher)
    };

    SessionRooms() = delete;
};

} // namespace vq_networking
