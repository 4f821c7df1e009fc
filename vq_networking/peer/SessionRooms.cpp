/*
 * Keeps a yes-or-no switch in a text file that several processes can share, and lets a watcher
 * notice changes by reading the file again every second. No process is notified directly, so a
 * change shows up at the watcher's next poll.
 */
#include "vq_networking/peer/SessionRooms.h"

#include "platform/ApplicationData.h"

namespace vq_networking
{

namespace
{
    constexpr int watchIntervalMs = 1000;
} // namespace

juce::File SessionRooms::getFile() { return platform::getUserMakerFolder().getChildFile ("session rooms enabled.txt"); }

bool SessionRooms::isEnabled()
{
    // A missing or unreadable file loads as empty text, which reads as disabled.
    return getFile().loadFileAsString().trim() == "1";
}

bool SessionRooms::setEnabled (bool shouldBeEnabled)
{
    const auto file = getFile();

    if (!file.getParentDirectory().createDirectory())
        return false;

    return file.replaceWithText (shouldBeEnabled ? "1" : "0");
}

SessionRooms::Watcher::Watcher (std::function<void (bool)> onChangeToUse)
    : onChange (std::move (onChangeToUse))
    , lastValueSeen (SessionRooms::isEnabled())
{
    startTimer (watchIntervalMs);
}

SessionRooms::Watcher::~Watcher() { stopTimer(); }

void SessionRooms::Watcher::poll()
{
    const auto value = SessionRooms::isEnabled();

    if (value == lastValueSeen)
        return;

    // Stored before the callback, so that a callback which polls again does not report the same
    // change twice.
    lastValueSeen = value;

    if (onChange)
        onChange (value);
}

void SessionRooms::Watcher::timerCallback() { poll(); }

} // namespace vq_networking
