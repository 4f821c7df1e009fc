#include "platform/MessageThreadAlarm.h"

#include <atomic>
#include <cmath>
#include <mutex>

#if JUCE_LINUX || JUCE_BSD
#include "platform/LinuxEventLoopInternal.h"

#include <algorithm>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace platform
{

/** The timer file and what the message loop calls when it is due. The loop's
    callback holds it, so it stays valid until the callback leaves the loop. */
struct MessageThreadAlarm::LoopFile
{
    int fd = -1;
    std::atomic<MessageThreadAlarm*> owner{nullptr};
};

#if JUCE_LINUX || JUCE_BSD
namespace
{
    bool isOnMessageThread()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr && messageManager->isThisTheMessageThread();
    }

    /** Whether the loop that runs now is the one the file was put in: a
        message loop deleted and made anew knows nothing of it. The number
        stays ours while the file is open, so no other file can hold it. */
    bool isInCurrentLoop (int fd)
    {
        const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
        return std::find (fds.begin(), fds.end(), fd) != fds.end();
    }

    void leaveLoop (int fd)
    {
        if (isInCurrentLoop (fd))
            juce::LinuxEventLoop::unregisterFdCallback (fd);

        ::close (fd);
    }
} // namespace

MessageThreadAlarm::MessageThreadAlarm (std::function<void()> onAlarmToUse)
    : onAlarm (std::move (onAlarmToUse))
{
    const std::lock_guard<std::mutex> guard (settingMutex);
    joinMessageLoop();
}

void MessageThreadAlarm::joinMessageLoop()
{
    // Putting a file into the loop tells the loop's listeners (a host's run
    // loop among them), which only the message thread may do.
    if (!isOnMessageThread() || juce::MessageManager::getInstanceWithoutCreating()->hasStopMessageBeenSent())
        return;

    // A loop deleted and made anew took the old file's callback with it.
    if (loopFile != nullptr)
    {
        if (isInCurrentLoop (loopFile->fd))
            return;

        loopFile->owner = nullptr;
        ::close (loopFile->fd);
        loopFile.reset();
    }

    const auto fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);

    if (fd < 0)
        return;

    auto file = std::make_shared<LoopFile>();
    file->fd = fd;
    file->owner = this;

    juce::LinuxEventLoop::registerFdCallback (fd, [file] (int) { callIfDue (*file); });

    if (!isInCurrentLoop (fd))
    {
        ::close (fd);
        return;
    }

    loopFile = std::move (file);
}

void MessageThreadAlarm::callIfDue (LoopFile& file)
{
    std::uint64_t expirations = 0;

    // Set anew since it became due, the file has nothing to read and the new
    // time is still to come.
    if (::read (file.fd, &expirations, sizeof (expirations)) != (ssize_t)sizeof (expirations) || expirations == 0)
        return;

    if (auto* alarm = file.owner.load())
        if (alarm->onAlarm)
            alarm->onAlarm();
}

MessageThreadAlarm::~MessageThreadAlarm()
{
    stopTimer();
    const std::lock_guard<std::mutex> guard (settingMutex);

    if (loopFile == nullptr)
        return;

    loopFile->owner = nullptr;
    const itimerspec disarmed{};
    ::timerfd_settime (loopFile->fd, 0, &disarmed, nullptr);

    if (isOnMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        leaveLoop (loopFile->fd);
        return;
    }

    juce::MessageManager::callAsync ([file = loopFile] { leaveLoop (file->fd); });
}

void MessageThreadAlarm::setIn (double delayMs)
{
    delayMs = std::max (1.0, delayMs);
    const std::lock_guard<std::mutex> guard (settingMutex);

    // Only the message thread asks the loop whether the file is still in it:
    // the framework's loop holds its lock while it sleeps in its wait (up to
    // seconds in an application's loop), and a socket thread setting the
    // alarm would wait that long. A loop made anew is joined by the next
    // setting on the message thread, where the timers' passes set it.
    const auto onMessageThread = isOnMessageThread();
    auto inLoop = loopFile != nullptr && (!onMessageThread || isInCurrentLoop (loopFile->fd));

    if (!inLoop && onMessageThread)
    {
        joinMessageLoop();
        inLoop = loopFile != nullptr;
    }

    if (inLoop)
    {
        const auto ns = (long long)std::llround (delayMs * 1.0e6);
        itimerspec due{};
        due.it_value.tv_sec = (time_t)(ns / 1000000000LL);
        due.it_value.tv_nsec = (long)(ns % 1000000000LL);

        if (::timerfd_settime (loopFile->fd, 0, &due, nullptr) == 0)
        {
            stopTimer();
            return;
        }
    }

    startTimer ((int)std::ceil (delayMs));
}

void MessageThreadAlarm::cancel()
{
    const std::lock_guard<std::mutex> guard (settingMutex);

    if (loopFile != nullptr)
    {
        const itimerspec disarmed{};
        ::timerfd_settime (loopFile->fd, 0, &disarmed, nullptr);
    }

    stopTimer();
}

bool MessageThreadAlarm::wakesThroughMessageLoop() const
{
    const std::lock_guard<std::mutex> guard (settingMutex);
    return loopFile != nullptr && isInCurrentLoop (loopFile->fd);
}
#else
MessageThreadAlarm::MessageThreadAlarm (std::function<void()> onAlarmToUse)
    : onAlarm (std::move (onAlarmToUse))
{
}

MessageThreadAlarm::~MessageThreadAlarm() { stopTimer(); }

void MessageThreadAlarm::joinMessageLoop() {}

void MessageThreadAlarm::setIn (double delayMs) { startTimer ((int)std::ceil (std::max (1.0, delayMs))); }

void MessageThreadAlarm::cancel() { stopTimer(); }

bool MessageThreadAlarm::wakesThroughMessageLoop() const { return false; }
#endif

void MessageThreadAlarm::timerCallback()
{
    stopTimer();

    if (onAlarm)
        onAlarm();
}

} // namespace platform
