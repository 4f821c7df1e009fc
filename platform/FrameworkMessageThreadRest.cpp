#include "platform/FrameworkMessageThreadRest.h"

#include "platform/ThreadNaming.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include "platform/LinuxEventLoopInternal.h"

#include <atomic>
#include <poll.h>
#include <vector>
#endif

namespace platform
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    // At most one rest waits in the queue at a time (message thread).
    std::atomic<bool> restPosted{false};

    bool isOnFrameworkMessageThread()
    {
        // The thread never changes its name; a thread started again anew is another thread.
        thread_local const bool framework = []
        {
            const auto* thread = juce::Thread::getCurrentThread();
            return thread != nullptr && thread->getThreadName() == frameworkPluginMessageThreadName;
        }();

        return framework;
    }

    bool mayRest()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        auto* thread = juce::Thread::getCurrentThread();

        return messageManager != nullptr && messageManager->isThisTheMessageThread() &&
               !messageManager->hasStopMessageBeenSent() && thread != nullptr && !thread->threadShouldExit() &&
               isOnFrameworkMessageThread() && juce::ComponentPeer::getNumPeers() == 0;
    }

    /** Wakes a resting thread that is asked to stop: the host stopping it
        waits for its loop to end, which looks at the request only between
        messages. */
    struct StopWaker final : juce::Thread::Listener
    {
        void exitSignalSent() override
        {
            juce::MessageManager::callAsync ([] {});
        }
    };

    // Listed with the thread only while it rests, so that a thread object of
    // the framework that outlives this module's statics never holds it.
    StopWaker stopWaker;

    std::vector<pollfd> loopFiles()
    {
        std::vector<pollfd> files;

        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            files.push_back ({fd, POLLIN, 0});

        return files;
    }

    void postRest (bool mayLetOthersFirst);

    /** One rest: waits for the loop's next message or event, then posts the
        next rest behind it, so that the thread rests again once that is
        handled. A rest that finds something waiting already lets it go first
        once; finding something again (an event of a file that only the
        framework's loop reads, after this message returns) it ends the chain,
        and the next timer pass starts it again. */
    struct Rest final : juce::MessageManager::MessageBase
    {
        explicit Rest (bool mayLetOthersFirstToUse)
            : mayLetOthersFirst (mayLetOthersFirstToUse)
        {
        }

        void messageCallback() override
        {
            restPosted = false;

            if (!mayRest())
                return;

            // The loop's socket holds one byte for each of at most 128 queued
            // messages, and this runs inside the loop's drain of the queue: on
            // a thread busy enough to keep a rest waiting, messages may wait
            // behind it that no byte shows, and they must not wait for the
            // rest. The next timer pass starts a chain again.
            if (juce::Time::getMillisecondCounterHiRes() - posted > frameworkMessageThreadBusyAfterMs)
                return;

            auto files = loopFiles();

            if (::poll (files.data(), (nfds_t)files.size(), 0) != 0)
            {
                if (mayLetOthersFirst)
                    postRest (false);

                return;
            }

            auto* thread = juce::Thread::getCurrentThread();
            thread->addListener (&stopWaker);

            // Asked to stop between the look above and the listener: no wake comes.
            if (!thread->threadShouldExit())
                ::poll (files.data(), (nfds_t)files.size(), frameworkMessageThreadRestLimitMs);

            thread->removeListener (&stopWaker);
            postRest (true);
        }

        const bool mayLetOthersFirst;
        const double posted = juce::Time::getMillisecondCounterHiRes();
    };

    void postRest (bool mayLetOthersFirst)
    {
        if (restPosted.exchange (true))
            return;

        if (!(new Rest (mayLetOthersFirst))->post())
            restPosted = false;
    }
} // namespace

void restFrameworkMessageThreadAfterThisMessage()
{
    if (!restPosted.load() && mayRest())
        postRest (true);
}
#else
void restFrameworkMessageThreadAfterThisMessage() {}
#endif

} // namespace platform
