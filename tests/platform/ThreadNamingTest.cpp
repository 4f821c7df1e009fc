/*
 * Calls the renaming function from threads of three kinds: a framework thread with the plugin
 * message thread's name, one with another name, and a plain std::thread. Only the first may be
 * renamed.
 */
#include "platform/ThreadNaming.h"

#include "ThreadNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace
{
/** A framework thread under the given name that runs one call and ends. */
struct ThreadNamingCaller : juce::Thread
{
    ThreadNamingCaller (const juce::String& name, std::function<void()> callToMake)
        : juce::Thread (name)
        , call (std::move (callToMake))
    {
    }

    ~ThreadNamingCaller() override { stopThread (10000); }

    void run() override { call(); }

    std::function<void()> call;
};
} // namespace

TEST (ThreadNaming, OnlyTheFrameworksOwnPluginMessageThreadIsRenamed)
{
    struct Case
    {
        juce::String threadName;
        bool renamed;
    };

    for (const auto& c : {Case{platform::frameworkPluginMessageThreadName, true}, Case{"some worker", false}})
    {
        // Starts as the opposite of what is expected, so a call that never ran would fail the
        // check.
        std::atomic<bool> result{!c.renamed};
        juce::String nameAfter;
        ThreadNamingCaller caller (c.threadName,
                                   [&]
                                   {
                                       result = platform::nameFrameworkMessageThread ("vq renamed");
                                       // Read on the thread itself, since the system drops its
                                       // name once it has ended.
                                       nameAfter = vq_test::namesOfThreads()[(int)::gettid()];
                                   });
        caller.startThread();
        // Both results are read only after this wait, as the other thread writes them.
        ASSERT_TRUE (caller.waitForThreadToExit (10000));
        EXPECT_EQ (result.load(), c.renamed) << c.threadName;
        EXPECT_EQ (nameAfter == "vq renamed", c.renamed) << c.threadName << ": " << nameAfter;
    }

    // A thread that is not the framework's at all (a host's) is left as it is.
    bool onPlainThread = true;
    std::thread plain ([&] { onPlainThread = platform::nameFrameworkMessageThread ("vq renamed"); });
    plain.join();
    EXPECT_FALSE (onPlainThread);
}
