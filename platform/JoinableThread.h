#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace platform
{

/** A worker thread that its owner joins: once stopThread() or join() has
    returned, the operating-system thread is gone, not only its run(). The
    framework's own thread detaches itself and clears its running flag before
    it leaves, so right after its owner was deleted the thread could still be
    running code of a library that the host is about to unload.

    A subclass implements run() and stops the thread in its own destructor,
    before its members go: by the time this base's destructor runs, run() must
    have ended (the base joins once more, for a thread that ended by itself).

    Threads: the owner starts, stops and joins; any thread may notify or ask
    whether the thread should exit. */
class JoinableThread
{
public:
    explicit JoinableThread (const juce::String& threadName);
    virtual ~JoinableThread();

    /** The thread's work. It should return soon after threadShouldExit() turns true. */
    virtual void run() = 0;

    /** Starts the thread unless it runs already (then returns false). A thread
        whose run() had ended is joined first. On Linux every priority but
        background is the ordinary scheduler's; background is its idle class. */
    bool startThread (juce::Thread::Priority priority = juce::Thread::Priority::normal);

    /** Starts the thread with the round-robin real-time scheduler at a priority
        from 0 to 10 (mapped onto the system's range); false when the process
        may not, or when the thread runs already. */
    bool startRealtimeThread (int realtimePriority);

    /** True from a successful start until run() has returned. */
    bool isThreadRunning() const noexcept { return running.load(); }

    void signalThreadShouldExit() noexcept { shouldExit.store (true); }
    bool threadShouldExit() const noexcept { return shouldExit.load(); }

    /** On the thread: sleeps until notify() or the time-out (negative: none);
        true when notified. */
    bool wait (int timeoutMs);
    void notify() { wakeUp.signal(); }

    /** Waits up to the time-out (negative: for ever) for run() to return. */
    bool waitForThreadToExit (int timeoutMs) const;

    /** Waits until run() has returned and the system's thread has ended and
        is no longer listed among the process's threads. */
    void join();

    /** Asks the thread to exit, wakes it and joins it; true when run() returned
        within the time-out. Never kills the thread: past the time-out it waits on,
        because whatever the thread holds is freed right afterwards. */
    bool stopThread (int timeoutMs);

    const juce::String& getThreadName() const noexcept { return threadName; }

    /** The system's name for the thread: the name cut to the 15 bytes it keeps. */
    static juce::String systemThreadName (const juce::String& name);

private:
    bool launch (int policy, int priority);
    void threadMain();
    void joinEndedThread();

    const juce::String threadName;
    const std::string nameForSystem;

    std::mutex startStopLock; // start, stop and join: the owner's side
    pthread_t handle{};
    bool joinable = false;
    std::atomic<int> systemThreadId{0};

    std::atomic<bool> running{false};
    std::atomic<bool> shouldExit{false};
    juce::WaitableEvent wakeUp;

    mutable std::mutex runningLock;
    mutable std::condition_variable runningChanged;

    JUCE_DECLARE_NON_COPYABLE (JoinableThread)
};

} // namespace platform
