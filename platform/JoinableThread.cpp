#include "platform/JoinableThread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{

JoinableThread::JoinableThread (const juce::String& name)
    : threadName (name)
    , nameForSystem (systemThreadName (name).toStdString())
{
}

JoinableThread::~JoinableThread()
{
    // The subclass must have stopped the thread: its run() may use members
    // that are gone by now.
    jassert (!isThreadRunning());
    signalThreadShouldExit();
    notify();
    join();
}

juce::String JoinableThread::systemThreadName (const juce::String& name)
{
    // Cut on a character boundary: the system keeps 15 bytes and refuses longer names.
    auto cut = name;

    while (cut.getNumBytesAsUTF8() > 15)
        cut = cut.dropLastCharacters (1);

    return cut;
}

bool JoinableThread::startThread (juce::Thread::Priority priority)
{
    return launch (priority == juce::Thread::Priority::background ? SCHED_IDLE : SCHED_OTHER, 0);
}

bool JoinableThread::startRealtimeThread (int realtimePriority)
{
    const auto min = juce::jmax (0, sched_get_priority_min (SCHED_RR));
    const auto max = juce::jmax (1, sched_get_priority_max (SCHED_RR));
    return launch (SCHED_RR, juce::jmap (juce::jlimit (0, 10, realtimePriority), 0, 10, min, max));
}

bool JoinableThread::launch (int policy, int priority)
{
    const std::lock_guard lock (startStopLock);

    if (isThreadRunning())
        return false;

    joinEndedThread();

    pthread_attr_t attributes;

    if (pthread_attr_init (&attributes) != 0)
        return false;

    const sched_param parameters{priority};
    pthread_attr_setinheritsched (&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy (&attributes, policy);
    pthread_attr_setschedparam (&attributes, &parameters);

    shouldExit.store (false);
    systemThreadId.store (0);
    wakeUp.reset();
    running.store (true);

    const auto created = pthread_create (
        &handle, &attributes,
        [] (void* self) -> void*
        {
            static_cast<JoinableThread*> (self)->threadMain();
            return nullptr;
        },
        this);

    pthread_attr_destroy (&attributes);

    if (created != 0)
    {
        const std::lock_guard runningGuard (runningLock);
        running.store (false);
        return false;
    }

    joinable = true;
    return true;
}

void JoinableThread::threadMain()
{
    systemThreadId.store ((int)syscall (SYS_gettid));
    pthread_setname_np (pthread_self(), nameForSystem.c_str());

    try
    {
        run();
    }
    catch (...)
    {
        jassertfalse; // run() must not throw
    }

    {
        const std::lock_guard lock (runningLock);
        running.store (false);
    }

    runningChanged.notify_all();
}

bool JoinableThread::wait (int timeoutMs) { return wakeUp.wait (timeoutMs < 0 ? -1 : timeoutMs); }

bool JoinableThread::waitForThreadToExit (int timeoutMs) const
{
    // A thread that waits for itself would wait for ever.
    jassert (!joinable || !pthread_equal (handle, pthread_self()));

    std::unique_lock lock (runningLock);
    const auto ended = [this] { return !running.load(); };

    if (timeoutMs < 0)
    {
        runningChanged.wait (lock, ended);
        return true;
    }

    return runningChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs), ended);
}

void JoinableThread::join()
{
    const std::lock_guard lock (startStopLock);
    joinEndedThread();
}

void JoinableThread::joinEndedThread()
{
    if (!joinable)
        return;

    jassert (!pthread_equal (handle, pthread_self()));
    pthread_join (handle, nullptr);
    joinable = false;

    // The join returns once the kernel has cleared the thread's id, a moment
    // before the thread leaves the process's list of threads: whoever lists them
    // right after a stop (a host checking what a library left running) would
    // still see it. It runs none of our code by then; the wait is short.
    if (const auto tid = systemThreadId.exchange (0); tid > 0)
    {
        const auto entry = "/proc/self/task/" + std::to_string (tid);
        const auto end = juce::Time::getMillisecondCounter() + 2000;

        while (access (entry.c_str(), F_OK) == 0 && juce::Time::getMillisecondCounter() < end)
            usleep (50);
    }
}

bool JoinableThread::stopThread (int timeoutMs)
{
    signalThreadShouldExit();
    notify();

    const auto inTime = waitForThreadToExit (timeoutMs);

    while (!waitForThreadToExit (1000))
        notify();

    join();
    return inTime;
}

} // namespace platform
